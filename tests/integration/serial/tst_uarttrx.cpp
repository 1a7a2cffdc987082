/*
 * Checks a serial transceiver from its port record down to the bytes on a pseudo-terminal, and
 * back up to signals and order results. Each fixture owns a job scheduler that it hands to its
 * transceiver, so waiting jobs do not mix with those of the default one. Orders are queued on the
 * transceiver's single device and set going by a direct call of tmrSendTimer(). Answers, resends
 * and deadlines then advance while a test waits in the event loop, and some of them during the
 * pause that follows a send.
 */
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "infra/uResStrings.h"
#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"

#include "tests/unit/platform/uPtyPair.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

// A serial transceiver on a fresh pseudo-terminal, with its own scheduler and a recording log. 19200 baud
// gives a 31 ms quiet time, so a send pause of 120 ms still sees the answer.
struct TTrxFixture {
    TPtyPair Pty;
    // Must stay above Trx: the transceiver receives its address on construction and is destroyed
    // before it.
    TJobScheduler Scheduler;
    TUartTrx Trx{nullptr, &Scheduler};
    std::shared_ptr<TRecordingLogSink> Sink = std::make_shared<TRecordingLogSink>();
    QStringList Received;

    TTrxFixture() {
        Trx.CreatLogCtrl(Sink);
        Trx.SetSendPauseMs(120);
        // Collects each received block as text, so tests can tell one block from two.
        Trx.RegisterOnRcvStr([this](TDevice*, const QString& AsStr) { Received << AsStr; });
        TrOpenCom com;
        com.sComName = Pty.SlavePath().toLocal8Bit();
        com.BaudRate = 19200;
        // This hands over the settings and opens nothing. Tests open the port with
        // SetIsActive(true), and may replace the record before that.
        Trx.SetTrxParam(com);
    }
};

// Rate, parity, byte size, stop bits and read interval all differ from what a new port controller
// starts with, so a field that is not passed on shows up in the comparison. The tests using this
// record do not open the port, so the device need not exist.
TrOpenCom Record(TFcType AFc) {
    TrOpenCom com;
    com.sComName = "/dev/ttyUSB3";
    com.BaudRate = 4800;
    com.Parity = TParity::Even;
    com.ByteSize = TByteSize::_7;
    com.StopBits = TStopBits::_1_5;
    com.iReadIntervalTimeout = 50;
    com.FcType = AFc;
    return com;
}

} // namespace

class TestUartTrx : public QObject {
    Q_OBJECT
private slots:
    void singleSelectedDevice();
    void lineSettingsFromTheRecord_data();
    void lineSettingsFromTheRecord();
    void xonXoffConfiguresTheLineAsNone();
    void otherParametersAreIgnored();
    void activatingAMissingPortFails();
    void debugSwitchShowsBothViews_data();
    void debugSwitchShowsBothViews();
    void sendWaitsOnlyWhenAccepted();
    void handshakeAnswersRaiseSignals_data();
    void handshakeAnswersRaiseSignals();
    void handshakeOverTheLine_data();
    void handshakeOverTheLine();
    void replyInTwoBlocks();
    void lateAnswerAfterAResend();
};

void TestUartTrx::singleSelectedDevice() {
    TUartTrx trx;
    QCOMPARE(trx.Devices()->Count(), 1);
    TDevice* dev = trx.GetCurrentDev();
    QVERIFY(dev);
    QVERIFY(dev->DbChecked);
    QCOMPARE(dev, trx.Devices()->Items(0));
    // Null is ignored: the one device stays current, so GetCurrentDev() keeps giving a usable
    // pointer.
    trx.SetCurrentDev(nullptr);
    QCOMPARE(trx.GetCurrentDev(), dev);
    QCOMPARE(trx.Devices()->Count(), 1);
    QCOMPARE(trx.GetDevsCaption(), GetResText("resUartEffectDevsHint"));
    // Compared once through the resource name and once as plain text, so that a wrong name and a
    // changed text are both noticed.
    QCOMPARE(trx.GetDevsCaption(), QString("After modify, please reboot to take effect."));
    // A transceiver built without a scheduler falls back to the shared default one.
    QCOMPARE(trx.Scheduler(), TJobScheduler::Default());
    trx.Search();
    QCOMPARE(trx.Devices()->Count(), 1);
}

