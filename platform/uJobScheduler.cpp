/*
 * Runs closures from the event loop: delayed jobs hang on single-shot timers, signal jobs sit in
 * lists by signal name, and a group works through its own queue with one posted step per job.
 * Delayed and signal jobs are looked up by handle just before they run, so one removed in the
 * meantime is skipped. A job may change these containers or delete their owner, so its closure is
 * moved or copied out before the call. Scheduler and groups know each other through QPointers,
 * which lets either go first and lets ClearAll cancel the groups too.
 */
#include "platform/uJobScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>

TJobScheduler::TJobScheduler(QObject* AOwner) : QObject(AOwner) {}

// Groups are detached before the members are destroyed: a closure in the job maps may own a group,
// whose destructor would otherwise call RemoveGroup on a half-destroyed scheduler.
TJobScheduler::~TJobScheduler() {
    for (const QPointer<TJobGroup>& g : FGroups)
        if (g) g->FScheduler = nullptr;
}

TJobScheduler* TJobScheduler::Default() {
    // Owned by the application object, so it goes before the event loop machinery does.
    static QPointer<TJobScheduler> instance;
    if (!instance) instance = new TJobScheduler(QCoreApplication::instance());
    return instance;
}

std::int64_t TJobScheduler::UnitsToMs(std::int64_t AiUnits) {
    if (AiUnits <= 0) return 0;
    // Rounds up, so a short delay does not become 0: 1 unit gives (1 + 9) / 10 = 1 ms, 10 units
    // give 1 ms, 11 give 2 ms.
    return (AiUnits + UnitsPerMs - 1) / UnitsPerMs;
}

TJobHandle TJobScheduler::NewHandle() {
    static std::atomic<TJobHandle> next{0};
    // Counts up before returning, so the first handle is 1 and 0 stays free to mean that no job
    // was registered.
    return ++next;
}

TJobHandle TJobScheduler::Delay(TJobProc AJob, std::int64_t AiDelay) {
    if (!AJob) return 0;
    const TJobHandle h = NewHandle();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, h] { RunDelayed(h); });
    FDelayed[h] = TDelayedJob{std::move(AJob), timer};
    // QTimer takes an int, so a longer delay is cut to 2147483647 ms, about 24.8 days, instead of
    // wrapping to a negative one.
    const std::int64_t ms = std::min<std::int64_t>(UnitsToMs(AiDelay), std::numeric_limits<int>::max());
    timer->start(static_cast<int>(ms));
    return h;
}

void TJobScheduler::RunDelayed(TJobHandle AHandle) {
    auto it = FDelayed.find(AHandle);
    if (it == FDelayed.end()) return;
    // Taken out before it runs: the job may clear everything, itself included.
    TJobProc proc = std::move(it->second.Proc);
    // This runs inside the timer's own timeout signal, so the timer must outlive the call;
    // deleteLater leaves it to the event loop.
    it->second.Timer->deleteLater();
    FDelayed.erase(it);
    proc();
}

TJobHandle TJobScheduler::Wait(TJobProc AJob, const QString& AsSignal) {
    if (!AJob) return 0;
    const TJobHandle h = NewHandle();
    FSignalJobs[AsSignal].push_back(TSignalJob{h, std::move(AJob)});
    return h;
}

void TJobScheduler::Signal(const QString& AsSignal) {
    auto it = FSignalJobs.find(AsSignal);
    if (it == FSignalJobs.end() || it->second.empty()) return;
    // The jobs waiting now are the ones that run; each still has to be waiting when its turn comes.
    std::vector<TJobHandle> handles;
    for (const TSignalJob& j : it->second)
        handles.push_back(j.Handle);
    // Queued, so no job runs inside the caller of Signal, and a job that raises its own signal
    // causes a later round instead of a recursion.
    QMetaObject::invokeMethod(
        this, [this, AsSignal, handles] { RunSignal(AsSignal, handles); }, Qt::QueuedConnection);
}

void TJobScheduler::RunSignal(const QString& AsSignal, const std::vector<TJobHandle>& AHandles) {
    // A job may delete the scheduler; the guard is checked before members are touched again.
    const QPointer<TJobScheduler> self(this);
    for (TJobHandle h : AHandles) {
        if (!self) return;
        // Looked up anew at each turn, because the previous job may have removed entries or the
        // whole list and left old iterators invalid.
        auto it = FSignalJobs.find(AsSignal);
        if (it == FSignalJobs.end()) return;
        auto job = std::find_if(it->second.begin(), it->second.end(),
                                [h](const TSignalJob& j) { return j.Handle == h; });
        if (job == it->second.end()) continue;
        // A copy runs, so the job may remove itself.
        const TJobProc proc = job->Proc;
        proc();
    }
}

int TJobScheduler::ClearSignalJobs(const QString& AsSignal) {
    auto it = FSignalJobs.find(AsSignal);
    if (it == FSignalJobs.end()) return 0;
    const int n = static_cast<int>(it->second.size());
    FSignalJobs.erase(it);
    return n;
}

