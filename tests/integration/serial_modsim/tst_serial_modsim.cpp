/*
 * Runs the serial transceiver, the config mode handshake and the order queue against a simulated
 * module, started with options for echo, latency, split answers or lost answers. A test starts the
 * simulator, opens its port with Connect, enters config mode with Enter, queues orders on the
 * current device and lets RunQueue wait until that queue is empty. Enter needs the open port and
 * comes before the first queue run on it. Callbacks set in Connect collect finished orders in
 * outcomes, and the tests compare that list, the order objects, the log and the simulator's state
 * file.
 */
#include "../common/uModsimProcess.h"

#include "infra/uLogSinks.h"
#include "link/uCfgModeHandshake.h"
#include "link/uModelCmds.h"
#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"

// The serial transceiver, the handshake and the orders against the simulated module.
class TstSerialModsim : public QObject {
    Q_OBJECT

    std::shared_ptr<TRecordingLogSink> sink;
    std::unique_ptr<TUartTrx> trx;
    QList<QPair<QString, TOrderStatus>> outcomes;

    // Sink, transceiver and outcome list all start afresh, so a second Connect in one test sees
    // nothing of the first. Device pointers taken from the earlier transceiver must be fetched
    // again, because replacing it destroys it.
    bool Connect(const QString& AsPort, int AiTickMs = 1000) {
        sink = std::make_shared<TRecordingLogSink>();
        trx = std::make_unique<TUartTrx>();
        TrOpenCom line;
        line.sComName = AsPort.toLocal8Bit();
        trx->SetTrxParam(line);
        trx->CreatLogCtrl(sink);
        trx->SetQueueParams(static_cast<std::uint32_t>(AiTickMs), TTrx::DefaultReSendNum);
        outcomes.clear();
        // Queries and writes report through separate events but share one list, which keeps the
        // sequence in which orders finished. A lost answer made good by a resend adds one entry,
        // not two.
        trx->RegisterOnRcvQuery([this](TDevice*, TQueryOrder* o) {
            outcomes.append({o->sCmdWord(), o->OrderStatus()});
        });
        trx->RegisterOnRcvSave([this](TDevice*, TOrder* o) {
            outcomes.append({o->sCmdWord(), o->OrderStatus()});
        });
        return trx->SetIsActive(true);
    }

    // Pumps events in 10 ms steps until the handshake reports. False means either a reported
    // failure or no report within 10 s, so a test that needs to tell them apart must also look at
    // the log. The callback writes to a local variable, so the handshake object must not outlive
    // this call.
    bool Enter(std::int64_t AiDeadlineUnits = TCfgModeHandshake::DefaultDeadlineUnits) {
        TCfgModeHandshake handshake;
        handshake.SetDeadlineUnits(AiDeadlineUnits);
        std::optional<bool> done;
        handshake.RegisterOnDone([&](bool AbOk) { done = AbOk; });
        handshake.Start(trx.get(), trx->Comm()->LogCtrl());
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QTest::qWait(10);
        return done.value_or(false);
    }

    // Calls the timer handler by hand to start the queue, then waits for it to empty. An empty
    // queue does not mean success: it is also empty after a timed-out order, so callers check the
    // statuses. On a timeout the macro records the failure and leaves only this helper; the caller
    // goes on.
    void RunQueue(int AiTimeoutMs = 15000) {
        trx->tmrSendTimer();
        QTRY_VERIFY_WITH_TIMEOUT(trx->GetCurrentDev()->Queue().IsEmpty(), AiTimeoutMs);
    }

private slots:
    // Runs after each test, when the simulator held in the test's local variable is already gone.
    // The scheduler is shared by the whole program, so it is cleared to keep jobs from reaching
    // the next test.
    void cleanup() {
        trx.reset();
        TJobScheduler::Default()->ClearAll();
    }