void TestUartTrx::lineSettingsFromTheRecord_data() {
    QTest::addColumn<TFcType>("fc");
    QTest::addColumn<QSerialPort::FlowControl>("flow");
    QTest::addColumn<bool>("rts");
    QTest::newRow("none") << TFcType::ftNone << QSerialPort::NoFlowControl << false;
    QTest::newRow("rts/cts") << TFcType::ftRtcCts << QSerialPort::HardwareControl << true;
}

void TestUartTrx::lineSettingsFromTheRecord() {
    QFETCH(TFcType, fc);
    QFETCH(QSerialPort::FlowControl, flow);
    QFETCH(bool, rts);
    TUartTrx trx;
    trx.SetTrxParam(Record(fc));
    const TCommLineConfig line = trx.Comm()->LineConfig();
    QCOMPARE(line.sPortName, QString("/dev/ttyUSB3"));
    QCOMPARE(line.iBaudRate, 4800);
    QCOMPARE(line.Parity, QSerialPort::EvenParity);
    QCOMPARE(line.DataBits, QSerialPort::Data7);
    QCOMPARE(line.StopBits, QSerialPort::OneAndHalfStop);
    QCOMPARE(line.FlowControl, flow);
    QCOMPARE(line.bRts, rts);
    QVERIFY(!line.bDtr);
    QCOMPARE(trx.Comm()->Outx_CtsFlow(), rts);
    // The record's value is still in place because the port has not been opened.
    QCOMPARE(trx.Comm()->ReadIntervalTimeout(), 50u);
}

// ftXonXoff is accepted but ends in the same line settings as ftNone, with software flow control
// off in both directions. The earlier hardware setting must leave no trace, neither in RTS nor in
// the CTS flag.
void TestUartTrx::xonXoffConfiguresTheLineAsNone() {
    TUartTrx none;
    none.SetTrxParam(Record(TFcType::ftNone));
    TUartTrx xon;
    xon.SetTrxParam(Record(TFcType::ftRtcCts)); // what was set before is undone
    xon.SetTrxParam(Record(TFcType::ftXonXoff));
    QCOMPARE(xon.Comm()->LineConfig(), none.Comm()->LineConfig());
    QCOMPARE(xon.Comm()->RtsControl(), TRtsControl::RtsDisable);
    QVERIFY(!xon.Comm()->Outx_CtsFlow());
    QVERIFY(!xon.Comm()->Outx_XonXoffFlow() && !xon.Comm()->Inx_XonXoffFlow());
}

void TestUartTrx::otherParametersAreIgnored() {
    TUartTrx trx;
    trx.SetTrxParam(Record(TFcType::ftRtcCts));
    const TCommLineConfig before = trx.Comm()->LineConfig();
    // Differs from the record already set in its flow control, so taking it over by mistake would
    // change the line settings.
    TrOpenCom other = Record(TFcType::ftNone);
    trx.SetTrxParam(std::any());
    trx.SetTrxParam(std::any(42));
    // The value held here is a pointer to a record, which is another type than the record itself,
    // so it is ignored like the empty value and the number.
    trx.SetTrxParam(std::any(&other));
    QCOMPARE(trx.Comm()->LineConfig(), before);
}

void TestUartTrx::activatingAMissingPortFails() {
    TTrxFixture f;
    TrOpenCom com;
    com.sComName = "/dev/orvex-missing-port";
    f.Trx.SetTrxParam(com);
    QVERIFY(!f.Trx.SetIsActive(true));
    QVERIFY(!f.Trx.GetIsActive());
    QVERIFY(f.Sink->Messages().contains("/dev/orvex-missing-port Open Failure "));
    // Switching off a transceiver that is not active succeeds.
    QVERIFY(f.Trx.SetIsActive(false));
}

void TestUartTrx::debugSwitchShowsBothViews_data() {
    QTest::addColumn<bool>("debug");
    QTest::addColumn<THexAscType>("view");
    QTest::newRow("off") << false << THexAscType::haAsc;
    QTest::newRow("on") << true << THexAscType::haUnknow;
}

void TestUartTrx::debugSwitchShowsBothViews() {
    QFETCH(bool, debug);
    QFETCH(THexAscType, view);
    TUartTrx trx;
    // The switch is global and has to be set before CreatLogCtrl, which picks the view.
    bDebug = debug;
    TRichEditCtrl* log = trx.CreatLogCtrl(std::make_shared<TRecordingLogSink>());
    // Reset before the comparisons, because a failing one leaves the function at once and the
    // switch would stay on for later tests.
    bDebug = false;
    QCOMPARE(log, trx.Comm()->LogCtrl());
    QCOMPARE(log->DataHexAscType(), view);
}

