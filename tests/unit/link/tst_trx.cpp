#include "uTestTrx.h"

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
    QList<TEvent> queries;
    QList<TEvent> saves;

    void Queue(TDevice* ADev, const QStringList& AWords) {
        for (const QString& w : AWords)
            ADev->Enqueue(ADev->Orders().AddQuery(w));
    }

private slots:
    void init() {
        trx = std::make_unique<TTestTrx>();
        trx->SendTimer()->stop(); // the tests drive the ticks themselves unless they say otherwise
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
            trx->tmrSendTimer();
            QCOMPARE(trx->Sent.size(), tick);
        }
        QVERIFY(queries.isEmpty());
        trx->tmrSendTimer(); // fourth tick after the first send: marked, nothing sent
        QCOMPARE(trx->Sent, QStringList(4, "AT+VER\r\n"));
        QCOMPARE(dev->Queue().Peek()->OrderStatus(), TOrderStatus::osRequestTimedOut);
        QVERIFY(queries.isEmpty());
        trx->tmrSendTimer(); // fifth: reported once, the whole queue dropped
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osRequestTimedOut);
        QVERIFY(dev->Queue().IsEmpty());
        QCOMPARE(dev->Orders().Items(1)->OrderStatus(), TOrderStatus::osUnExecuted);
        trx->tmrSendTimer();
        QCOMPARE(trx->Sent.size(), 4);
        QCOMPARE(queries.size(), 1);
    }

    void noResendAllowance() {
        trx->SetQueueParams(1000, 0);
        trx->SendTimer()->stop();
        Queue(dev, {"VER"});
        trx->tmrSendTimer();
        trx->tmrSendTimer();
        QCOMPARE(trx->Sent.size(), 1);
        QCOMPARE(dev->Queue().Peek()->OrderStatus(), TOrderStatus::osRequestTimedOut);
    }

    void replyDuringSendIsMatchedAndNextOrderGoesOutAtOnce() {
        trx->OnSend = [this](TDevice* d, const QString& s) {
            if (s == "AT+VER\r\n")
                trx->PerformParseOrder(d, "AT+VER\r\n\r\n+VER:V1.0.5\r\n\r\nOK\r\n"); // echo and answer
        };
        Queue(dev, {"VER", "NID"});
        trx->tmrSendTimer();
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
            << "+NID:1OK" << int(TOrderStatus::osFailure) << QStringList{"AT+VER\r\n"} << 0;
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
        trx->tmrSendTimer();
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
        trx->tmrSendTimer();
        trx->PerformParseOrder(dev, "OK");
        QCOMPARE(trx->Sent.last(), QString("AT+Z\r\n"));
        // A failed management order is reported and passed, not a reason to drop the queue.
        trx->PerformParseOrder(dev, "ERR-2");
        QCOMPARE(saves.size(), 2);
        QCOMPARE(saves[1].Status, TOrderStatus::osFailure);
        QCOMPARE(trx->Sent.last(), QString("AT+PWR=20\r\n"));
        // A set order times out with an event; a timed-out management order raises none.
        for (int i = 0; i < 5; ++i)
            trx->tmrSendTimer();
        QCOMPARE(saves.size(), 3);
        QCOMPARE(saves[2].Status, TOrderStatus::osRequestTimedOut);
        dev->Enqueue(z);
        for (int i = 0; i < 6; ++i)
            trx->tmrSendTimer();
        QCOMPARE(saves.size(), 3);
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
        trx->tmrSendTimer();
        QCOMPARE(trx->Sent.size(), sent);
        QCOMPARE(dev->Queue().Count(), left);
    }

    void lateReplyAfterTimeoutMatchesNothing() {
        trx->SetQueueParams(1000, 0);
        trx->SendTimer()->stop();
        Queue(dev, {"VER"});
        trx->tmrSendTimer();
        trx->tmrSendTimer();
        trx->PerformParseOrder(dev, "+VER:1OK");
        QVERIFY(queries.isEmpty());
        trx->tmrSendTimer();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].Status, TOrderStatus::osRequestTimedOut);
    }

    void twoDevicesAdvanceInTheSameTick() {
        TDevice* second = trx->Devices()->Add();
        Queue(dev, {"VER"});
        Queue(second, {"NID"});
        QList<TDevice*> targets;
        trx->OnSend = [&](TDevice* d, const QString&) { targets.append(d); };
        trx->tmrSendTimer();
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
        trx->tmrSendTimer();
        QCOMPARE(trx->Sent, (QStringList{"AT+VER\r\n", "AT+CH\r\n"}));
        QCOMPARE(queries.size(), 2);
        QCOMPARE(queries[1].Status, TOrderStatus::osSuccess);
        QVERIFY(dev->Queue().IsEmpty());
    }

    void handlerMayClearTheDevicesDuringATick() {
        trx->RegisterOnRcvQuery([this](TDevice*, TQueryOrder*) { trx->Devices()->Clear(); });
        trx->OnSend = [this](TDevice* d, const QString&) { trx->PerformParseOrder(d, "+VER:1OK"); };
        Queue(dev, {"VER", "NID"});
        trx->tmrSendTimer(); // must not touch the freed device
        QCOMPARE(trx->Devices()->Count(), 0);
        QVERIFY(trx->SendTimer()->isActive());
    }

    void timerDrivesTheQueueWithTheGivenInterval() {
        trx->SetQueueParams(5, 1);
        QCOMPARE(trx->SendTimer()->interval(), 5);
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
        trx->tmrSendTimer();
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
};

QTEST_GUILESS_MAIN(TstTrx)
#include "tst_trx.moc"
