/*
 * Queues the plan's queries on all given devices and gathers the normalised answers into a plan.
 * Start fills FReads and FPlan.Modules in step, so one index serves both, and Ended takes over a
 * module's replies when its queue ends or Cancel drops it. FiPending counts the open reads, and
 * FinishIfDone reports the end through the event loop.
 */
#include "link/uPlanReader.h"

#include <QTimer>

#include <algorithm>

TPlanReader::TPlanReader(TTrx* ATrx, QObject* AParent) : QObject(AParent), FTrx(ATrx), FWatch(ATrx) {}

void TPlanReader::Start(const QList<TModule>& AModules) {
    if (FbStarted) return;
    FbStarted = true;
    FReads.reserve(static_cast<std::size_t>(AModules.size()));
    for (const TModule& m : AModules) {
        TRead read;
        read.Module = m;
        read.Module.sKey = PlanModuleKey(m.sKey);
        read.Dev = m.Dev ? m.Dev->weak_from_this() : std::weak_ptr<TDevice>();
        FReads.push_back(std::move(read));
        FPlan.Modules.append({FReads.back().Module.sKey, m.iModel, {}});
    }
    // The calls in the loop may run code that deletes this reader; the guard then ends the loop
    // before a member is touched.
    const QPointer<TPlanReader> self(this);
    for (std::size_t i = 0; i < FReads.size() && self; ++i) {
        TRead& read = FReads[i];
        const std::shared_ptr<TDevice> dev = read.Dev.lock();
        if (!dev || !read.Orders->QueueQueries(dev.get(), PlanWords(read.Module.iModel))) {
            FProblems.append(QStringLiteral("%1: not read (%2)")
                                 .arg(read.Module.sKey, dev ? QStringLiteral("busy with another command")
                                                            : QStringLiteral("the module left the list")));
            read.bDone = true;
            continue;
        }
        ++FiPending;
        FWatch.Watch(dev.get(), [this, i](bool) { Ended(i); });
        if (FTrx) FTrx->StepDeviceNow(dev.get());
    }
    if (self) FinishIfDone();
}

// The watch and Cancel both lead here, and bDone keeps a module from being counted down twice.
void TPlanReader::Ended(std::size_t AiIndex) {
    TRead& read = FReads[AiIndex];
    if (read.bDone) return;
    read.bDone = true;
    --FiPending;
    TSetList& params = FPlan.Modules[static_cast<qsizetype>(AiIndex)].Params;
    for (const TPlanReply& r : read.Orders->Replies()) {
        if (r.Status == TOrderStatus::osSuccess)
            params.append(qMakePair(r.sCmdWord, NormalParamValue(r.sCmdWord, r.sValue)));
        else
            FProblems.append(QStringLiteral("%1: %2 not read (%3)")
                                 .arg(read.Module.sKey, r.sCmdWord, OrderStatusName(r.Status)));
    }
    read.Orders->Release();
    FinishIfDone();
}

void TPlanReader::Cancel() {
    if (!IsRunning()) return;
    for (std::size_t i = 0; i < FReads.size(); ++i) {
        TRead& read = FReads[i];
        if (read.bDone) continue;
        if (const std::shared_ptr<TDevice> dev = read.Dev.lock()) {
            dev->Queue().Clear();
            FWatch.Forget(dev.get());
        }
        // Called even when the device is gone, or FiPending would not reach 0. Unanswered
        // parameters end up in FProblems.
        Ended(i);
    }
}

void TPlanReader::FinishIfDone() {
    if (FiPending > 0 || FbFinished || FbFinishDue) return;
    FbFinishDue = true;
    // Sorting ends the match of positions with FReads that Ended relies on.
    std::sort(FPlan.Modules.begin(), FPlan.Modules.end(),
              [](const TPlanModule& a, const TPlanModule& b) { return a.sKey < b.sKey; });
    // With this as context, the call is dropped if the reader is destroyed first. IsRunning stays
    // true until it runs.
    QTimer::singleShot(0, this, [this] {
        FbFinished = true;
        if (FOnFinished) FOnFinished();
    });
}
