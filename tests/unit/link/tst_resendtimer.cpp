#include "link/uResendTimer.h"

#include <QtTest>

// The wait before a resend, from a device's answers: "1:N" an order sent once and answered N ms after it
// went out, "r:F/L" a resent order answered F ms after its first send and L ms after its last.
class TstResendTimer : public QObject {
    Q_OBJECT

private slots:
    void waitFollowsTheAnswers_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("minWait");
        QTest::addColumn<int>("maxWait");
        QTest::addColumn<bool>("measured");
        const QStringList fast{"1:30", "1:25", "1:40", "1:30", "1:35", "1:30"};
        QStringList slow;
        for (int i = 0; i < 30; ++i)
            slow << "1:1200";
        QTest::newRow("nothing known: the interval") << 1000 << QStringList{} << 1000 << 1000 << false;
        QTest::newRow("fast answers keep the interval exactly")
            << 1000 << (fast + QStringList{"1:700", "1:30"}) << 1000 << 1000 << true;
        QTest::newRow("one slow answer stretches it well past its time")
            << 1000 << QStringList{"1:1200"} << 2400 << 4000 << true;
        QTest::newRow("steady slow answers: just past their time") << 1000 << slow << 1201 << 1300 << true;
        QTest::newRow("the same with a short interval")
            << 100 << QStringList{"1:120", "1:120"} << 121 << 400 << true;
        QTest::newRow("a module that slows down: past its new time at once")
            << 1000 << (fast + QStringList{"1:1200"}) << 1201 << 4000 << true;
        // Which send a resent order's answer belongs to is unknown: not measured, the wait doubles instead
        // until an order answered at its first send says more.
        QTest::newRow("a resent order's answer is not measured")
            << 1000 << QStringList{"r:1200/200"} << 2000 << 2000 << false;
        QTest::newRow("nor does it change a known time, the wait doubles")
            << 1000 << (fast + QStringList{"r:1200/200"}) << 2000 << 2000 << true;
        QTest::newRow("doubled until it covers the time since the first send")
            << 1000 << QStringList{"r:3000/1000"} << 4000 << 4000 << false;
        QTest::newRow("doubling stops at the ceiling")
            << 1000 << QStringList{"r:1200/200", "r:1200/200", "r:1200/200"} << 4000 << 4000 << false;
        QTest::newRow("an answer at the first send ends the doubling")
            << 1000 << QStringList{"r:1200/200", "r:1200/200", "1:30"} << 1000 << 1000 << true;
        QTest::newRow("a resend answered in the usual time: the first send was lost")
            << 1000 << (fast + QStringList{"r:1032/32"}) << 1000 << 1000 << true;
        QTest::newRow("a resend answered far sooner than usual: an earlier send's answer")
            << 1000 << QStringList{"1:800", "1:800", "1:800", "r:1005/5"} << 2000 << 4000 << true;
        QTest::newRow("one odd answer cannot pass the ceiling")
            << 1000 << (fast + QStringList{"1:600000"}) << 4000 << 4000 << true;
        QTest::newRow("the ceiling follows the interval")
            << 100 << QStringList{"1:600000", "r:9000/9000", "1:600000"} << 400 << 400 << true;
    }

    void waitFollowsTheAnswers() {
        QFETCH(int, interval);
        QFETCH(QStringList, answers);
        QFETCH(int, minWait);
        QFETCH(int, maxWait);
        QFETCH(bool, measured);
        const auto ms = static_cast<std::uint32_t>(interval);
        TResendTimer timer;
        for (const QString& a : answers) {
            if (a.startsWith("1:"))
                timer.AnswerOfOneSend(a.mid(2).toLongLong(), ms);
            else
                timer.AnswerOfResentOrder(a.mid(2).section('/', 0, 0).toLongLong(),
                                          a.section('/', 1).toLongLong(), ms);
            QVERIFY(timer.WaitMs(ms) >= interval);
            QVERIFY(timer.WaitMs(ms) <= TResendTimer::CeilingMs(ms));
        }
        QVERIFY2(timer.WaitMs(ms) >= minWait && timer.WaitMs(ms) <= maxWait,
                 qPrintable(QString::number(timer.WaitMs(ms))));
        QCOMPARE(timer.HasEstimate(), measured);
    }

    // The transceiver logs only changes: an answer that leaves the wait as it was says so.
    void reportsWhetherTheWaitChanged() {
        TResendTimer timer;
        QVERIFY(!timer.AnswerOfOneSend(30, 1000));
        QVERIFY(timer.AnswerOfOneSend(1200, 1000));
        QVERIFY(!timer.AnswerOfResentOrder(2200, 1200, 1000)); // as the device now answers
        QVERIFY(timer.AnswerOfResentOrder(100000, 100000, 1000));
        timer.Reset();
        QVERIFY(!timer.HasEstimate());
        QCOMPARE(timer.WaitMs(1000), qint64(1000));
    }
};

QTEST_GUILESS_MAIN(TstResendTimer)
#include "tst_resendtimer.moc"
