#pragma once
// Brings modules to a plan through a transceiver, without blocking: the engine (TPlanApply) says what each
// module needs next, the runner queues it on the module's device, watches the device's queue (TQueueWatch),
// hands the outcome back to the engine and goes on. A module keeps its place from its first read to its
// end, so its steps follow each other at once; at most the parallel count of modules are worked at a time,
// the next one beginning as one ends. The window and the command line drive the same runner.
//
// Each step's orders are queued as TQueuedOrders does, so the device's own list stays as it was. A device
// still busy with another command is not queued on: the module fails with that reason.
//
// Cancel stops at once: a module not begun is cancelled untouched, the queues of the modules at work are
// dropped, and each result says what had been written (TPlanApply::Cancel).

#include "link/uCommCtrl.h"
#include "link/uPlanApply.h"
#include "link/uQueueWatch.h"
#include "link/uQueuedOrders.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TPlanRunner : public QObject {
    Q_OBJECT
public:
    struct TTarget {
        TPlanFound Found;
        TDevice* Dev = nullptr;
    };
    // The step after a restart may go (AbReady) or not (AsWhy says why).
    using TReady = std::function<void(bool AbReady, const QString& AsWhy)>;
    // Before the step that follows a module's restart: a module on a serial line has left configuration
    // mode (and takes the serial settings just written, AWritten). AReady may be called at once or later.
    using TPrepare = std::function<void(TDevice* ADev, const TSetList& AWritten, TReady AReady)>;
    using TModuleEvent = std::function<void(const TPlanResult& AResult, TDevice* ADev)>;

    // APlan must have passed CheckPlan with the same override.
    TPlanRunner(TTrx* ATrx, const TPlan& APlan, int AiModelOverride, bool AbDryRun,
                QObject* AParent = nullptr);
    // Stops like Cancel, without events.
    ~TPlanRunner() override;

    // Modules worked at a time; 0 (the default): all at once.
    void SetParallel(int AiModules) { FiParallel = AiModules; }
    void SetPrepareAfterRestart(TPrepare APrepare) { FPrepare = std::move(APrepare); }
    // A module began, went on to its next step or ended (its result says which; Phase tells the step).
    void RegisterOnModule(TModuleEvent AEvent) { FOnModule = std::move(AEvent); }
    // Every module has ended; raised from the event loop, once.
    void RegisterOnFinished(std::function<void()> AEvent) { FOnFinished = std::move(AEvent); }

    // The modules found, each with its device. Planned ones are worked, the others reported unplanned, and
    // planned ones not among them missing.
    void Start(const QList<TTarget>& ATargets);
    void Cancel();
    bool IsRunning() const { return FbStarted && !FbFinished; }
    bool IsCancelled() const { return FbCancelled; }
    const TPlanApply& Engine() const { return FEngine; }
    // Modules at work now.
    int Working() const { return FiWorking; }

private:
    struct TRun {
        QString sKey;
        std::weak_ptr<TDevice> Dev;
        bool bWorking = false;
        bool bPreparing = false; // waiting for the prepare hook
        TPlanStep::TKind LastKind = TPlanStep::skNone;
        TSetList Written; // the sets of the last write step
        std::unique_ptr<TQueuedOrders> Orders = std::make_unique<TQueuedOrders>(); // the step's orders
    };
    void StartMore();
    void Begin(TRun& ARun);
    void QueueStep(TRun& ARun);
    void StepEnded(const QString& AsKey, bool AbGone);
    void AfterPrepare(const QString& AsKey, bool AbReady, const QString& AsWhy);
    void End(TRun& ARun);
    void Report(const TRun& ARun);
    void FinishIfDone();
    TRun* RunOf(const QString& AsKey);

    QPointer<TTrx> FTrx;
    TPlanApply FEngine;
    TQueueWatch FWatch;
    int FiParallel = 0;
    TPrepare FPrepare;
    TModuleEvent FOnModule;
    std::function<void()> FOnFinished;
    std::vector<TRun> FRuns; // planned modules found, in the order found
    // The device of every module found, planned or not, for the reports.
    QHash<QString, std::weak_ptr<TDevice>> FDevOf;
    QHash<QString, std::size_t> FRunOf; // index into FRuns by key
    std::size_t FiNext = 0;             // the next run to begin
    int FiWorking = 0;
    bool FbStarted = false;
    bool FbCancelled = false;
    bool FbFinished = false;
    bool FbFinishDue = false;
};

// After its restart a module on a serial line that was written a UART value runs at it: the port is
// reopened at those settings, taken on top of ALine (which then holds them). sFailure says why the port
// did not open at them; bReopened: it did.
struct TLineReopen {
    bool bReopened = false;
    QString sFailure;
};
TLineReopen ReopenAtWrittenLine(ISend& ASend, const TSetList& AWritten, TrOpenCom& ALine);