    void handshakeSucceedsAndFailsOnTime() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok() && Connect(sim.Port()));
        QVERIFY(Enter());
        QVERIFY(sink->Messages().contains("Enter config mode Succeed   (^_^) "));
        // A module that wants "a" within 1 ms never says "+OK": the failure comes at the deadline.
        TModsimProcess strict({"--model", "1", "--handshake-ms", "1"});
        QVERIFY(strict.Ok() && Connect(strict.Port()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!Enter(3000)); // 300 ms
        // The 10 ms of slack below 300 ms allows for timer rounding; a handshake that gave up at
        // once would fail here.
        QVERIFY(clock.elapsed() >= 290);
        QVERIFY(sink->Messages().contains("Enter config mode Failure!   T_T "));
        // This holds only because the second Connect made a new sink; the first handshake did log
        // the success text.
        QVERIFY(!sink->Messages().contains("Enter config mode Succeed   (^_^) "));
    }

    // The model number must stay the second element of each list, since the test reads it from
    // options[1] to choose the queries.
    void readAllWithEchoEveryValueArrives_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("plain, model 2") << QStringList{"--model", "2"};
        QTest::newRow("echo, model 1") << QStringList{"--model", "1", "--echo"};
        QTest::newRow("echo and latency, model 4")
            << QStringList{"--model", "4", "--echo", "--latency", "30"};
    }

    void readAllWithEchoEveryValueArrives() {
        QFETCH(QStringList, options);
        const int model = options[1].toInt();
        TModsimProcess sim(options);
        QVERIFY(sim.Ok() && Connect(sim.Port()));
        QVERIFY(Enter());
        TDevice* dev = trx->GetCurrentDev();
        RegisterModelQueries(dev, model);
        QVERIFY(QueueAllQueries(dev));
        RunQueue();
        QCOMPARE(outcomes.size(), ModelQueryWords(model).size());
        for (int i = 0; i < dev->Orders().Count(); ++i) {
            TOrder* o = dev->Orders().Items(i);
            QCOMPARE(o->OrderStatus(), TOrderStatus::osSuccess);
            QVERIFY2(!o->Params()->sParamsQueried.isEmpty(), qPrintable(o->sCmdWord()));
            // An echoed command that slipped into the stored value would show up as "AT+".
            QVERIFY(!o->Params()->sParamsQueried.contains("AT+"));
        }
    }

    // Every answer comes in two blocks, 150 ms apart: each is judged once its final line is there.
    void splitRepliesAreJoined() {
        TModsimProcess sim({"--model", "1", "--split"});
        QVERIFY(sim.Ok() && Connect(sim.Port()));
        QVERIFY(Enter());
        TDevice* dev = trx->GetCurrentDev();
        RegisterModelQueries(dev, 1);
        QueueAllQueries(dev);
        RunQueue();
        QCOMPARE(outcomes.size(), 14);
        for (const auto& outcome : outcomes)
            QCOMPARE(outcome.second, TOrderStatus::osSuccess);
        QCOMPARE(static_cast<TQueryOrder*>(dev->Orders().Items(0))->Params()->sParamsQueried,
                 QString("V1.0.5"));
    }

    void droppedRepliesAreResentThenTimedOut() {
        TModsimProcess sim({"--model", "1", "--drop-every", "2"});
        QVERIFY(sim.Ok() && Connect(sim.Port(), 50));
        QVERIFY(Enter());
        TDevice* dev = trx->GetCurrentDev();
        // Orders go out in the sequence they were queued, and the handshake does not count as a
        // command, so the drop counter hits CH's first send.
        dev->Enqueue(dev->Orders().AddQuery("VER")); // command 1: answered
        dev->Enqueue(dev->Orders().AddQuery("CH"));  // command 2: lost, its resend (3) answered
        RunQueue();
        QCOMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes[1], qMakePair(QString("CH"), TOrderStatus::osSuccess));

        TModsimProcess deaf({"--model", "1", "--drop-every", "1"});
        QVERIFY(deaf.Ok() && Connect(deaf.Port(), 50));
        QVERIFY(Enter());
        dev = trx->GetCurrentDev();
        dev->Enqueue(dev->Orders().AddQuery("VER"));
        dev->Enqueue(dev->Orders().AddQuery("CH"));
        RunQueue();
        // Giving up on VER also empties the queue: CH produces no outcome and, as checked below,
        // keeps the status of an order that never ran.
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0], qMakePair(QString("VER"), TOrderStatus::osRequestTimedOut));
        int sends = 0;
        for (const TLogEntry& e : sink->Entries())
            sends += e.LineType == TeLineType::ltTx && e.sMsg == "AT+VER\r\n";
        // One first send and three resends, then the order times out. The sink dates from the
        // second Connect, so sends to the first module are not counted.
        QCOMPARE(sends, 4);
        QCOMPARE(dev->Orders().Items(1)->OrderStatus(), TOrderStatus::osUnExecuted);
    }

    void saveAllThenRestart() {
        QTemporaryDir dir;
        TModsimProcess sim({"--model", "2", "--state", dir.filePath("m.json")});
        QVERIFY(sim.Ok() && Connect(sim.Port()));
        QVERIFY(Enter());
        TSaveAllAState state;
        state.Values = {{"WMODE", "FP"}, {"PMODE", "RUN"}, {"UART", "115200,8,1,NONE,NFC"},
                        {"SPD", "8"},    {"CH", "33"},     {"FEC", "OFF"},
                        {"PWR", "14"},   {"ADDR", "7"}};
        QueueSetOrdersAndRestart(trx->GetCurrentDev(), BuildSaveAllA(2, state));
        RunQueue();
        QStringList words;
        for (const auto& o : outcomes) {
            words.append(o.first);
            QCOMPARE(o.second, TOrderStatus::osSuccess);
        }
        // Eight settings in the sequence BuildSaveAllA gives them, then Z, the order that
        // QueueSetOrdersAndRestart adds at the end.
        QCOMPARE(words, (QStringList{"WMODE", "PMODE", "UART", "SPD", "CH", "FEC", "PWR", "ADDR", "Z"}));
        QFile file(dir.filePath("m.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        // Accepts the channel stored as a string or as a number; the simulator is still running
        // when its file is read.
        QVERIFY(saved.contains("\"33\"") || saved.contains(": 33"));
    }

    // A module that answers later than the send interval (1.2 intervals; a tenth of the real durations,
    // the pause after each send included): every parameter read and written, each answer taken for its own
    // order, nothing timed out.
    void slowModuleIsReadAndWrittenCompletely() {
        QTemporaryDir dir;
        // 120 ms of latency against the 100 ms interval passed to Connect: at least one interval
        // ends before each answer is there.
        TModsimProcess sim({"--model", "1", "--latency", "120", "--state", dir.filePath("m.json")});
        QVERIFY(sim.Ok() && Connect(sim.Port(), 100));
        trx->SetSendPauseMs(TUartTrx::DefaultSendPauseMs / 10);
        QVERIFY(Enter());
        TDevice* dev = trx->GetCurrentDev();
        RegisterModelQueries(dev, 1);
        QVERIFY(QueueAllQueries(dev));
        RunQueue(30000);
        QCOMPARE(outcomes.size(), ModelQueryWords(1).size());
        for (int i = 0; i < dev->Orders().Count(); ++i) {
            TOrder* o = dev->Orders().Items(i);
            // Outcomes must come in the same sequence as the orders; an answer credited to the
            // next order would break this comparison or the value check below.
            QCOMPARE(outcomes[i].first, o->sCmdWord());
            QCOMPARE(o->OrderStatus(), TOrderStatus::osSuccess);
            QVERIFY2(!o->Params()->sParamsQueried.isEmpty(), qPrintable(o->sCmdWord()));
        }
        QCOMPARE(static_cast<TQueryOrder*>(dev->Orders().Items(0))->Params()->sParamsQueried,
                 QString("V1.0.5"));

        // A word the module does not have, among the others: its ERR-2 and the others' OK each land on
        // their own order.
        outcomes.clear();
        // The unknown word sits in the middle on purpose: ADDR and SPD after it show that a
        // refused order does not stop the queue, and a result shifted by one would move osERR2 to
        // a neighbour.
        QueueSetOrdersAndRestart(dev,
                                 {{"CH", "33"}, {"PWR", "14"}, {"NOPE", "1"}, {"ADDR", "7"}, {"SPD", "8"}});
        RunQueue(30000);
        QStringList saved;
        for (const auto& o : outcomes)
            saved << o.first + " " + OrderStatusName(o.second);
        QCOMPARE(saved, (QStringList{"CH osSuccess", "PWR osSuccess", "NOPE osERR2", "ADDR osSuccess",
                                     "SPD osSuccess", "Z osSuccess"}));
        QFile file(dir.filePath("m.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject params = QJsonDocument::fromJson(file.readAll()).object()["params"].toObject();
        QCOMPARE(params["CH"].toString(), QString("33"));
        QCOMPARE(params["PWR"].toString(), QString("14"));
        QCOMPARE(params["ADDR"].toString(), QString("7"));
        QCOMPARE(params["SPD"].toString(), QString("8"));
    }

    // The same transceiver object is used throughout, without a second Connect, because the point
    // is that it closes by itself when the port goes away and can be opened again.
    void vanishingPortClosesAndOpensAgain() {
        auto sim = std::make_unique<TModsimProcess>(QStringList{"--model", "1"});
        QVERIFY(sim->Ok() && Connect(sim->Port()));
        sim->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(!trx->GetIsActive(), 5000);
        QTRY_VERIFY(std::any_of(sink->Entries().begin(), sink->Entries().end(), [](const TLogEntry& e) {
            return e.LineType == TeLineType::ltWarn && e.sMsg.contains("lost");
        }));
        trx->SendStrToDevs("AT+VER\r\n");
        // Checked without waiting: sending on the closed port must log its failure before the call
        // returns.
        QCOMPARE(sink->Messages().last(), QString("Send failure !"));
        sim = std::make_unique<TModsimProcess>(QStringList{"--model", "1"});
        QVERIFY(sim->Ok());
        // The new simulator may get another port name, so the line settings are handed over again
        // before activation, and the fresh module needs its own handshake.
        TrOpenCom line;
        line.sComName = sim->Port().toLocal8Bit();
        trx->SetTrxParam(line);
        QVERIFY(trx->SetIsActive(true));
        QVERIFY(Enter());
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstSerialModsim)
#include "tst_serial_modsim.moc"
