/*
 * Takes each planned module through a loop: the engine names a step, its orders are queued, the
 * queue is watched, and the replies go back to the engine until it has no step left. Start fills
 * FRuns once and StartMore hands the runs out in that order. From there control passes through
 * Begin, QueueStep and StepEnded and back to QueueStep, with AfterPrepare in between when the step
 * was a write. End gives a run's place to the next one, while Cancel closes the runs itself.
 */
#include "link/uPlanRunner.h"

#include "platform/uDiagnostics.h"

#include <QTimer>

#include <limits>

TPlanRunner::TPlanRunner(TTrx* ATrx, const TPlan& APlan, int AiModelOverride, bool AbDryRun, QObject* AParent)
    : QObject(AParent), FTrx(ATrx), FEngine(APlan, AiModelOverride, AbDryRun), FWatch(ATrx) {}

TPlanRunner::~TPlanRunner() {
    // The handlers are emptied first, so Cancel below closes the queues without calling into an
    // owner that may be half destroyed.
    FOnModule = {};
    FOnFinished = {};
    Cancel();
}

TPlanRunner::TRun* TPlanRunner::RunOf(const QString& AsKey) {
    const auto it = FRunOf.constFind(AsKey);
    // The pointer stays valid because FRuns grows only inside Start, which does its work once.
    return it == FRunOf.cend() ? nullptr : &FRuns[it.value()];
}

void TPlanRunner::Start(const QList<TTarget>& ATargets) {
    if (FbStarted) return;
    FbStarted = true;
    QList<TPlanFound> found;
    for (const TTarget& t : ATargets) {
        found.append(t.Found);
        if (t.Dev) FDevOf.insert(PlanModuleKey(t.Found.sKey), t.Dev->weak_from_this());
    }
    FEngine.SetFound(found);
    FRuns.reserve(static_cast<std::size_t>(ATargets.size()));
    for (const TTarget& t : ATargets) {
        const QString key = PlanModuleKey(t.Found.sKey);
        // When a key comes twice, the first target with a device becomes the run. A key whose step
        // is skNone gets no run and is reported below instead.
        if (!t.Dev || FRunOf.contains(key) || FEngine.Step(key).Kind == TPlanStep::skNone) continue;
        TRun run;
        run.sKey = key;
        run.Dev = t.Dev->weak_from_this();
        FRunOf.insert(key, FRuns.size());
        FRuns.push_back(std::move(run));
    }
    qCDebug(lcLinkPlan) << ATargets.size() << "modules found," << FRuns.size() << "to work,"
                        << (FiParallel > 0 ? QString::number(FiParallel) : QStringLiteral("all"))
                        << "at a time";
    // Every module found is reported once at the start (unplanned, or failed without a word sent).
    if (FOnModule)
        for (auto it = FDevOf.cbegin(); it != FDevOf.cend(); ++it)
            if (!FRunOf.contains(it.key()))
                if (const TPlanResult* r = FEngine.Result(it.key())) FOnModule(*r, it.value().lock().get());
    // FinishIfDone is called even if nothing began, so a start with no targets still raises the
    // finished event.
    StartMore();
    FinishIfDone();
}

void TPlanRunner::StartMore() {
    const int limit = FiParallel > 0 ? FiParallel : std::numeric_limits<int>::max();
    const QPointer<TPlanRunner> self(this);
    // FiNext moves on before Begin runs, because Begin can end a run at once and End then calls
    // StartMore again. With a limit of 2 and run 0 busy, the nested call begins runs 1 and 2, and
    // the outer loop finds FiWorking at 2 and stops.
    while (self && !FbCancelled && FiWorking < limit && FiNext < FRuns.size())
        Begin(FRuns[FiNext++]);
}

void TPlanRunner::Begin(TRun& ARun) {
    ARun.bWorking = true;
    ++FiWorking;
    QueueStep(ARun);
}

void TPlanRunner::QueueStep(TRun& ARun) {
    const TPlanStep step = FEngine.Step(ARun.sKey);
    const std::shared_ptr<TDevice> dev = ARun.Dev.lock();
    // A device can be off the list while another holder keeps it alive, so a successful lock alone
    // is not enough.
    if (!dev || !FTrx || !FTrx->Devices()->Contains(dev.get())) {
        FEngine.Abandon(ARun.sKey, QStringLiteral("the module left the device list"));
        End(ARun);
        return;
    }
    // The runner's own orders have run out by the time it gets here, so whatever is queued belongs
    // to someone else.
    if (!dev->Queue().IsEmpty()) {
        FEngine.Abandon(ARun.sKey, QStringLiteral("busy with another command"));
        End(ARun);
        return;
    }
    ARun.LastKind = step.Kind;
    if (step.Kind == TPlanStep::skRead) {
        ARun.Orders->QueueQueries(dev.get(), step.Queries);
    } else {
        ARun.Written = step.Sets;
        ARun.Orders->QueueSetsAndRestart(dev.get(), step.Sets);
    }
    qCDebug(lcLinkPlan).noquote() << ARun.sKey << (step.Kind == TPlanStep::skRead ? "read" : "write")
                                  << ARun.Orders->Count() << "orders";
    Report(ARun);
    const QString key = ARun.sKey;
    // Set after the orders are queued, since the deadline is worked out from the queue's count and
    // an empty queue counts as ended. The lambda carries the key, not ARun, and StepEnded looks
    // the run up again.
    FWatch.Watch(dev.get(), [this, key](bool AbGone) { StepEnded(key, AbGone); });
    // A serial send waits with the event loop running: this step may even end in there.
    FTrx->StepDeviceNow(dev.get());
}

