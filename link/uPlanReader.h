#pragma once
// Reads what modules hold of every parameter a plan may set, without blocking: all the devices at once, each
// through its own queue (TQueuedOrders, so their own order lists stay as they were). The outcome is a plan of
// what they hold now, a start for a technician's own plan, and the parameters that could not be read.

#include "link/uPlan.h"
#include "link/uQueueWatch.h"
#include "link/uQueuedOrders.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class TPlanReader : public QObject {
    Q_OBJECT
public:
    struct TModule {
        QString sKey; // MAC or port: the module's key in the plan
        int iModel;
        TDevice* Dev;
    };

    explicit TPlanReader(TTrx* ATrx, QObject* AParent = nullptr);

    // Every module has been read (or could not be); raised from the event loop, once.
    void RegisterOnFinished(std::function<void()> AEvent) { FOnFinished = std::move(AEvent); }
    void Start(const QList<TModule>& AModules);
    // Stops: the queues are dropped; what was read so far stays in the plan.
    void Cancel();
    bool IsRunning() const { return FbStarted && !FbFinished; }

    // The modules in the order given, each with the parameters it answered (in the order the tools write
    // them, normalised).
    const TPlan& Plan() const { return FPlan; }
    // "02000A09000A: CH not read (osRequestTimedOut)" for each parameter left out.
    const QStringList& Problems() const { return FProblems; }

private:
    struct TRead {
        TModule Module;
        std::weak_ptr<TDevice> Dev;
        std::unique_ptr<TQueuedOrders> Orders = std::make_unique<TQueuedOrders>();
        bool bDone = false;
    };
    void Ended(std::size_t AiIndex);
    void FinishIfDone();

    QPointer<TTrx> FTrx;
    TQueueWatch FWatch;
    std::vector<TRead> FReads;
    int FiPending = 0;
    TPlan FPlan;
    QStringList FProblems;
    std::function<void()> FOnFinished;
    bool FbStarted = false;
    bool FbFinished = false;
    bool FbFinishDue = false;
};
