#pragma once
// Tells a driver that queues orders on devices and goes on with the event loop running (the plan runner, a
// fleet upgrade's version check) when a device's send queue has run out: every order answered, refused or
// timed out. The queues are looked at every few milliseconds while anything is watched. A queue that has not
// run out by the time every order could have been sent, resent and reported is dropped then, so every watch
// ends; so does the watch of a device that leaves its transceiver's registry.

#include "link/uTRX.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class TQueueWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 2;
    // AbGone: the device left the registry (or was freed) before its queue ran out.
    using TDone = std::function<void(bool AbGone)>;

    explicit TQueueWatch(TTrx* ATrx, QObject* AParent = nullptr);

    // ADone runs once, from the event loop, when the device's queue is empty. Watching a device again
    // replaces its watch; the replaced one never runs.
    void Watch(TDevice* ADev, TDone ADone);
    void Forget(const TDevice* ADev);
    void ForgetAll();
    int Count() const { return static_cast<int>(FWatches.size()); }

    // How long a queue of AiOrders orders may take on the transceiver at most, in milliseconds: each order
    // sent once and resent, one longest resend wait apart, and reported an interval later.
    static qint64 LongestMs(const TTrx& ATrx, int AiOrders);

private:
    struct TWatch {
        std::weak_ptr<TDevice> Dev;
        TDone Done;
        qint64 iDeadlineMs;
    };
    void Poll();

    QPointer<TTrx> FTrx;
    QTimer FPoll;
    QHash<const TDevice*, TWatch> FWatches;
};
