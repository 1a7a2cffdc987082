#include "uTestTrx.h"

#include "link/uModelCmds.h"

#include <QtTest>

namespace {

struct TEvent {
    TDevice* Dev;
    QString sCmdWord;
    TOrderStatus Status;
};

} // namespace

class TstTrx : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTrx> trx;
    TDevice* dev = nullptr;
    qint64 now = 0; // the transceiver's clock, in ms
    QList<TEvent> queries;
    QList<TEvent> saves;

    // One send interval later, the timer looks at the queues.
    void Tick(qint64 AiMs = TTrx::DefaultSendIntervalMs) {
        now += AiMs;
        trx->tmrSendTimer();
    }

    void Queue(TDevice* ADev, const QStringList& AWords) {
        for (const QString& w : AWords)
            ADev->Enqueue(ADev->Orders().AddQuery(w));
    }

    // A module that answers every text AiLatencyMs after it went out, with what AAnswer makes of it (nothing
    // when empty). The clock moves in steps of 5 ms; the timer looks at the queues at every step, until the
    // queue has run out (and a while longer, for answers still on their way) or AiLimitMs have passed.
    // Returns the times of the sends.
    QList<qint64> RunModule(qint64 AiLatencyMs, std::function<QString(const QString&)> AAnswer,
                            qint64 AiLimitMs = 120000) {
        struct TDue {
            qint64 iAtMs;
            QString sText;
        };
        QList<TDue> onTheirWay;
        QList<qint64> sendTimes;
        trx->OnSend = [&](TDevice*, const QString& AsText) {
            sendTimes.append(now);
            const QString answer = AAnswer(AsText);
            if (!answer.isEmpty()) onTheirWay.append({now + AiLatencyMs, answer});
        };
        const qint64 end = now + AiLimitMs;
        qint64 emptySince = -1;
        while (now < end && (emptySince < 0 || now - emptySince < 5 * AiLatencyMs)) {
            now += 5;
            while (!onTheirWay.isEmpty() && onTheirWay.first().iAtMs <= now)
                trx->PerformParseOrder(dev, onTheirWay.takeFirst().sText);
            trx->tmrSendTimer();
            if (dev->Queue().IsEmpty() && emptySince < 0) emptySince = now;
        }
        trx->OnSend = nullptr;
        return sendTimes;
    }

    // The answers of a model 1 module: "+WORD:value" and OK for a query, OK for a set, ERR-2 for the
    // power 99 it does not have.
    static QString ModuleAnswer(const QString& AsText) {
        const QString line = AsText.trimmed();
        if (line == "AT+PWR=99") return "\r\nERR-2\r\n";
        if (line.contains('=') || line == "AT+Z") return "\r\nOK\r\n";
        const QString word = line.mid(3);
        return QString("\r\n+%1:%2-value\r\n\r\nOK\r\n").arg(word, word.toLower());
    }

