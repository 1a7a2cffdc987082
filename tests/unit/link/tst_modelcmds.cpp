/*
 * Checks which AT commands are read from and written to each module model, and how they reach a
 * device's queue. The list builders are tested as plain functions of model and state. The queue
 * tests first register a model's queries on a TDevice, then call the queueing functions and
 * compare the queued texts. A batch is accepted only while the queue is empty, so the tests clear
 * it before saving again.
 */
#include "link/uModelCmds.h"

#include <QtTest>

namespace {

// Keeps only the command words of the sets, in order, so that a test can compare the sequence
// without the values.
QStringList Words(const TSetList& ASets) {
    QStringList out;
    for (const auto& s : ASets)
        out.append(s.first);
    return out;
}

// Reads the queue without taking anything out, so it can be called again to show that a refused
// batch changed nothing.
QStringList QueuedTexts(TDevice& ADev) {
    QStringList out;
    for (int i = 0; i < ADev.Queue().Count(); ++i)
        out.append(ADev.Queue().At(i)->sToSendText);
    return out;
}

} // namespace

class TstModelCmds : public QObject {
    Q_OBJECT
private slots:
    void queryLists() {
        QCOMPARE(ModelQueryWords(1).size(), 14);
        QCOMPARE(ModelQueryWords(2).size(), 11);
        QCOMPARE(ModelQueryWords(2).mid(0, 4), (QStringList{"VER", "NID", "WMODE", "PMODE"}));
        QCOMPARE(ModelQueryWords(3), (QStringList{"VER", "NID", "AID", "UART", "SPD", "CH", "MCU"}));
        QCOMPARE(ModelQueryWords(4).size(), 6);
        // A tool started without a model reads its own family's general list.
        const QStringList generalB{"VER", "NID", "AID", "UART", "SPD", "CH"};
        // 1 and 7 are not models of this family, and they get the same list as 0 instead of an
        // empty one.
        for (int model : {0, 1, 7})
            QCOMPARE(ModelQueryWords(TProductFamily::pfB, model), generalB);
        QCOMPARE(ModelQueryWords(TProductFamily::pfA, 0).size(), 11);
    }

    // The words are listed in sending order. Every row ends with the same tail; model,
    // master/slave state and power mode decide what comes before it.
    void saveAllA_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("msEnabled");
        QTest::addColumn<bool>("msOn");
        QTest::addColumn<QString>("pmode");
        QTest::addColumn<QStringList>("words");
        const QStringList tail{"UART", "SPD", "CH", "FEC", "PWR", "ADDR"};
        // The switch is on but not enabled, so it has no effect: neither RSNUM nor TMODE and SLOT
        // are sent.
        QTest::newRow("1, FP") << 1 << false << true << "RUN" << QStringList{"WMODE", "PMODE"} + tail;
        QTest::newRow("1, TRANS, on, WU")
            << 1 << true << true << "WU"
            << QStringList{"WMODE", "RSNUM", "TMODE", "SLOT", "PMODE", "WTM"} + tail;
        // Switched off but enabled, RSNUM is still sent, while TMODE and SLOT are left out.
        QTest::newRow("1, TRANS, off")
            << 1 << true << false << "RUN" << QStringList{"WMODE", "RSNUM", "PMODE"} + tail;
        QTest::newRow("2, WU: no WTM") << 2 << true << true << "WU" << QStringList{"WMODE", "PMODE"} + tail;
        QTest::newRow("0") << 0 << true << true << "WU" << QStringList{"WMODE"} + tail;
    }

    void saveAllA() {
        QFETCH(int, model);
        QFETCH(bool, msEnabled);
        QFETCH(bool, msOn);
        QFETCH(QString, pmode);
        QFETCH(QStringList, words);
        TSaveAllAState state;
        // Most words have no value here and are still expected in the list: a missing value does
        // not drop its command.
        state.Values = {{"RSNUM", "3"}, {"CH", "17"}, {"PMODE", pmode}};
        state.bMasterSlaveEnabled = msEnabled;
        state.bMasterSlaveOn = msOn;
        state.sPowerMode = pmode;
        const TSetList sets = BuildSaveAllA(model, state);
        QCOMPARE(Words(sets), words);
        const auto rsnum =
            std::find_if(sets.begin(), sets.end(), [](const auto& s) { return s.first == "RSNUM"; });
        // The stored "3" is used only while the switch is on. Switched off, RSNUM goes out as "0",
        // whatever the state holds.
        if (rsnum != sets.end()) QCOMPARE(rsnum->second, QString(msOn ? "3" : "0"));
    }

    // The two orders differ only in where UART goes: first for sbButton, after AID and NID for
    // sbAction. MCU belongs to model 3 alone, so model 4 ignores the value given for it.
    void saveAllB() {
        const QMap<QString, QString> v{{"MCU", "wake,ascii"}};
        QCOMPARE(Words(BuildSaveAllB(3, TSaveAllBOrder::sbButton, v)),
                 (QStringList{"UART", "AID", "NID", "SPD", "CH", "MCU"}));
        QCOMPARE(Words(BuildSaveAllB(3, TSaveAllBOrder::sbAction, v)),
                 (QStringList{"AID", "NID", "UART", "SPD", "CH", "MCU"}));
        QCOMPARE(Words(BuildSaveAllB(4, TSaveAllBOrder::sbButton, v)),
                 (QStringList{"UART", "AID", "NID", "SPD", "CH"}));
    }

    void savingQueuesTheSetsThenOneRestart() {
        TDevice dev;
        RegisterModelQueries(&dev, 2);
        QVERIFY(QueueSetOrdersAndRestart(&dev, {{"CH", "17"}, {"PWR", "20"}}));
        QCOMPARE(QueuedTexts(dev), (QStringList{"AT+CH=17\r\n", "AT+PWR=20\r\n", "AT+Z\r\n"}));
        // While the batch is still queued, a second save changes nothing.
        QVERIFY(!QueueSetOrdersAndRestart(&dev, {{"CH", "5"}}));
        QCOMPARE(QueuedTexts(dev), (QStringList{"AT+CH=17\r\n", "AT+PWR=20\r\n", "AT+Z\r\n"}));
        // Emptying the queue does not delete the orders themselves; the next save replaces the old
        // sets.
        dev.Queue().Clear();
        QVERIFY(QueueSetOrdersAndRestart(&dev, {{"CH", "5"}}));
        QCOMPARE(QueuedTexts(dev), (QStringList{"AT+CH=5\r\n", "AT+Z\r\n"}));
        QCOMPARE(dev.Orders().Count(), 11 + 1 + 1); // old set orders gone, queries kept, one "Z"
    }

    void readingRefusesABusyQueue() {
        TDevice dev;
        RegisterModelQueries(&dev, 1);
        // A set order is present but must not be queued: the count below stays at model 1's 14
        // queries.
        dev.Orders().AddSave("CH", "1");
        QVERIFY(QueueAllQueries(&dev));
        QCOMPARE(dev.Queue().Count(), 14);
        QVERIFY(!QueueAllQueries(&dev));
        QCOMPARE(dev.Queue().Count(), 14);
    }
};

QTEST_GUILESS_MAIN(TstModelCmds)
#include "tst_modelcmds.moc"