void TestUartTrx::sendWaitsOnlyWhenAccepted() {
    TTrxFixture f;
    TDevice* dev = f.Trx.GetCurrentDev();
    QElapsedTimer clock;
    // The pause is twice the 1000 ms limit checked below, so a refused send that waited all the
    // same would clearly fail.
    f.Trx.SetSendPauseMs(2000);
    clock.start();
    f.Trx.SendStrToDev(dev, "AT+VER\r\n"); // closed: refused at once
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.Sink->Messages().last(), QString("Send failure !"));

    QVERIFY(f.Trx.SetIsActive(true));
    QVERIFY(f.Trx.GetIsActive());
    f.Trx.SetSendPauseMs(60);
    clock.restart();
    f.Trx.SendStrToDevs("AT+NID\r\n");
    // The limit is one millisecond below the pause of 60, to allow for rounding in the clock.
    QVERIFY2(clock.elapsed() >= 59, qPrintable(QString::number(clock.elapsed())));
    // Needs no waiting macro: the bytes had the whole pause to reach the far end.
    QCOMPARE(f.Pty.Received(), QByteArray("AT+NID\r\n"));
}

// A signal is raised when the whole block equals "a" or "+OK", letter case included. A line end or
// a second "a" makes it ordinary data.
void TestUartTrx::handshakeAnswersRaiseSignals_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a") << QByteArray("a") << QStringList{TUartTrx::SignalA};
    QTest::newRow("+OK") << QByteArray("+OK") << QStringList{TUartTrx::SignalOK};
    QTest::newRow("a with line end") << QByteArray("a\r\n") << QStringList();
    QTest::newRow("upper-case A") << QByteArray("A") << QStringList();
    QTest::newRow("lower-case +ok") << QByteArray("+ok") << QStringList();
    QTest::newRow("+OK with line end") << QByteArray("+OK\r\n") << QStringList();
    QTest::newRow("aa") << QByteArray("aa") << QStringList();
}

void TestUartTrx::handshakeAnswersRaiseSignals() {
    QFETCH(QByteArray, block);
    QFETCH(QStringList, expected);
    TTrxFixture f;
    QStringList raised;
    // One waiting job for each signal. The name is captured by value because the job runs after
    // the loop variable is gone.
    for (const QString& name : {TUartTrx::SignalA, TUartTrx::SignalOK})
        f.Scheduler.Wait([&raised, name] { raised << name; }, name);
    QVERIFY(f.Trx.SetIsActive(true));
    QVERIFY(f.Pty.Write(block));
    // The block takes the normal receive path first.
    QTRY_COMPARE_WITH_TIMEOUT(f.Received, QStringList{QString::fromLatin1(block)}, 2000);
    // Lets a signal that follows the receive callback still arrive. In the rows that expect none,
    // it gives a wrong one time to show.
    QTest::qWait(20);
    QCOMPARE(raised, expected);
}

// The configuration-mode exchange as the workbench drives it, against a far end that answers "+++" with "a"
// and (when it works) "a" with "+OK". The deadline is 0.5 s here instead of 3 s.
void TestUartTrx::handshakeOverTheLine_data() {
    QTest::addColumn<bool>("answersOK");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("module answers both") << true << "success";
    QTest::newRow("no +OK") << false << "failure";
}

void TestUartTrx::handshakeOverTheLine() {
    QFETCH(bool, answersOK);
    QFETCH(QString, outcome);
    TTrxFixture f;
    // Maps what the far end receives to what it sends back. Without the second entry the exchange
    // stops after the first answer.
    QHash<QByteArray, QByteArray> replies{{"+++", "a"}};
    if (answersOK) replies.insert("a", "+OK");
    f.Pty.AnswerWith(replies);
    QVERIFY(f.Trx.SetIsActive(true));
    TJobScheduler& s = f.Scheduler;
    TDevice* dev = f.Trx.GetCurrentDev();
    QString result;
    bool answeredA = false;

    s.ClearAll();
    // The deadline clears all jobs, so a late "+OK" finds nobody waiting and cannot turn the
    // failure into a success.
    s.Delay(
        [&] {
            result = "failure";
            s.ClearAll();
        },
        5000);
    // Registered before "+++" is sent, since the answer arrives while that send is still pausing.
    s.Wait(
        [&] {
            answeredA = true;
            // Drops the waits for this signal, so another "a" from the far end does not start the
            // second step again.
            s.ClearSignalJobs(TUartTrx::SignalA);
            // The same order as in the first step: wait for the answer first, then send.
            s.Wait(
                [&] {
                    // Also removes the deadline, which would otherwise overwrite the result later.
                    // The scheduler has to bear being cleared from within one of its own jobs.
                    s.ClearAll();
                    result = "success";
                },
                TUartTrx::SignalOK);
            f.Trx.SendStrToDev(dev, "a");
        },
        TUartTrx::SignalA);
    f.Trx.SendStrToDev(dev, "+++");
    // The answer came inside the pause after the send.
    QVERIFY(answeredA);
    QTRY_COMPARE_WITH_TIMEOUT(result, outcome, 3000);
    QCOMPARE(s.PendingCount(), 0);
    // The same in both rows: "a" goes out as soon as the first answer is in, whether or not "+OK"
    // follows.
    QCOMPARE(f.Pty.Received(), QByteArray("+++a"));
    // A short extra wait to see that nothing changes the result once it is settled.
    QTest::qWait(30);
    QCOMPARE(result, outcome);
}

