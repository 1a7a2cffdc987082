#pragma once
// The job scheduler: jobs run on the event loop of the thread that owns the scheduler (the UI thread).
//
// - Delayed jobs run once after a delay given in units of 0.1 ms (Delay(job, 30000) runs it after 3 s).
// - Signal jobs wait for a named signal. Signal(name) runs, from the event loop, every job registered for
//   that name when it was raised; a signal job stays registered (and runs again at the next raise) until it
//   is removed with Clear(handle), ClearSignalJobs(name) or ClearAll().
// - Job groups (TJobGroup) run their jobs one after another; a job may wait inside (DelayMs) and the next
//   job starts only when it has returned. Cancelling drops the jobs not yet started.
//
// A job may register and remove jobs, raise signals and clear everything while it runs. Every
// registration returns a handle (never 0) that cancels that job.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class QTimer;
class TJobGroup;

using TJobProc = std::function<void()>;
using TJobHandle = std::uint64_t;

class TJobScheduler : public QObject {
    Q_OBJECT
public:
    // Delay units per millisecond.
    static constexpr std::int64_t UnitsPerMs = 10;

    explicit TJobScheduler(QObject* AOwner = nullptr);
    ~TJobScheduler() override;

    // The process-wide scheduler, owned by the application object (made on first use).
    static TJobScheduler* Default();

    // Runs AJob once, AiDelay units of 0.1 ms from now (rounded up to whole milliseconds).
    TJobHandle Delay(TJobProc AJob, std::int64_t AiDelay);
    // Runs AJob each time the signal AsSignal is raised, until the job is removed.
    TJobHandle Wait(TJobProc AJob, const QString& AsSignal);
    // Raises a named signal; its jobs run from the event loop shortly after.
    void Signal(const QString& AsSignal);
    // Removes every job waiting for AsSignal; returns how many there were.
    int ClearSignalJobs(const QString& AsSignal);
    // Cancels one delayed or signal job; false when it is no longer pending.
    bool Clear(TJobHandle AHandle);
    // Discards every pending job: delayed jobs, signal jobs and what the job groups have not started.
    void ClearAll();

    int DelayedCount() const { return static_cast<int>(FDelayed.size()); }
    int SignalJobCount(const QString& AsSignal) const;
    int PendingCount() const;

    static std::int64_t UnitsToMs(std::int64_t AiUnits);
    static TJobHandle NewHandle();

private:
    friend class TJobGroup;
    struct TDelayedJob {
        TJobProc Proc;
        QTimer* Timer = nullptr;
    };
    struct TSignalJob {
        TJobHandle Handle = 0;
        TJobProc Proc;
    };

    void RunDelayed(TJobHandle AHandle);
    void RunSignal(const QString& AsSignal, const std::vector<TJobHandle>& AHandles);
    void AddGroup(TJobGroup* AGroup);
    void RemoveGroup(TJobGroup* AGroup);

    std::map<TJobHandle, TDelayedJob> FDelayed;
    std::map<QString, std::vector<TSignalJob>> FSignalJobs;
    std::vector<QPointer<TJobGroup>> FGroups;
};

// Jobs run one at a time in the order added, each from the event loop after the previous one returned.
class TJobGroup : public QObject {
    Q_OBJECT
public:
    // AScheduler: the scheduler whose ClearAll also cancels this group (null: the default one).
    explicit TJobGroup(TJobScheduler* AScheduler = nullptr, QObject* AOwner = nullptr);
    ~TJobGroup() override;

    // Drops the jobs not yet started, ready for a new list.
    void Prepare();
    TJobHandle Add(TJobProc AJob);
    // Drops one job that has not started; false when it has started or is gone.
    bool Remove(TJobHandle AHandle);
    // Starts running the jobs (nothing happens when it already runs).
    void Run();
    // Drops the jobs not yet started; a running job finishes what it is doing.
    void Cancel();

    bool IsRunning() const { return FbActive; }
    int Count() const { return static_cast<int>(FJobs.size()); }
    // Raised once when a run ends: after its last job or when cancelled.
    void RegisterOnDone(std::function<void()> AEvent) { FOnDone = std::move(AEvent); }

private:
    friend class TJobScheduler;
    struct TGroupJob {
        TJobHandle Handle = 0;
        TJobProc Proc;
    };
    void PostStep();
    void Step();
    void Finish();

    QPointer<TJobScheduler> FScheduler;
    std::deque<TGroupJob> FJobs;
    bool FbActive = false;
    bool FbInJob = false;
    bool FbStepPosted = false;
    std::function<void()> FOnDone;
};