void TPlanRunner::StepEnded(const QString& AsKey, bool AbGone) {
    TRun* run = RunOf(AsKey);
    if (!run || !run->bWorking) return;
    // Read before Release, which empties the order list the replies are built from.
    const QList<TPlanReply> replies = run->Orders->Replies();
    run->Orders->Release();
    if (AbGone) {
        FEngine.Abandon(AsKey, QStringLiteral("the module left the device list"));
        End(*run);
        return;
    }
    const bool restarted = run->LastKind == TPlanStep::skWrite;
    FEngine.OnReplies(AsKey, replies);
    if (FEngine.Step(AsKey).Kind == TPlanStep::skNone) {
        End(*run);
        return;
    }
    if (restarted && FPrepare) {
        // Set before the hook is called: it may answer at once, and AfterPrepare ignores an answer
        // for a run that is not preparing, which would leave this run waiting for good.
        run->bPreparing = true;
        Report(*run);
        const QPointer<TPlanRunner> self(this);
        FPrepare(run->Dev.lock().get(), run->Written, [self, AsKey](bool AbReady, const QString& AsWhy) {
            if (self) self->AfterPrepare(AsKey, AbReady, AsWhy);
        });
        return;
    }
    QueueStep(*run);
}

void TPlanRunner::AfterPrepare(const QString& AsKey, bool AbReady, const QString& AsWhy) {
    TRun* run = RunOf(AsKey);
    // The first answer and Cancel both clear bPreparing, so an answer that nothing waits for does
    // nothing.
    if (!run || !run->bWorking || !run->bPreparing) return;
    run->bPreparing = false;
    if (!AbReady) {
        FEngine.Abandon(AsKey, QStringLiteral("after the restart: ") + AsWhy);
        End(*run);
        return;
    }
    QueueStep(*run);
}

void TPlanRunner::End(TRun& ARun) {
    // The guard and the early clearing of bWorking make FiWorking drop once per run, and a handler
    // called by Report already sees the place as free.
    if (!ARun.bWorking) return;
    ARun.bWorking = false;
    ARun.bPreparing = false;
    --FiWorking;
    if (const std::shared_ptr<TDevice> dev = ARun.Dev.lock()) FWatch.Forget(dev.get());
    const QPointer<TPlanRunner> self(this);
    Report(ARun);
    if (!self) return;
    StartMore();
    if (self) FinishIfDone();
}

void TPlanRunner::Report(const TRun& ARun) {
    if (!FOnModule) return;
    // The device passed on is null when it has been freed; otherwise the temporary lock keeps it
    // alive during the call.
    if (const TPlanResult* r = FEngine.Result(ARun.sKey)) FOnModule(*r, ARun.Dev.lock().get());
}

void TPlanRunner::FinishIfDone() {
    if (!FbStarted || FbFinished || FbFinishDue || FiWorking > 0) return;
    if (!FbCancelled && FiNext < FRuns.size()) return;
    // Nested calls of End can arrive here several times, and this flag lets only the first set the
    // timer. IsRunning stays true until the timer fires.
    FbFinishDue = true;
    QTimer::singleShot(0, this, [this] {
        FbFinished = true;
        qCDebug(lcLinkPlan).noquote() << "finished:" << FEngine.SummaryText();
        if (FOnFinished) FOnFinished();
    });
}

void TPlanRunner::Cancel() {
    if (!FbStarted || FbFinished || FbCancelled) return;
    FbCancelled = true;
    qCDebug(lcLinkPlan) << "cancelled with" << FiWorking << "modules at work," << FRuns.size() - FiNext
                        << "not begun";
    const QPointer<TPlanRunner> self(this);
    // The modules at work first: what their current step got so far is taken before anything else moves.
    for (TRun& run : FRuns) {
        if (!run.bWorking) continue;
        const std::shared_ptr<TDevice> dev = run.Dev.lock();
        // A run that is preparing has already handed its replies to the engine, so it has nothing
        // partial to add.
        const QList<TPlanReply> partial = run.bPreparing ? QList<TPlanReply>() : run.Orders->Replies();
        if (dev) {
            dev->Queue().Clear();
            FWatch.Forget(dev.get());
        }
        run.Orders->Release();
        FEngine.Cancel(run.sKey, partial);
        run.bWorking = false;
        run.bPreparing = false;
        --FiWorking;
    }
    for (std::size_t i = FiNext; i < FRuns.size(); ++i)
        FEngine.Cancel(FRuns[i].sKey, {});
    FiNext = FRuns.size();
    // Reported in a second pass, when all counters and phases are settled, because a handler may
    // delete the runner. Runs that ended earlier with another outcome are not reported again.
    for (const TRun& run : FRuns) {
        if (!self) return;
        if (FEngine.Phase(run.sKey) == TPlanPhase::ppDone &&
            FEngine.Result(run.sKey)->Outcome == TPlanOutcome::poCancelled)
            Report(run);
    }
    if (self) FinishIfDone();
}

TLineReopen ReopenAtWrittenLine(ISend& ASend, const TSetList& AWritten, TrOpenCom& ALine) {
    TLineReopen out;
    // Without a usable UART value the port is left alone and both result fields keep their
    // defaults, so an empty sFailure with bReopened false means there was nothing to do.
    for (const auto& [word, value] : AWritten) {
        if (word != QLatin1String("UART") || !LineFromUartValue(value, ALine)) continue;
        ASend.SetIsActive(false);
        ASend.SetTrxParam(ALine);
        if (!ASend.SetIsActive(true)) {
            out.sFailure = QStringLiteral("the port did not open at the new serial settings");
            return out;
        }
        out.bReopened = true;
    }
    return out;
}