// A module that pauses 300 ms in the middle of its answer (longer than the quiet time that ends a block).
void TestUartTrx::replyInTwoBlocks() {
    TTrxFixture f;
    QVERIFY(f.Trx.SetIsActive(true));
    QList<TOrderStatus> outcomes;
    f.Trx.RegisterOnRcvQuery([&](TDevice*, TQueryOrder* o) { outcomes << o->OrderStatus(); });
    TDevice* dev = f.Trx.GetCurrentDev();
    dev->Enqueue(dev->Orders().AddQuery("VER"));
    // Stops in the middle of the version text, with no line end. The rest follows 300 ms later,
    // far beyond the 31 ms quiet time, so the answer reaches the transceiver as two blocks.
    QTimer::singleShot(20, [&] { f.Pty.Write("\r\n+VER:V1.0"); });
    QTimer::singleShot(320, [&] { f.Pty.Write(".5\r\n\r\nOK\r\n"); });
    f.Trx.tmrSendTimer();
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 3000);
    QCOMPARE(outcomes[0], TOrderStatus::osSuccess);
    // "V1.0" from the first block and ".5" from the second must be joined without a gap or a line
    // break between them.
    QCOMPARE(static_cast<TQueryOrder*>(dev->Orders().Items(0))->Params()->sParamsQueried, QString("V1.0.5"));
}

// The module answers the first send late, after the resend went out, then answers the resend too. The
// second answer must not be taken for the next order's: the next set is refused by the module and must be
// reported as refused.
void TestUartTrx::lateAnswerAfterAResend() {
    TTrxFixture f;
    // Keeps the default number of resends. With 800 as the first value, the second send is out
    // within the 3 seconds waited for it below.
    f.Trx.SetQueueParams(800, TTrx::DefaultReSendNum);
    QVERIFY(f.Trx.SetIsActive(true));
    QList<QPair<QString, TOrderStatus>> outcomes;
    f.Trx.RegisterOnRcvSave(
        [&](TDevice*, TOrder* o) { outcomes << qMakePair(o->sCmdWord(), o->OrderStatus()); });
    TDevice* dev = f.Trx.GetCurrentDev();
    dev->Enqueue(dev->Orders().AddSave("CH", "17"));
    dev->Enqueue(dev->Orders().AddSave("PWR", "99"));
    f.Trx.tmrSendTimer();
    // The exact match also shows that the second order is held back: nothing of "PWR" goes out
    // while "CH" has no answer.
    QTRY_COMPARE_WITH_TIMEOUT(f.Pty.Received(), QByteArray("AT+CH=17\r\nAT+CH=17\r\n"), 3000);
    QVERIFY(f.Pty.Write("\r\nOK\r\n")); // to the first send
    // Longer than the 31 ms quiet time, so the two answers arrive as separate blocks and not as
    // one.
    QTest::qWait(60);
    QVERIFY(f.Pty.Write("\r\nOK\r\n")); // to the resend
    QTRY_VERIFY_WITH_TIMEOUT(f.Pty.Received().endsWith("AT+PWR=99\r\n"), 3000);
    QVERIFY(f.Pty.Write("\r\nERR-3\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 3000);
    QCOMPARE(outcomes[0], qMakePair(QString("CH"), TOrderStatus::osSuccess));
    // If the spare "OK" were counted for this order, it would end as a success here and the
    // module's "ERR-3" would be lost.
    QCOMPARE(outcomes[1], qMakePair(QString("PWR"), TOrderStatus::osFailure));
}

QTEST_GUILESS_MAIN(TestUartTrx)
#include "tst_uarttrx.moc"