// Handles are unique across both kinds, so the search ends at the first hit. Jobs of a group are
// not found here; TJobGroup::Remove drops those.
bool TJobScheduler::Clear(TJobHandle AHandle) {
    auto d = FDelayed.find(AHandle);
    if (d != FDelayed.end()) {
        d->second.Timer->stop();
        d->second.Timer->deleteLater();
        FDelayed.erase(d);
        return true;
    }
    for (auto& [name, jobs] : FSignalJobs) {
        auto j = std::find_if(jobs.begin(), jobs.end(),
                              [AHandle](const TSignalJob& s) { return s.Handle == AHandle; });
        if (j != jobs.end()) {
            // The list may stay behind empty under its name; Signal and the counts treat that like
            // a missing one.
            jobs.erase(j);
            return true;
        }
    }
    return false;
}

void TJobScheduler::ClearAll() {
    // Moved out first: destroying a job's closure may run code that registers new jobs.
    std::map<TJobHandle, TDelayedJob> delayed;
    delayed.swap(FDelayed);
    for (auto& [h, job] : delayed) {
        job.Timer->stop();
        job.Timer->deleteLater();
    }
    std::map<QString, std::vector<TSignalJob>> signalJobs;
    signalJobs.swap(FSignalJobs);
    // A copy is walked, because Cancel may call a group's done handler, which may create or
    // destroy groups and so change FGroups.
    const std::vector<QPointer<TJobGroup>> groups = FGroups;
    for (const QPointer<TJobGroup>& g : groups)
        if (g) g->Cancel();
}

int TJobScheduler::SignalJobCount(const QString& AsSignal) const {
    auto it = FSignalJobs.find(AsSignal);
    return it == FSignalJobs.end() ? 0 : static_cast<int>(it->second.size());
}

// A running group job is not counted, since Step has already taken it off the queue; a running
// signal job that is still registered is.
int TJobScheduler::PendingCount() const {
    int n = DelayedCount();
    for (const auto& [name, jobs] : FSignalJobs)
        n += static_cast<int>(jobs.size());
    for (const QPointer<TJobGroup>& g : FGroups)
        if (g) n += g->Count();
    return n;
}

void TJobScheduler::AddGroup(TJobGroup* AGroup) {
    FGroups.emplace_back(AGroup);
}

void TJobScheduler::RemoveGroup(TJobGroup* AGroup) {
    std::erase_if(FGroups, [AGroup](const QPointer<TJobGroup>& g) { return !g || g.data() == AGroup; });
}

TJobGroup::TJobGroup(TJobScheduler* AScheduler, QObject* AOwner)
    : QObject(AOwner), FScheduler(AScheduler ? AScheduler : TJobScheduler::Default()) {
    if (FScheduler) FScheduler->AddGroup(this);
}

TJobGroup::~TJobGroup() {
    FOnDone = nullptr;
    if (FScheduler) FScheduler->RemoveGroup(this);
}

// The run state is left alone: when a run is active and no new jobs follow, its next step finds
// the queue empty and finishes.
void TJobGroup::Prepare() {
    FJobs.clear();
}

TJobHandle TJobGroup::Add(TJobProc AJob) {
    if (!AJob) return 0;
    const TJobHandle h = TJobScheduler::NewHandle();
    FJobs.push_back(TGroupJob{h, std::move(AJob)});
    return h;
}

bool TJobGroup::Remove(TJobHandle AHandle) {
    auto it = std::find_if(FJobs.begin(), FJobs.end(),
                           [AHandle](const TGroupJob& j) { return j.Handle == AHandle; });
    if (it == FJobs.end()) return false;
    FJobs.erase(it);
    return true;
}

void TJobGroup::Run() {
    if (FbActive) return;
    FbActive = true;
    // Inside a job, which can restart the group after cancelling it, the Step still on the stack
    // posts the next one itself. An empty group also gets a step, so its done handler is called
    // from the event loop.
    if (!FbInJob) PostStep();
}

void TJobGroup::Cancel() {
    // Moved out first: destroying a job's closure may call back into the group.
    std::deque<TGroupJob> dropped;
    dropped.swap(FJobs);
    // Between jobs the run ends here. During a job the flag is just cleared, and Step calls Finish
    // once the job returns, so the handler is not called twice.
    if (FbActive && !FbInJob)
        Finish();
    else
        FbActive = false;
}

void TJobGroup::PostStep() {
    // Keeps one step in the event queue at most. After a Cancel and a new Run, a step still queued
    // from the old run serves the new one.
    if (FbStepPosted) return;
    FbStepPosted = true;
    QMetaObject::invokeMethod(this, &TJobGroup::Step, Qt::QueuedConnection);
}

void TJobGroup::Step() {
    FbStepPosted = false;
    // Stops a step left over from a cancelled run, and keeps a job that waits in a nested event
    // loop from being overtaken by the next one.
    if (!FbActive || FbInJob) return;
    if (FJobs.empty()) {
        Finish();
        return;
    }
    TJobProc proc = std::move(FJobs.front().Proc);
    // Taken off before it runs, so Count and Remove deal with unstarted jobs and the job may
    // refill the queue.
    FJobs.pop_front();
    const QPointer<TJobGroup> self(this);
    FbInJob = true;
    proc();
    if (!self) return;
    FbInJob = false;
    // Cancelled during the job, or a new run started meanwhile: the state says what comes next.
    if (FbActive && !FJobs.empty())
        PostStep();
    else
        Finish();
}

void TJobGroup::Finish() {
    // Cleared before the handler is called, so the handler can start a new run. It is called
    // through a copy because it may register another handler or delete the group; no member is
    // touched afterwards.
    FbActive = false;
    if (FOnDone) {
        const std::function<void()> done = FOnDone;
        done();
    }
}
