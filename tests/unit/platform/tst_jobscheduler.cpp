/*
 * Runs TJobScheduler and TJobGroup on a live event loop and records in lists and counters which
 * jobs ran and in what order. Delays are given in tenths of a millisecond while qWait and DelayMs
 * take milliseconds, so a Delay of 100 is due after 10 ms. Delay, Signal and Run do not call a job
 * themselves; the jobs run once the loop turns, which the QTRY macros and qWait see to. A further
 * short wait after a result shows that finished or cancelled jobs stay silent.
 */
#include "infra/uCommon.h"
#include "platform/uJobScheduler.h"

#include <QElapsedTimer>
#include <QTest>

class TestJobScheduler : public QObject {
    Q_OBJECT
private slots:
    void unitsToMs_data();
    void unitsToMs();
    void delayedJobsRunOnceInDueOrder();
    void delayedJobCanClearAllAndScheduleAgain();
    void clearCancelsOneJob();
    void signalJobsRunFromTheLoopUntilRemoved();
    void handshakeStyleSignalChain();
    void clearAllBetweenRaiseAndRun();
    void groupRunsJobsOneAfterAnother();
    void groupCancelledDuringAPause_data();
    void groupCancelledDuringAPause();
    void groupRemoveAndRunAgain();
};

void TestJobScheduler::unitsToMs_data() {
    QTest::addColumn<qint64>("units");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("3 s") << qint64(30000) << qint64(3000);
    // Ten units make one millisecond and fractions round up: 1 unit gives 1 ms, 11 units give 2
    // ms. A short delay thus does not shrink to 0, and a job does not come due early.
    QTest::newRow("one unit rounds up") << qint64(1) << qint64(1);
    QTest::newRow("exact ms") << qint64(10) << qint64(1);
    QTest::newRow("just over") << qint64(11) << qint64(2);
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("negative") << qint64(-5) << qint64(0);
}

void TestJobScheduler::unitsToMs() {
    QFETCH(qint64, units);
    QFETCH(qint64, ms);
    QCOMPARE(TJobScheduler::UnitsToMs(units), ms);
}

void TestJobScheduler::delayedJobsRunOnceInDueOrder() {
    TJobScheduler s;
    QStringList order;
    QElapsedTimer clock;
    qint64 lateAt = -1;
    clock.start();
    // Scheduled first but due last, at 60 ms against 10 ms, so the expected order can come from
    // the due times alone.
    const TJobHandle h1 = s.Delay(
        [&] {
            order << "late";
            lateAt = clock.elapsed();
        },
        600); // 60 ms
    const TJobHandle h2 = s.Delay([&] { order << "early"; }, 100);
    // 0 is not a valid handle; Clear(0) returns false.
    QVERIFY(h1 != 0 && h2 != 0 && h1 != h2);
    QCOMPARE(s.DelayedCount(), 2);
    QCOMPARE(order, QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"early", "late"}), 2000);
    // Allows 1 ms for the rounding of the clock to whole milliseconds.
    QVERIFY2(lateAt >= 59, qPrintable(QString::number(lateAt)));
    QCOMPARE(s.DelayedCount(), 0);
    QTest::qWait(30);
    QCOMPARE(order.size(), 2);
}

void TestJobScheduler::delayedJobCanClearAllAndScheduleAgain() {
    TJobScheduler s;
    QStringList ran;
    s.Wait([&] { ran << "signal"; }, "sig");
    s.Delay([&] { ran << "other"; }, 500);
    s.Delay(
        [&] {
            ran << "first";
            // ClearAll is called from a job that is still running and goes on to use its captures,
            // so the scheduler has to keep the running callable alive until it returns.
            s.ClearAll();
            s.Delay([&] { ran << "again"; }, 10);
        },
        50);
    QTRY_COMPARE_WITH_TIMEOUT(ran, (QStringList{"first", "again"}), 2000);
    s.Signal("sig");
    // 80 ms reaches past the 50 ms at which "other" would have been due.
    QTest::qWait(80);
    QCOMPARE(ran, (QStringList{"first", "again"}));
    QCOMPARE(s.PendingCount(), 0);
}

void TestJobScheduler::clearCancelsOneJob() {
    TJobScheduler s;
    int delayed = 0, waited = 0;
    const TJobHandle d = s.Delay([&] { ++delayed; }, 100);
    const TJobHandle w = s.Wait([&] { ++waited; }, "sig");
    QVERIFY(s.Clear(d));
    QVERIFY(s.Clear(w));
    // A handle is spent once its job is cleared; a second Clear reports false and changes nothing.
    QVERIFY(!s.Clear(d));
    QVERIFY(!s.Clear(0));
    s.Signal("sig");
    QTest::qWait(50);
    QCOMPARE(delayed, 0);
    QCOMPARE(waited, 0);
}

