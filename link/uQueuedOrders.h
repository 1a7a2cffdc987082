#pragma once
// The orders one step of a driver queues on a device (the plan runner, the plan reader), and their outcome.
// A read queues the device's own query orders of the words asked; those the device lacks are added for the
// step and taken away after it, so the device's list stays as the window made it. A write replaces the
// device's set orders and queues them with the restart, as a save-all does.

#include "link/uModelCmds.h"
#include "link/uPlanApply.h"

#include <memory>
#include <vector>

class TQueuedOrders {
public:
    TQueuedOrders() = default;
    TQueuedOrders(const TQueuedOrders&) = delete;
    TQueuedOrders& operator=(const TQueuedOrders&) = delete;
    ~TQueuedOrders() { Release(); }

    // False (nothing queued) while the device's queue is busy with something else.
    bool QueueQueries(TDevice* ADev, const QStringList& AWords);
    bool QueueSetsAndRestart(TDevice* ADev, const TSetList& ASets);
    // Each order's outcome as it stands now, in the order queued.
    QList<TPlanReply> Replies() const;
    int Count() const { return static_cast<int>(FOrders.size()); }
    // Forgets the orders and takes the added ones away from the device (its queue must not hold them).
    void Release();

private:
    std::weak_ptr<TDevice> FDev;
    std::vector<std::shared_ptr<TOrder>> FOrders;
    std::vector<std::shared_ptr<TOrder>> FAdded;
};

// The reply of an order as the plan engine takes it.
TPlanReply PlanReplyOf(const TOrder& AOrder);