private slots:
    void init() {
        trx = std::make_unique<TTestTrx>();
        trx->SendTimer()->stop(); // the tests drive the ticks themselves unless they say otherwise
        now = 0;
        trx->SetClock([this] { return now; });
        dev = trx->Devices()->Add();
        dev->DbChecked = true;
        queries.clear();
        saves.clear();
        trx->RegisterOnRcvQuery([this](TDevice* d, TQueryOrder* o) {
            queries.append({d, o->sCmdWord(), o->OrderStatus()});
        });
        trx->RegisterOnRcvSave([this](TDevice* d, TOrder* o) {
            saves.append({d, o->sCmdWord(), o->OrderStatus()});
        });
    }

    void cleanup() { trx.reset(); }

    void unansweredOrderIsSentFourTimesThenReportedAndQueueDropped() {
        Queue(dev, {"VER", "NID"});
        for (int tick = 1; tick <= 4; ++tick) {
            Tick();
            QCOMPARE(trx->Sent.size(), tick);
        }
        QVERIFY(queries.isEmpty());
        Tick(); // fourth tick after the first send: marked, nothing sent
        QCOMPARE(trx->Sent, QStringList(4, "AT+VER\r\n"));
        QCOMPARE(dev->Queue().Peek()->OrderStatus(), TOrderStatus::osRequestTimedOut);
        QVERIFY(queries.isEmpty());
        Tick(); // fifth: reported once, the whole queue dropped
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osRequestTimedOut);
        QVERIFY(dev->Queue().IsEmpty());
        QCOMPARE(dev->Orders().Items(1)->OrderStatus(), TOrderStatus::osUnExecuted);
        Tick();
        QCOMPARE(trx->Sent.size(), 4);
        QCOMPARE(queries.size(), 1);
    }

    void noResendAllowance() {
        trx->SetQueueParams(1000, 0);
        trx->SendTimer()->stop();
        Queue(dev, {"VER"});
        Tick();
        Tick();
        QCOMPARE(trx->Sent.size(), 1);
        QCOMPARE(dev->Queue().Peek()->OrderStatus(), TOrderStatus::osRequestTimedOut);
    }

    void replyDuringSendIsMatchedAndNextOrderGoesOutAtOnce() {
        trx->OnSend = [this](TDevice* d, const QString& s) {
            if (s == "AT+VER\r\n")
                trx->PerformParseOrder(d, "AT+VER\r\n\r\n+VER:V1.0.5\r\n\r\nOK\r\n"); // echo and answer
        };
        Queue(dev, {"VER", "NID"});
        Tick();
        QCOMPARE(trx->Sent, (QStringList{"AT+VER\r\n", "AT+NID\r\n"}));
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osSuccess);
        auto* ver = static_cast<TQueryOrder*>(dev->Orders().Items(0));
        QCOMPARE(ver->Params()->sParamsQueried, QString("V1.0.5"));
        QCOMPARE(dev->Queue().Count(), 1);
        QCOMPARE(dev->Queue().Peek()->sCmdWord(), QString("NID"));
        QVERIFY(trx->SendTimer()->isActive());
    }

    void outcomeDecidesWhatHappensToTheQueue_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("left");
        QTest::newRow("failure drops all")
            << "ERR-3" << int(TOrderStatus::osFailure) << QStringList{"AT+VER\r\n"} << 0;
        QTest::newRow("ERR-2 skips one")
            << "ERR-2" << int(TOrderStatus::osERR2) << QStringList{"AT+VER\r\n", "AT+NID\r\n"} << 2;
        QTest::newRow("success moves on")
            << "+ver:x ok" << int(TOrderStatus::osSuccess) << QStringList{"AT+VER\r\n", "AT+NID\r\n"} << 2;
    }

    void outcomeDecidesWhatHappensToTheQueue() {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QStringList, sent);
        QFETCH(int, left);
        Queue(dev, {"VER", "NID", "WMODE"});
        Tick();
        trx->PerformParseOrder(dev, reply);
        QCOMPARE(queries.size(), 1);
        QCOMPARE(int(queries[0].Status), status);
        QCOMPARE(trx->Sent, sent);
        QCOMPARE(dev->Queue().Count(), left);
        if (left == 0) QCOMPARE(dev->Orders().Items(2)->OrderStatus(), TOrderStatus::osUnExecuted);
    }

    void setAndManagementOrders() {
        TSaveOrder* ch = dev->Orders().AddSave("CH", "17");
        TSaveOrder* pwr = dev->Orders().AddSave("PWR", "20");
        TManagerOrder* z = dev->Orders().AddManager("Z");
        dev->Enqueue(ch);
        dev->Enqueue(z);
        dev->Enqueue(pwr);
        Tick();
        trx->PerformParseOrder(dev, "OK");
        QCOMPARE(trx->Sent.last(), QString("AT+Z\r\n"));
        // A failed management order is reported and passed, not a reason to drop the queue.
        trx->PerformParseOrder(dev, "ERR-2");
        QCOMPARE(saves.size(), 2);
        QCOMPARE(saves[1].Status, TOrderStatus::osFailure);
        QCOMPARE(trx->Sent.last(), QString("AT+PWR=20\r\n"));
        // A set order and a management order time out with an event each, so that whoever waits for a
        // restart learns that it got no answer.
        for (int i = 0; i < 5; ++i)
            Tick();
        QCOMPARE(saves.size(), 3);
        QCOMPARE(saves[2].Status, TOrderStatus::osRequestTimedOut);
        dev->Enqueue(z);
        for (int i = 0; i < 6; ++i)
            Tick();
        QCOMPARE(saves.size(), 4);
        QCOMPARE(saves[3].Status, TOrderStatus::osRequestTimedOut);
        QVERIFY(dev->Queue().IsEmpty());
    }

    void queuedStatusDecidesTheFirstTick_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("left");
        QTest::newRow("waiting is resent") << int(TOrderStatus::osWaitResult) << 1 << 2;
        QTest::newRow("success is dropped") << int(TOrderStatus::osSuccess) << 0 << 1;
        QTest::newRow("failure empties") << int(TOrderStatus::osFailure) << 0 << 0;
        QTest::newRow("ERR-2 blocks") << int(TOrderStatus::osERR2) << 0 << 2;
    }

    void queuedStatusDecidesTheFirstTick() {
        QFETCH(int, status);
        QFETCH(int, sent);
        QFETCH(int, left);
        Queue(dev, {"VER", "NID"});
        dev->Queue().Peek()->SetOrderStatus(TOrderStatus(status));
        Tick();
        QCOMPARE(trx->Sent.size(), sent);
        QCOMPARE(dev->Queue().Count(), left);
    }

    void lateReplyAfterTimeoutMatchesNothing() {
        trx->SetQueueParams(1000, 0);
        trx->SendTimer()->stop();
        Queue(dev, {"VER"});
        Tick();
        Tick();
        trx->PerformParseOrder(dev, "+VER:1OK");
        QVERIFY(queries.isEmpty());
        Tick();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osRequestTimedOut);
    }

    void twoDevicesAdvanceInTheSameTick() {
        TDevice* second = trx->Devices()->Add();
        Queue(dev, {"VER"});
        Queue(second, {"NID"});
        QList<TDevice*> targets;
        trx->OnSend = [&](TDevice* d, const QString&) { targets.append(d); };
        Tick();
        QCOMPARE(trx->Sent, (QStringList{"AT+VER\r\n", "AT+NID\r\n"}));
        QCOMPARE(targets, (QList<TDevice*>{dev, second}));
    }

    void handlerMayQueueOrdersFromInsideAnEvent() {
        trx->RegisterOnRcvQuery([this](TDevice* d, TQueryOrder* o) {
            queries.append({d, o->sCmdWord(), o->OrderStatus()});
            if (o->sCmdWord() == "VER") d->Enqueue(d->Orders().AddQuery("CH"));
        });
        trx->OnSend = [this](TDevice* d, const QString& s) {
            if (s == "AT+VER\r\n")
                trx->PerformParseOrder(d, "+VER:V1OK");
            else if (s == "AT+CH\r\n")
                trx->PerformParseOrder(d, "+CH:17OK");
        };
        Queue(dev, {"VER"});
        Tick();
        QCOMPARE(trx->Sent, (QStringList{"AT+VER\r\n", "AT+CH\r\n"}));
        QCOMPARE(queries.size(), 2);
        QCOMPARE(queries[1].Status, TOrderStatus::osSuccess);
        QVERIFY(dev->Queue().IsEmpty());
    }

    void handlerMayClearTheDevicesDuringATick() {
        trx->RegisterOnRcvQuery([this](TDevice*, TQueryOrder*) { trx->Devices()->Clear(); });
        trx->OnSend = [this](TDevice* d, const QString&) { trx->PerformParseOrder(d, "+VER:1OK"); };
        Queue(dev, {"VER", "NID"});
        Tick(); // must not touch the freed device
        QCOMPARE(trx->Devices()->Count(), 0);
        QVERIFY(trx->SendTimer()->isActive());
    }

    void timerDrivesTheQueueWithTheGivenInterval() {
        trx->SetClock({}); // the real clock and timer
        trx->SetQueueParams(5, 1);
        QCOMPARE(trx->SendIntervalMs(), 5u);
        Queue(dev, {"VER"});
        QTRY_COMPARE_WITH_TIMEOUT(queries.size(), 1, 2000);
        QCOMPARE(trx->Sent.size(), 2);
        QCOMPARE(queries[0].Status, TOrderStatus::osRequestTimedOut);
    }

    void sendOrdersToDevSkipsUnexpandedQueries() {
        TOrders list;
        list.AddQuery("VER");
        list.AddSave("CH", "5");
        TQueryOrder* nid = list.AddQuery("NID");
        nid->bExpand = true;
        trx->SendOrdersToDev(dev, &list, 9, 5000);
        QCOMPARE(trx->Sent, (QStringList{"AT+CH=5\r\n", "AT+NID\r\n"}));
        QVERIFY(dev->Queue().IsEmpty());
    }

    void sendingToSelectedDevicesOnly() {
        TDevice* other = trx->Devices()->Add();
        TDevice* third = trx->Devices()->Add();
        third->DbChecked = true;
        QList<TDevice*> targets;
        trx->OnSend = [&](TDevice* d, const QString&) { targets.append(d); };
        trx->SendStrToDevs("AT\r\n");
        QCOMPARE(targets, (QList<TDevice*>{dev, third}));
        trx->SendStrToDev(nullptr, "x");
        trx->SendOrderToDev(other, nullptr);
        QCOMPARE(trx->Sent.size(), 2);
    }

    void rawTextEventComesFirstAndOnlyForKnownDevices() {
        QStringList raw;
        trx->RegisterOnRcvStr([&](TDevice* d, const QString& s) {
            QCOMPARE(d, dev);
            raw.append(s);
            QVERIFY(queries.isEmpty()); // before the order's outcome
        });
        Queue(dev, {"VER"});
        Tick();
        trx->PerformParseOrder(dev, "+VER:1OK");
        trx->PerformParseOrder(nullptr, "+VER:1OK");
        QCOMPARE(raw, QStringList{"+VER:1OK"});
    }

    void searchAnswerAddsADevice() {
        QList<TDevice*> found;
        trx->RegisterOnNewDev([&](TDevice* d) { found.append(d); });
        TSocketBinding binding{"192.168.1.2", "192.168.1.50", 48899, 1234, 0};
        trx->PerformParseSearch("192.168.1.50,D8B04CFA0001,RN52,V1.0.5", binding);
        trx->PerformParseSearch("192.168.1.50,D8B04CFA0001", binding);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->BindPeerPort(), quint16(1234));
        QCOMPARE(trx->Devices()->Count(), 2);
    }

    // Each order is resent one interval after its own last send, whatever the other devices do.
    void devicesKeepTheirOwnTiming() {
        TDevice* second = trx->Devices()->Add();
        Queue(dev, {"VER"});
        Tick(); // t=1000: VER to the first device
        now += 500;
        Queue(second, {"NID"});
        trx->tmrSendTimer(); // t=1500: NID to the second
        QCOMPARE(trx->Sent, (QStringList{"AT+VER\r\n", "AT+NID\r\n"}));
        Tick(499); // t=1999: nothing due
        QCOMPARE(trx->Sent.size(), 2);
        Tick(1); // t=2000: only VER is due
        QCOMPARE(trx->Sent.last(), QString("AT+VER\r\n"));
        QCOMPARE(trx->Sent.size(), 3);
        Tick(499);
        QCOMPARE(trx->Sent.size(), 3);
        Tick(1); // t=2500: NID's turn
        QCOMPARE(trx->Sent.last(), QString("AT+NID\r\n"));
    }

    // A reply moves its own device on at once and leaves the others' waiting orders alone.
    void replyMovesOnlyItsOwnDevice() {
        TDevice* second = trx->Devices()->Add();
        Queue(dev, {"VER", "NID"});
        Queue(second, {"VER"});
        Tick();
        QCOMPARE(trx->Sent.size(), 2);
        now += 300;
        trx->PerformParseOrder(dev, "\r\n+VER:V1\r\n\r\nOK\r\n");
        QCOMPARE(trx->Sent, (QStringList{"AT+VER\r\n", "AT+VER\r\n", "AT+NID\r\n"}));
        QCOMPARE(second->Queue().Peek()->iSendedNum(), 0);
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Dev, dev);
    }

    // However the bytes were cut, a reply is judged once its final line is there; an echo in front of it
    // and empty pieces change nothing.
    void replyInPieces_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("unmatched"); // texts set aside as answering nothing
        QTest::newRow("two halves") << QStringList{"\r\n+VER:V1.0", ".5\r\n\r\nOK\r\n"}
                                    << int(TOrderStatus::osSuccess) << "V1.0.5" << 0;
        QTest::newRow("cut in the final line")
            << QStringList{"\r\n+VER:V2\r\n\r\nO", "K\r\n"} << int(TOrderStatus::osSuccess) << "V2" << 0;
        QTest::newRow("echo alone first") << QStringList{"AT+VER\r\n", "\r\n+VER:V3\r\n", "\r\nOK\r\n"}
                                          << int(TOrderStatus::osSuccess) << "V3" << 0;
        QTest::newRow("bare line ends between")
            << QStringList{"\r\n", "\r\n+VER:V4\r\n\r\nOK\r\n"} << int(TOrderStatus::osSuccess) << "V4" << 0;
        QTest::newRow("error line") << QStringList{"\r\nER", "R-2\r\n"} << int(TOrderStatus::osERR2) << ""
                                    << 0;
        QTest::newRow("one piece without line ends")
            << QStringList{"+VER:V5OK"} << int(TOrderStatus::osSuccess) << "V5" << 0;
        // Junk from the module's address, before or inside the answer: neither an answer nor a failure, and
        // not glued to the answer that follows (shown once per send).
        const QString answer = "\r\n+VER:V6\r\n\r\nOK\r\n";
        QByteArray binary(1024, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 37 + 11) % 256);
        QTest::newRow("7 bytes of binary first")
            << QStringList{QString::fromLatin1("\xAA\x00\x04\x01\x02\x03\x55"), answer}
            << int(TOrderStatus::osSuccess) << "V6" << 1;
        QTest::newRow("9 bytes of text first")
            << QStringList{"garbage!!", answer} << int(TOrderStatus::osSuccess) << "V6" << 1;
        QTest::newRow("1 KiB of binary, twice")
            << QStringList{QString::fromLatin1(binary), QString::fromLatin1(binary), answer}
            << int(TOrderStatus::osSuccess) << "V6" << 1;
        QTest::newRow("binary between the halves")
            << QStringList{"\r\n+VER:V1.0", QString::fromLatin1("\x01\x02junk"), ".7\r\n\r\nOK\r\n"}
            << int(TOrderStatus::osSuccess) << "V1.0.7" << 1;
        QTest::newRow("another word's answer first")
            << QStringList{"\r\n+NID:1\r\n\r\nOK\r\n", answer} << int(TOrderStatus::osSuccess) << "V6" << 1;
        // Text with a final line is an answer, and a wrong one fails as before.
        QTest::newRow("text with a final line")
            << QStringList{"garbage OK"} << int(TOrderStatus::osFailure) << "" << 0;
    }

    void replyInPieces() {
        QFETCH(QStringList, pieces);
        QFETCH(int, status);
        QFETCH(QString, value);
        QFETCH(int, unmatched);
        Queue(dev, {"VER", "NID"});
        Tick();
        for (const QString& piece : pieces) {
            QVERIFY(queries.isEmpty());
            now += 300; // longer than any quiet time between the pieces
            trx->PerformParseOrder(dev, piece);
        }
        QCOMPARE(queries.size(), 1);
        QCOMPARE(int(queries[0].Status), status);
        auto* ver = static_cast<TQueryOrder*>(dev->Orders().Items(0));
        QCOMPARE(ver->Params()->sParamsQueried, value);
        QCOMPARE(trx->Unmatched.size(), unmatched);
        if (status != int(TOrderStatus::osFailure)) QCOMPARE(trx->Sent.last(), QString("AT+NID\r\n"));
    }

    // Junk alone neither fails the order nor ends it: it is sent again and times out as if nothing came,
    // the junk shown once per send.
    void junkAloneLeavesTheOrderToItsTimeout() {
        Queue(dev, {"VER", "NID"});
        for (int send = 1; send <= 4; ++send) {
            Tick();
            trx->PerformParseOrder(dev, QString::fromLatin1("\xAA\x00\x01\x02\x03\x04\x55\x00\x00"));
            trx->PerformParseOrder(dev, "junk");
            QVERIFY(queries.isEmpty());
            QCOMPARE(trx->Unmatched.size(), send);
        }
        Tick();
        Tick();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osRequestTimedOut);
    }

    // A module that keeps talking without a final line does not keep the reply open for ever.
    void endlessPieceIsJudgedAtTheLimit() {
        Queue(dev, {"VER"});
        Tick();
        trx->PerformParseOrder(dev, "+VER:" + QString(TTrx::MaxPendingReply, QLatin1Char('x')));
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osFailure);
    }

    // An answer naming another command word is a late answer to another query, not this one's failure.
    void answerOfAnotherQueryIsNotThisOnes() {
        Queue(dev, {"NID", "CH"});
        Tick();
        trx->PerformParseOrder(dev, "\r\n+VER:V1.0.5\r\n\r\nOK\r\n");
        QVERIFY(queries.isEmpty());
        QCOMPARE(dev->Queue().Peek()->OrderStatus(), TOrderStatus::osWaitResult);
        trx->PerformParseOrder(dev, "\r\n+NID:0001A3F2\r\n\r\nOK\r\n");
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osSuccess);
    }

    // After a resend, the answer to the first send arrives, then the answer to the resend. The second must
    // not be taken for the next order's answer: the next order waits until the resend's answer is due.
    void lateAnswerAfterAResendIsNotCreditedToTheNextOrder() {
        TSaveOrder* ch = dev->Orders().AddSave("CH", "17");
        TSaveOrder* pwr = dev->Orders().AddSave("PWR", "99");
        TSaveOrder* addr = dev->Orders().AddSave("ADDR", "5");
        dev->Enqueue(ch);
        dev->Enqueue(pwr);
        dev->Enqueue(addr);
        Tick(); // t=1000: CH
        Tick(); // t=2000: CH again (the module is slow)
        QCOMPARE(trx->Sent, QStringList(2, "AT+CH=17\r\n"));
        now += 100;
        trx->PerformParseOrder(dev, "\r\nOK\r\n"); // the answer to the first send
        QCOMPARE(saves.size(), 1);
        QCOMPARE(trx->Sent.size(), 2); // PWR waits for the resend's answer
        now += 50;
        trx->PerformParseOrder(dev, "\r\nOK\r\n"); // the answer to the resend: matches nothing
        QCOMPARE(saves.size(), 1);
        // Which send the first answer belonged to is not known, so the resend wait is doubled: the resend's
        // answer is due by then.
        Tick(1849); // t=3999
        QCOMPARE(trx->Sent.size(), 2);
        Tick(1); // t=4000: PWR goes out
        QCOMPARE(trx->Sent.last(), QString("AT+PWR=99\r\n"));
        trx->PerformParseOrder(dev, "\r\nERR-3\r\n");
        QCOMPARE(saves.size(), 2);
        QCOMPARE(saves[1].sCmdWord, QString("PWR"));
        QCOMPARE(saves[1].Status, TOrderStatus::osFailure);
        QVERIFY(dev->Queue().IsEmpty());
    }

    // A module slower than the send interval: every order is resent at first, and its answers then fall
    // behind, each resend's answer taken for the next order's. The resends wait for its answer time
    // instead: every value read, every write judged by its own answer, nothing timed out.
    void slowModuleIsReadAndWrittenCompletely_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("latency");
        QTest::newRow("1000 ms interval, answers after 1200 ms") << 1000 << 1200;
        QTest::newRow("100 ms interval, answers after 120 ms") << 100 << 120;
        QTest::newRow("1000 ms interval, answers after 3000 ms") << 1000 << 3000;
        QTest::newRow("fast, answers after 30 ms") << 1000 << 30;
    }

    void slowModuleIsReadAndWrittenCompletely() {
        QFETCH(int, interval);
        QFETCH(int, latency);
        trx->SetQueueParams(static_cast<std::uint32_t>(interval), TTrx::DefaultReSendNum);
        trx->SendTimer()->stop();
        const QStringList words{"VER", "NID", "WMODE", "CH", "PWR", "ADDR"};
        Queue(dev, words);
        const TSetList sets{{"CH", "17"}, {"PWR", "99"}, {"ADDR", "5"}, {"SPD", "3"}};
        for (const auto& set : sets)
            dev->Enqueue(dev->Orders().AddSave(set.first, set.second));
        dev->Enqueue(dev->Orders().AddManager("Z"));
        const int orders = dev->Queue().Count();
        const QList<qint64> sends = RunModule(latency, ModuleAnswer);
        QVERIFY(dev->Queue().IsEmpty());
        QCOMPARE(queries.size(), words.size());
        for (int i = 0; i < words.size(); ++i) {
            QCOMPARE(queries[i].sCmdWord, words[i]);
            QCOMPARE(queries[i].Status, TOrderStatus::osSuccess);
            QCOMPARE(static_cast<TQueryOrder*>(dev->Orders().Items(i))->Params()->sParamsQueried,
                     words[i].toLower() + "-value");
        }
        QStringList saved;
        for (const TEvent& e : saves)
            saved << e.sCmdWord + " " + OrderStatusName(e.Status);
        QCOMPARE(saved, (QStringList{"CH osSuccess", "PWR osERR2", "ADDR osSuccess", "SPD osSuccess",
                                     "Z osSuccess"}));
        // Only the first order is sent again, before the module's answer time is known.
        QCOMPARE(sends.size(), trx->Sent.size());
        QStringList once = trx->Sent;
        once.removeAll("AT+VER\r\n");
        QCOMPARE(once.size(), orders - 1);
        QCOMPARE(once.removeDuplicates(), 0);
        if (latency < interval) QCOMPARE(trx->Sent.size(), orders);
    }

    // An order left unanswered is sent 1 + resends times all the same, then timed out: one interval apart
    // after fast answers, as always, and longer apart, but within the ceiling, after slow ones.
    void silentOrderAfterAnswers_data() {
        QTest::addColumn<int>("latency");
        QTest::addColumn<int>("minGap");
        QTest::addColumn<int>("maxGap");
        QTest::newRow("after fast answers") << 30 << 1000 << 1000;
        QTest::newRow("after slow answers") << 1200 << 1201 << 4000;
    }

    void silentOrderAfterAnswers() {
        QFETCH(int, latency);
        QFETCH(int, minGap);
        QFETCH(int, maxGap);
        Queue(dev, {"VER", "NID", "WMODE", "CH"});
        const QList<qint64> sends = RunModule(latency, [](const QString& AsText) {
            return AsText.startsWith("AT+CH") ? QString() : ModuleAnswer(AsText);
        });
        QCOMPARE(queries.size(), 4);
        QCOMPARE(queries[3].Status, TOrderStatus::osRequestTimedOut);
        const QList<qint64> silent = sends.mid(sends.size() - 1 - TTrx::DefaultReSendNum);
        QCOMPARE(trx->Sent.mid(trx->Sent.size() - silent.size()), QStringList(silent.size(), "AT+CH\r\n"));
        QCOMPARE(trx->Sent.count("AT+CH\r\n"), silent.size());
        for (int i = 1; i < silent.size(); ++i) {
            const qint64 gap = silent[i] - silent[i - 1];
            QVERIFY2(gap >= minGap && gap <= maxGap, qPrintable(QString::number(gap)));
        }
    }

    // Without a resend there is nothing late to wait for: the next order goes out at once.
    void noWaitAfterAnOrderSentOnce() {
        Queue(dev, {"VER", "NID"});
        Tick();
        trx->PerformParseOrder(dev, "+VER:1OK");
        QCOMPARE(trx->Sent.last(), QString("AT+NID\r\n"));
    }
};

QTEST_GUILESS_MAIN(TstTrx)
#include "tst_trx.moc"