void TestJobScheduler::signalJobsRunFromTheLoopUntilRemoved() {
    TJobScheduler s;
    QStringList ran;
    s.Wait([&] { ran << "x1"; }, "x");
    s.Wait([&] { ran << "x2"; }, "x");
    s.Wait([&] { ran << "y"; }, "y");
    s.Signal("x");
    QCOMPARE(ran, QStringList()); // not inside the raise
    QTRY_COMPARE_WITH_TIMEOUT(ran, (QStringList{"x1", "x2"}), 1000);
    // A wait stays registered after its job has run, so the second raise runs both jobs again, in
    // the order they were registered.
    s.Signal("x");
    s.Signal("nobody waits");
    QTRY_COMPARE_WITH_TIMEOUT(ran, (QStringList{"x1", "x2", "x1", "x2"}), 1000);
    QCOMPARE(s.ClearSignalJobs("x"), 2);
    s.Signal("x");
    QTest::qWait(20);
    QCOMPARE(ran.size(), 4);
    QCOMPARE(s.SignalJobCount("y"), 1);
}

// The first answer's job removes the waits on its signal and waits for the next one; a second copy of the
// first answer then does nothing, also when both were raised before any job ran.
void TestJobScheduler::handshakeStyleSignalChain() {
    TJobScheduler s;
    QStringList seq;
    s.Wait(
        [&] {
            seq << "a";
            s.ClearSignalJobs("a");
            s.Wait([&] { seq << "ok"; }, "ok");
        },
        "a");
    s.Wait([&] { seq << "removed before its turn"; }, "a");
    s.Signal("a");
    s.Signal("a");
    // The jobs for a raise are chosen when Signal is called: this raise finds no wait, and it
    // stays without effect although the wait on "ok" exists by the time the loop turns. A chosen
    // job must still be registered when its turn comes, which keeps the second wait on "a" silent.
    s.Signal("ok"); // nobody waits for it yet
    QTest::qWait(20);
    QCOMPARE(seq, QStringList{"a"});
    s.Signal("ok");
    QTRY_COMPARE_WITH_TIMEOUT(seq, (QStringList{"a", "ok"}), 1000);
}

void TestJobScheduler::clearAllBetweenRaiseAndRun() {
    TJobScheduler s;
    int ran = 0;
    s.Wait([&] { ++ran; }, "sig");
    s.Signal("sig");
    s.ClearAll();
    QTest::qWait(20);
    QCOMPARE(ran, 0);
}

void TestJobScheduler::groupRunsJobsOneAfterAnother() {
    TJobScheduler s;
    // Declared after the scheduler it points to, so the group is destroyed first.
    TJobGroup g(&s);
    QStringList trace;
    int done = 0;
    g.RegisterOnDone([&] { ++done; });
    // i is captured by value because the jobs run after this loop has ended.
    for (int i = 1; i <= 3; ++i)
        g.Add([&trace, i] {
            trace << QStringLiteral("start%1").arg(i);
            DelayMs(15);
            trace << QStringLiteral("end%1").arg(i);
        });
    QCOMPARE(g.Count(), 3);
    g.Run();
    QVERIFY(g.IsRunning());
    QCOMPARE(trace, QStringList()); // from the loop, not inside Run
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 2000);
    QCOMPARE(trace, (QStringList{"start1", "end1", "start2", "end2", "start3", "end3"}));
    QVERIFY(!g.IsRunning());
}

void TestJobScheduler::groupCancelledDuringAPause_data() {
    QTest::addColumn<bool>("byClearAll");
    QTest::newRow("group cancel") << false;
    QTest::newRow("scheduler clear all") << true;
}

void TestJobScheduler::groupCancelledDuringAPause() {
    QFETCH(bool, byClearAll);
    TJobScheduler s;
    TJobGroup g(&s);
    QStringList trace;
    int done = 0;
    g.RegisterOnDone([&] { ++done; });
    g.Add([&] {
        trace << "start1";
        // Stop pressed while this job waits.
        s.Delay(
            [&] {
                if (byClearAll)
                    s.ClearAll();
                else
                    g.Cancel();
            },
            100);
        DelayMs(40);
        trace << "end1";
    });
    g.Add([&] { trace << "job2"; });
    g.Add([&] { trace << "job3"; });
    g.Run();
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 2000);
    // Cancelling does not cut off the running job: "end1" is still written, the two waiting jobs
    // are dropped, and the done callback comes once.
    QCOMPARE(trace, (QStringList{"start1", "end1"}));
    QTest::qWait(20);
    QCOMPARE(done, 1);
    QCOMPARE(g.Count(), 0);
}

void TestJobScheduler::groupRemoveAndRunAgain() {
    TJobScheduler s;
    TJobGroup g(&s);
    QStringList trace;
    g.Add([&] { trace << "old"; });
    // Prepare empties the group, so "old" does not run.
    g.Prepare();
    QCOMPARE(g.Count(), 0);
    g.Add([&] { trace << "a"; });
    const TJobHandle b = g.Add([&] { trace << "b"; });
    g.Add([&] { trace << "c"; });
    QVERIFY(g.Remove(b));
    QVERIFY(!g.Remove(b));
    g.Run();
    QTRY_VERIFY_WITH_TIMEOUT(!g.IsRunning(), 1000);
    QCOMPARE(trace, (QStringList{"a", "c"}));
    g.Add([&] { trace << "d"; });
    g.Run();
    // Jobs that have run leave the group; a second Run adds just "d" and does not repeat "a" and
    // "c".
    QTRY_COMPARE_WITH_TIMEOUT(trace, (QStringList{"a", "c", "d"}), 1000);
}

QTEST_GUILESS_MAIN(TestJobScheduler)
#include "tst_jobscheduler.moc"
