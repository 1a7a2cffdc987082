// The network link against simulated modules on another host of a private test network (scripts/testnet):
// real broadcasts out of the tool's interface, answers from the modules' addresses and ports.
#include "../common/uCliProcess.h"
#include "../common/uModsimProcess.h"
#include "../common/uRawUdp.h"
#include "../common/uTestNet.h"

#include "infra/uAnsi.h"
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "link/uCfgModeHandshake.h"
#include "link/uModelCmds.h"
#include "link/uUartTrx.h"
#include "link/uUdpTrx.h"
#include "platform/uJobScheduler.h"
#include "platform/uUdpPortOwner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace {

// Log entries with the moment they were written.
class TTimedSink : public TRecordingLogSink {
public:
    // The clock has to run before the first entry arrives, since elapsed() on a QElapsedTimer that
    // was never started gives no usable value.
    TTimedSink() { FClock.start(); }
    void AppendEntry(const TLogEntry& AEntry) override {
        // One time is stored for each entry, in the same order, so FTimes[i] belongs to
        // Entries()[i]. SentAt() relies on this shared index; an entry recorded without its time
        // would shift every later one.
        TRecordingLogSink::AppendEntry(AEntry);
        FTimes.append(FClock.elapsed());
    }
    QList<TLogEntry> OfKind(TeLineType AKind) const {
        QList<TLogEntry> out;
        for (const TLogEntry& e : Entries())
            if (e.LineType == AKind) out.append(e);
        return out;
    }
    // When each datagram with this text was sent, in ms since the sink was made.
    QList<qint64> SentAt(const QString& AsText) const {
        // The text is compared whole, line ending included: "AT+AID\r\n" matches, "AT+AID" does
        // not. Each send gives one element, so the size counts the sends and the difference of two
        // neighbours is the gap between them.
        QList<qint64> out;
        for (int i = 0; i < Entries().size(); ++i)
            if (Entries()[i].LineType == TeLineType::ltTx && Entries()[i].sMsg == AsText)
                out.append(FTimes[i]);
        return out;
    }

private:
    QElapsedTimer FClock;
    QList<qint64> FTimes;
};

QJsonObject ReadJson(const QString& AsPath) {
    QFile f(AsPath);
    // A file that cannot be read, or that holds no JSON object, comes back as an empty object; its
    // keys then read as 0 or as an empty string.
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

using TValues = QMap<QString, QString>;

// What a fresh simulated module answers, by command word. Model 1 has 11 values of its own plus
// the 3 shared ones, 14 in all, which is where the 14 in the tests below comes from. Any other
// number gets the second set, 4 + 3 = 7 values.
TValues FactoryValues(int AiModel) {
    const TValues uart{{"UART", "115200,8,1,NONE,NFC"}, {"SPD", "10"}, {"CH", "65"}};
    if (AiModel == 1) {
        TValues v{{"VER", "V1.0.5"}, {"NID", "0001A3F2"}, {"WMODE", "TRANS"}, {"RSNUM", "0"},
                  {"TMODE", "0"},    {"SLOT", "1000"},    {"PMODE", "RUN"},   {"WTM", "2000"},
                  {"ADDR", "0"},     {"FEC", "ON"},       {"PWR", "20"}};
        // Merges the shared values in. For a word present in both maps the inserted one would win,
        // but the two sets have no word in common.
        v.insert(uart);
        return v;
    }
    TValues v{{"VER", "V2.1.3"}, {"NID", "0003C1D5"}, {"AID", "00000001"}, {"MCU", "55AA,hex"}};
    v.insert(uart);
    return v;
}

} // namespace

// Most link tests take the same path: start a simulator, Make() a new link, Search() until the
// modules are in found, queue orders on a device, RunQueue(), then compare outcomes, the log in
// sink and the simulator's own records. The members are shared by all tests of the one test
// object, so Make() has to come before anything that uses them.
class TstUdpModsim : public QObject {
    Q_OBJECT

    std::shared_ptr<TTimedSink> sink;
    std::unique_ptr<TUdpTrx> trx;
    // Plain pointers as the link reported them, in the order of arrival. Treat them as valid only
    // as long as trx is the link they came from.
    QList<TDevice*> found;
    // Command word and status of each query or save the link reported, in the order reported. The
    // device is not kept, so with several modules the entries are mixed and only their number and
    // statuses can be checked.
    QList<QPair<QString, TOrderStatus>> outcomes;

    // Builds a fresh link with its log and callbacks. AiTickMs is the send interval in ms; tests
    // that wait for resends pass a short one, such as 100 or 200.
    void Make(int AiModel, int AiTickMs = 1000) {
        sink = std::make_shared<TTimedSink>();
        trx = std::make_unique<TUdpTrx>();
        trx->CreatLogCtrl(sink);
        trx->SetDevModel(AiModel);
        trx->SetQueueParams(static_cast<std::uint32_t>(AiTickMs), TTrx::DefaultReSendNum);
        // cleanup() drops the link but not these lists, so they still hold the previous test's
        // entries. Left in, old pointers would count towards the number Search() waits for.
        found.clear();
        outcomes.clear();
        trx->RegisterOnNewDev([this](TDevice* ADev) { found.append(ADev); });
        trx->RegisterOnRcvQuery([this](TDevice*, TQueryOrder* o) {
            outcomes.append({o->sCmdWord(), o->OrderStatus()});
        });
        trx->RegisterOnRcvSave([this](TDevice*, TOrder* o) {
            outcomes.append({o->sCmdWord(), o->OrderStatus()});
        });
    }

    // A search, and the answers of AiExpected modules.
    void Search(int AiExpected) {
        trx->Search();
        // The wait ends as soon as the number is reached, so a surplus device that turns up later
        // is not noticed here. Tests that care wait a little longer and check Devices()->Count().
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), AiExpected, 5000);
    }

    // One direct call gets the sending going; the rest happens in the event loop that the QTRY
    // macro keeps running. An empty queue says nothing about success, so callers look at outcomes
    // or at the values read.
    void RunQueue(TDevice* ADev, int AiTimeoutMs = 15000) {
        trx->tmrSendTimer();
        QTRY_VERIFY_WITH_TIMEOUT(ADev->Queue().IsEmpty(), AiTimeoutMs);
    }

    // The datagrams module AiModule sends back for AData, sent from ASocket: as soon as AiExpected have come
    // (in 2 s at most); with none expected, what comes within 300 ms.
    static QList<QByteArray> Exchange(QUdpSocket& ASocket, int AiModule, const QByteArray& AData,
                                      int AiExpected = 1) {
        // Goes around the link under test: the datagram leaves from a plain socket, and the
        // answers come back to whatever port that socket is bound to.
        ASocket.writeDatagram(AData, QHostAddress(TestNet::ModuleIp(AiModule)), 48899);
        QList<QByteArray> got;
        // Serves as the wait's condition and also collects the data. With AiExpected 0 it always
        // returns false, so the wait lasts the full 300 ms and anything that arrives in that time
        // is caught.
        const auto take = [&] {
            while (ASocket.hasPendingDatagrams())
                got.append(ASocket.receiveDatagram().data());
            return AiExpected > 0 && got.size() >= AiExpected;
        };
        // After a time-out one more look picks up what came since the last check. After a success
        // nothing more is read: a surplus answer stays in the socket and would appear in the next
        // Exchange() on it.
        if (!QTest::qWaitFor(take, AiExpected > 0 ? 2000 : 300)) take();
        return got;
    }

    // Queries every parameter of the device and returns the values by command word. A query that
    // did not succeed is left out, so comparing the result with a full set of values also proves
    // that each query was answered.
    TValues ReadAll(TDevice* ADev) {
        outcomes.clear();
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // value; the lambda gives it a void function to return from.
        [&] { QVERIFY(QueueAllQueries(ADev)); }();
        RunQueue(ADev);
        TValues values;
        for (int i = 0; i < ADev->Orders().Count(); ++i) {
            TOrder* o = ADev->Orders().Items(i);
            // The device's order list can also hold saves, so the class is checked before the
            // queried value is used. Where a word occurs more than once, insert() lets the later
            // order in the list replace the earlier one.
            if (o->OrderClass() == TOrderClass::ocQuery && o->OrderStatus() == TOrderStatus::osSuccess)
                values.insert(o->sCmdWord(), o->Params()->sParamsQueried);
        }
        return values;
    }

private slots:
    // A QSKIP in initTestCase() makes Qt Test skip every test function of the class, so none of
    // them has to check for the network itself.
    void initTestCase() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
    }

    // Runs after each test function and each data row, also after a failed one. The link goes
    // first, so that it cannot add a job once the scheduler is emptied; a job left behind could
    // fire during the next test.
    void cleanup() {
        trx.reset();
        TJobScheduler::Default()->ClearAll();
    }

    void searchFindsEachModuleOnceByAddressAndPort() {
        // With --same-addr both modules answer from one address, and only the port differs: 48899
        // for the first, 48900 for the second.
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--same-addr", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        Make(1);
        Search(2);
        QCOMPARE(found[0]->DsIp, TestNet::ModuleIp());
        QCOMPARE(found[0]->DsMac, sim.Mac(0));
        QCOMPARE(found[0]->DsName, QString("RN3X-A"));
        QCOMPARE(found[0]->DsVer, QString("V1.0.5"));
        QCOMPARE(found[0]->BindIP(), TestNet::ToolIp());
        QCOMPARE(found[0]->BindPeerIP(), TestNet::ModuleIp());
        // Another port of the same address is another device.
        QCOMPARE(found[1]->BindPeerIP(), TestNet::ModuleIp());
        QCOMPARE(found[0]->BindPeerPort(), 48899);
        QCOMPARE(found[1]->BindPeerPort(), 48900);
        QCOMPARE(sink->SentAt(DefaultSearchWord).size(), 1); // one interface, one broadcast

        trx->Search(); // the same answers again: known peers, nothing new
        // Two modules have answered two searches, which makes 4 received entries. The extra 100 ms
        // below gives a wrongly created third device time to show.
        QTRY_COMPARE(sink->OfKind(TeLineType::ltRxOk).size(), 4);
        QTest::qWait(100);
        QCOMPARE(trx->Devices()->Count(), 2);

        // An answer without commas from an unknown peer creates nothing, but it is logged.
        QUdpSocket stranger;
        // Port 0 lets the system pick a free port, so this sender is a peer the link has not seen
        // before.
        QVERIFY(stranger.bind(QHostAddress(TestNet::ToolIp()), 0));
        stranger.writeDatagram("no commas here", QHostAddress(TestNet::ToolIp()), 48899);
        // Earlier entries are already in the log, so last() is never called on an empty list; the
        // check repeats until the stranger's text is the newest one.
        QTRY_COMPARE(sink->OfKind(TeLineType::ltRxOk).last().sMsg, QString("no commas here"));
        QCOMPARE(trx->Devices()->Count(), 2);
        QCOMPARE(found.size(), 2);
    }

    // A module reporting its status every 50 ms: each report reaches the status event with its code and value
    // (bytes above 0x7F intact, an unknown code too), and a read running meanwhile ends with every query
    // answered.
    void statusReportsArriveBesideReplies() {
        // The 30 ms delay holds each answer back while a report comes every 50 ms, so reports land
        // between a query and its answer.
        TModsimUdp sim(
            {"--model", "1", "--addr", TestNet::ModuleIp(), "--status-every", "50", "--latency", "30"}, 1);
        QVERIFY(sim.Ok());
        Make(1);
        QList<QPair<int, quint32>> reports;
        // Registered before the search, so that no report is missed from the moment the device is
        // known.
        trx->RegisterOnCanStatus([&](TDevice*, std::uint8_t ACmd, std::uint32_t AValue) {
            reports.append({ACmd, AValue});
        });
        Search(1);
        const TValues values = ReadAll(found[0]);
        QCOMPARE(values, FactoryValues(1));
        for (const auto& outcome : outcomes)
            QCOMPARE(outcome.second, TOrderStatus::osSuccess);
        // The read may be over before nine reports have come. At one in 50 ms they take about 450
        // ms, so 5 s leaves ample room on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 9, 5000);
        // Every byte of this value is above 0x7F, so a byte widened with its sign, or passed
        // through a text conversion, would change it.
        QVERIFY(reports.contains(qMakePair(0x0B, quint32(0x81828384))));
        QVERIFY(reports.contains(qMakePair(0x05, quint32(0xDEADBEEF))));
        QVERIFY(reports.contains(qMakePair(0x10, quint32(2))));
    }

    void readAllAndSaveAll_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<TSetList>("sets");
        TSaveAllAState a;
        // Each value differs from the one in FactoryValues(1), so a save without effect shows up
        // in the second read; CH goes from 65 to 17, for example. VER and NID are not in the list
        // and must come back unchanged.
        a.Values = {{"WMODE", "FP"},
                    {"RSNUM", "3"},
                    {"TMODE", "1"},
                    {"SLOT", "2000"},
                    {"PMODE", "WU"},
                    {"WTM", "3000"},
                    {"UART", "9600,8,1,EVEN,NFC"},
                    {"SPD", "5"},
                    {"CH", "17"},
                    {"FEC", "OFF"},
                    {"PWR", "11"},
                    {"ADDR", "1234"}};
        a.bMasterSlaveEnabled = true;
        a.bMasterSlaveOn = true;
        // The power mode is held twice, here and as PMODE in the values above; keep the two alike.
        a.sPowerMode = "WU";
        QTest::newRow("RN3X-A") << 1 << BuildSaveAllA(1, a);
        // Again each value differs from the factory one; only VER is left alone.
        const QMap<QString, QString> b{{"UART", "19200,8,2,ODD,485"},
                                       {"AID", "0000ABCD"},
                                       {"NID", "12345678"},
                                       {"SPD", "3"},
                                       {"CH", "100"},
                                       {"MCU", "hello,ascii"}};
        QTest::newRow("RN34-B") << 3 << BuildSaveAllB(3, TSaveAllBOrder::sbButton, b);
    }

    void readAllAndSaveAll() {
        QFETCH(int, model);
        QFETCH(TSetList, sets);
        // Declared before the simulator and therefore destroyed after it: the directory has to
        // outlast the process that writes its state there.
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        TModsimUdp sim({"--model", QString::number(model), "--addr", TestNet::ModuleIp(), "--state", state});
        QVERIFY(sim.Ok());
        Make(model);
        Search(1);
        TDevice* dev = found[0];
        QCOMPARE(ReadAll(dev), FactoryValues(model));
        // One outcome for each query word, so no query was reported twice and none was left out.
        QCOMPARE(outcomes.size(), int(ModelQueryWords(model).size()));

        outcomes.clear();
        QueueSetOrdersAndRestart(dev, sets);
        RunQueue(dev);
        // The one extra outcome is the restart that is queued along with the saves.
        QCOMPARE(outcomes.size(), sets.size() + 1);
        for (const auto& [word, status] : outcomes)
            QVERIFY2(status == TOrderStatus::osSuccess, qPrintable(word + " " + OrderStatusName(status)));
        // Starts from the factory values and lays the saved ones over them, so the second read
        // also proves that parameters nobody saved kept their value.
        TValues expected = FactoryValues(model);
        for (const auto& [word, value] : sets)
            expected.insert(word, value);
        QCOMPARE(ReadAll(dev), expected);
        // The module's own state file is checked as well, which does not depend on how the link
        // parses answers.
        const QJsonObject stored = ReadJson(state)["params"].toObject();
        for (const auto& [word, value] : sets)
            QCOMPARE(stored[word].toString(), value);
    }

    // Junk from the module's own address and port while a read runs (a 7-byte and a 9-byte packet, text
    // without a final line, 1 KiB of binary): no query fails or is dropped, nothing is glued to an answer,
    // and the junk is logged as unmatched.
    void junkFromTheModuleNeverEndsARead() {
        // An answer takes 40 ms and junk goes out every 15 ms, so two or three junk packets fall
        // between a query and its answer.
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--latency", "40"});
        QVERIFY(sim.Ok());
        // The sender works from the module's host and names the source address and port itself, so
        // its packets look like the module's own while the simulator keeps using port 48899.
        TRawUdp module(TestNet::HostPids().value(0));
        QVERIFY2(module.Ok(), qPrintable(module.Error()));
        Make(1, 200);
        Search(1);
        // Since 151 is odd, 256 steps in a row give 256 different bytes (7, 158, 53, ...). The
        // 1024 bytes thus hold every byte value four times, zero, CR and LF among them.
        QByteArray binary(1024, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 151 + 7) % 256);
        const QList<QByteArray> junk{QByteArray::fromHex("AA000401020355"),
                                     QByteArray::fromHex("AA00040000000155FF"), "garbage!!", binary};
        int sent = 0;
        // Declared after the sender, the junk list and the counter that its handler uses, so it is
        // destroyed, and stops firing, before they are gone.
        QTimer spray;
        connect(&spray, &QTimer::timeout, [&] {
            QVERIFY(module.Send(TestNet::ModuleIp(), 48899, TestNet::ToolIp(), 48899,
                                junk[sent++ % junk.size()]));
        });
        // Starts after the search, so the junk meets the read and not the discovery.
        spray.start(15);
        const TValues values = ReadAll(found[0]);
        spray.stop();
        QCOMPARE(values, FactoryValues(1));
        QCOMPARE(outcomes.size(), 14);
        for (const auto& [word, status] : outcomes)
            QVERIFY2(status == TOrderStatus::osSuccess, qPrintable(word + " " + OrderStatusName(status)));
        int unmatched = 0;
        for (const TLogEntry& e : sink->OfKind(TeLineType::ltHint))
            if (e.sMsg.startsWith("Unmatched, ignored:") && e.sMsg.contains(TestNet::ModuleIp() + ":48899"))
                ++unmatched;
        // At least 20 junk packets go out, yet no more than 14 hints are accepted, the number of
        // queries in the read: a stream of junk must not fill the log with a line for each packet.
        QVERIFY2(unmatched >= 1 && unmatched <= 14, qPrintable(QString::number(unmatched)));
        // Fourteen answers held back 40 ms each take at least 560 ms one after another, which is
        // about 37 timer ticks of 15 ms; 20 is a cautious lower limit.
        QVERIFY2(sent >= 20, qPrintable(QString::number(sent))); // junk all along the read
    }

    // Two local networks with a module at the same factory address on each: two devices, told apart by
    // the local address they answered on; each query goes out of its own network and each answer reaches
    // its own device (the modules report different versions).
    void twoNetworksOneFactoryAddress() {
        const QStringList hosts = TestNet::HostPids();
        if (hosts.size() < 2) QSKIP("needs two networks: scripts/testnet --networks 2 -- tst_udp_modsim");
        QTemporaryDir dir;
        const QString ip = TestNet::ModuleIp();
        // Address and port are the same on both networks, so the MAC tells the test which module
        // it has, and the version tells which one answered. The last argument places each
        // simulator on its own network's host.
        TModsimUdp a({"--model", "1", "--addr", ip, "--mac", "02000A09000A", "--version", "V1.0.5", "--stats",
                      dir.filePath("a.json")},
                     1, hosts[0]);
        TModsimUdp b({"--model", "1", "--addr", ip, "--mac", "02000A0900BB", "--version", "V1.0.3", "--stats",
                      dir.filePath("b.json")},
                     1, hosts[1]);
        QVERIFY(a.Ok() && b.Ok());
        Make(1, 200);
        Search(2);
        // Time for a wrongly created third device to appear before the count.
        QTest::qWait(200);
        QCOMPARE(trx->Devices()->Count(), 2);
        // Which network answers first is not fixed, so the devices are looked up by MAC and not by
        // their place in found.
        QMap<QString, TDevice*> byMac;
        for (TDevice* dev : found) {
            QCOMPARE(dev->BindPeerIP(), ip);
            QCOMPARE(dev->BindPeerPort(), 48899);
            byMac.insert(dev->DsMac, dev);
        }
        QCOMPARE(byMac.keys(), (QList<QString>{"02000A09000A", "02000A0900BB"}));
        QCOMPARE(byMac["02000A09000A"]->BindIP(), TestNet::ToolIps()[0]);
        QCOMPARE(byMac["02000A0900BB"]->BindIP(), TestNet::ToolIps()[1]);

        for (TDevice* dev : found)
            QVERIFY(QueueAllQueries(dev));
        // Both queues are filled before this one call, so the two reads run side by side.
        trx->tmrSendTimer();
        for (TDevice* dev : found)
            QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().IsEmpty(), 15000);
        QCOMPARE(outcomes.size(), 28);
        for (const auto& [word, status] : outcomes)
            QVERIFY2(status == TOrderStatus::osSuccess, qPrintable(word + " " + OrderStatusName(status)));
        // Takes the first order of the device to be its VER query. The cast is unchecked and holds
        // only while a query stands first in the list.
        const auto version = [](TDevice* ADev) {
            return static_cast<TQueryOrder*>(ADev->Orders().Items(0))->Params()->sParamsQueried;
        };
        QCOMPARE(version(byMac["02000A09000A"]), QString("V1.0.5"));
        QCOMPARE(version(byMac["02000A0900BB"]), QString("V1.0.3"));

        // Each module heard each query once: nothing went out of the wrong network.
        QVERIFY(a.Stop() && b.Stop());
        // Each count must be exactly 1. A query of the first device sent out of the wrong network
        // would give 0 in one file and 2 in the other.
        for (const QString& stats : {dir.filePath("a.json"), dir.filePath("b.json")}) {
            const QJsonObject commands =
                ReadJson(stats)["modules"].toArray()[0].toObject()["commands"].toObject();
            for (const QString& word : ModelQueryWords(1))
                QVERIFY2(commands[word].toInt() == 1, qPrintable(stats + " " + word));
        }
    }

    // An answer the module never sends: the order goes out again one send interval after it went out, not
    // earlier, and the read carries on.
    void droppedAnswerIsResentAfterOneInterval() {
        // The third command the module receives gets no answer. Its resend is the fourth and is
        // answered, so AT+AID must appear in the log exactly twice.
        TModsimUdp sim({"--model", "4", "--addr", TestNet::ModuleIp(), "--drop-every", "3"});
        QVERIFY(sim.Ok());
        const int tickMs = 200;
        Make(4, tickMs);
        Search(1);
        const TValues values = ReadAll(found[0]);
        // All 6 values are there although answers were lost: a resend that is answered counts as a
        // success.
        QCOMPARE(values.size(), 6);
        const QList<qint64> sent = sink->SentAt("AT+AID\r\n"); // the third command of the read
        QCOMPARE(sent.size(), 2);
        QVERIFY2(sent[1] - sent[0] >= tickMs, qPrintable(QString::number(sent[1] - sent[0])));
        // With a 200 ms interval the gap has to be at least 200 ms and under 600 ms; the room
        // above one interval allows for timers that fire late on a busy machine.
        QVERIFY2(sent[1] - sent[0] < 3 * tickMs, qPrintable(QString::number(sent[1] - sent[0])));
    }

    void heldPortIsNamedAndNothingIsSent_data() {
        QTest::addColumn<QStringList>("socat");
        QTest::addColumn<bool>("ipv4");
        QTest::newRow("on the tool's address")
            << QStringList{"-u", "UDP4-RECV:48899,bind=" + TestNet::ToolIp(), "/dev/null"} << true;
        // On Linux a socket on [::] takes the IPv4 port too unless it is set to IPv6 only, so this
        // row also blocks the tool, and the holder is then reported under the address "::".
        QTest::newRow("on [::] only") << QStringList{"-u", "UDP6-RECV:48899", "/dev/null"} << false;
    }

    void heldPortIsNamedAndNothingIsSent() {
        QFETCH(QStringList, socat);
        QFETCH(bool, ipv4);
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--stats", stats});
        QVERIFY(sim.Ok());
        QProcess holder;
        holder.start("socat", socat);
        QVERIFY(holder.waitForStarted());
        // waitForStarted() only says that the process runs. The port is taken a little later, and
        // a search before that moment could still get it.
        QTRY_VERIFY(GetUdpPortOwner(48899, {TestNet::ToolIp()}).bHeld);
        QCOMPARE(GetUdpPortOwner(48899, {TestNet::ToolIp()}).sLocalIp,
                 ipv4 ? TestNet::ToolIp() : QStringLiteral("::"));

        Make(1);
        trx->Search();
        QVERIFY(!trx->GetIsActive());
        const QList<TLogEntry> warnings = sink->OfKind(TeLineType::ltWarn);
        QCOMPARE(warnings.size(), 1);
        // Only the beginning is compared, so text after the path is free to change. The path is
        // fixed, so the test needs the socat in /usr/bin.
        QVERIFY2(
            warnings[0].sMsg.startsWith(QStringLiteral("Port is occupied\r\nPort: 48899\r\nProcess ID: %1\r\n"
                                                       "Path: /usr/bin/socat")
                                            .arg(holder.processId())),
            qPrintable(warnings[0].sMsg));
        QVERIFY(sink->OfKind(TeLineType::ltTx).isEmpty());

        // The holder is still running here, so the command-line tool meets the same occupied port:
        // exit status 2, the message on stderr and nothing on stdout.
        const TCliRun cli = RunCli({"search"});
        QCOMPARE(cli.iExit, 2);
        QVERIFY2(cli.Err.contains("Port is occupied"), cli.Err.constData());
        QVERIFY(cli.Out.isEmpty());

        holder.kill();
        holder.waitForFinished();
        QVERIFY(sim.Stop());
        // The module's side of the proof: neither the link nor the command-line tool got a search
        // out.
        QCOMPARE(ReadJson(stats)["modules"].toArray()[0].toObject()["searches"].toInt(), 0);
    }

    // The same text leaves the same way on the serial line and on the network: the module's own record of
    // what it received is identical.
    void nonAsciiValueArrivesAsOnTheSerialLine() {
        const QString value = QString::fromUtf8("Grüße,ascii");
        // Cuts off whatever stands before rx, so that the two simulators' lines can be compared.
        // Empty until the line has been printed, which is what the waits below test for.
        const auto rxLine = [](const QByteArray& AVerbose) {
            for (const QByteArray& line : AVerbose.split('\n'))
                if (line.contains("rx \"AT+MCU=")) return line.mid(line.indexOf("rx \""));
            return QByteArray();
        };

        TModsimProcess serialSim({"--model", "3", "--verbose"});
        QVERIFY(serialSim.Ok());
        TUartTrx uart;
        TrOpenCom line;
        line.sComName = serialSim.Port().toLocal8Bit();
        uart.SetTrxParam(line);
        QVERIFY(uart.SetIsActive(true));
        TCfgModeHandshake handshake;
        // Stays empty until the handshake reports, which keeps "not finished yet" apart from
        // "finished and failed".
        std::optional<bool> entered;
        handshake.RegisterOnDone([&](bool AbOk) { entered = AbOk; });
        handshake.Start(&uart, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(entered.has_value(), 5000);
        QVERIFY2(*entered, serialSim.Stderr().constData());
        // Encoded as a save order would be, but sent without the queue: on this side only the text
        // the module receives matters.
        uart.SendStrToDev(uart.GetCurrentDev(), TSaveOrder::EncodeToSend("MCU", value));
        QTRY_VERIFY(!rxLine(serialSim.Stderr()).isEmpty());

        TModsimUdp sim({"--model", "3", "--addr", TestNet::ModuleIp(), "--verbose"});
        QVERIFY(sim.Ok());
        Make(3);
        Search(1);
        TDevice* dev = found[0];
        dev->Enqueue(dev->Orders().AddSave("MCU", value));
        RunQueue(dev);
        QTRY_VERIFY(!rxLine(sim.Stderr()).isEmpty());
        QCOMPARE(rxLine(sim.Stderr()), rxLine(serialSim.Stderr()));
        // In UTF-8 ü is C3 BC and ß is C3 9F. Without this check, two lines spoiled in the same
        // way would still compare equal.
        QVERIFY(rxLine(sim.Stderr()).contains("Gr\\xc3\\xbc\\xc3\\x9fe"));
        // The module refuses what it cannot store; that is reported, not taken for a success.
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0].second, TOrderStatus::osFailure);
    }

    // Modules that lose answers now and then, read all at once: each lost answer brings one resend to its
    // own module and nothing to the others; every other query reaches its module exactly once.
    void resendsOfOneModuleLeaveTheOthersAlone() {
        const int modules = 3;
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        TModsimUdp sim({"--model", "1", "--fleet", QString::number(modules), "--addr", TestNet::ModuleIp(),
                        "--drop-every", "5", "--stats", stats},
                       modules);
        QVERIFY(sim.Ok());
        const int tickMs = 100;
        Make(1, tickMs);
        Search(modules);
        for (TDevice* dev : found)
            QVERIFY(QueueAllQueries(dev));
        trx->tmrSendTimer();
        for (TDevice* dev : found)
            QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().IsEmpty(), 10000);
        QCOMPARE(outcomes.size(), modules * 14);
        for (const auto& [word, status] : outcomes)
            QVERIFY2(status == TOrderStatus::osSuccess, qPrintable(word + " " + OrderStatusName(status)));
        QVERIFY(sim.Stop());
        // Every fifth command a module receives goes unanswered and is sent once more; the rest once.
        QMap<QString, int> expected;
        // Replays what one module receives, given that queries go out in the order of
        // ModelQueryWords(). The fifth query is command 5, lost, and comes again as 6; the ninth
        // is 10 and 11, the thirteenth 15 and 16. Those three words are expected twice and the
        // others once, 17 commands for 14 queries.
        int received = 0;
        for (const QString& word : ModelQueryWords(1)) {
            do
                ++expected[word];
            while (++received % 5 == 0);
        }
        const QJsonArray list = ReadJson(stats)["modules"].toArray();
        QCOMPARE(list.size(), modules);
        for (const QJsonValue& m : list) {
            const QJsonObject commands = m.toObject()["commands"].toObject();
            for (const QString& word : ModelQueryWords(1))
                QVERIFY2(commands[word].toInt() == expected[word],
                         qPrintable(word + ": " + QString::number(commands[word].toInt())));
        }
    }

    // An outage on the second module of three, after its first command: the next two lines it receives get
    // nothing back, not even their echo, and do not take effect, also where the outage ends inside a
    // datagram; then it answers again. The others answer everything, and a search does not count.
    void outageHitsOnlyTheNamedModule() {
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        // The fleet counts its MACs up from 02000A0900A0, so the fault address, written here with
        // colons and in lower case, means the second module. In --outage 1:2 the 1 is the commands
        // answered first and the 2 the lines then lost.
        TModsimUdp sim({"--model", "1", "--fleet", "3", "--addr", TestNet::ModuleIp(), "--mac",
                        "02000A0900A0", "--fault-mac", "02:00:0a:09:00:a1", "--outage", "1:2", "--echo",
                        "--verbose", "--stats", stats},
                       3);
        QVERIFY(sim.Ok());
        QUdpSocket tool;
        QVERIFY(tool.bind(QHostAddress(TestNet::ToolIp()), 0));
        // With --echo the answer begins with the command itself, followed by the value and OK in
        // the same datagram.
        const auto ch = [](const char* AValue) {
            return QList<QByteArray>{QByteArray("AT+CH\r\n\r\n+CH:") + AValue + "\r\n\r\nOK\r\n"};
        };
        const QList<QByteArray> set{"AT+CH=21\r\n\r\nOK\r\n"};

        // This search comes before the first command on purpose: if it counted as one, the outage
        // would already swallow the query that follows. value(0) gives an empty text when no
        // answer came.
        QVERIFY(
            Exchange(tool, 1, DefaultSearchWord.toUtf8()).value(0).startsWith(TestNet::ModuleIp(1).toUtf8()));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Exchange(tool, i, "AT+CH\r\n"), ch("65"));
        QCOMPARE(Exchange(tool, 1, "AT+CH=21\r\n", 0), QList<QByteArray>{});
        QCOMPARE(Exchange(tool, 0, "AT+CH=21\r\n"), set);
        QCOMPARE(Exchange(tool, 2, "AT+CH=21\r\n"), set);
        // The second lost line and a query in one datagram: the query's answer comes alone.
        QCOMPARE(Exchange(tool, 1, "AT+CH=22\r\nAT+CH\r\n"), ch("65"));
        // Still 65, so neither the 21 nor the 22 sent during the outage was stored.
        QCOMPARE(Exchange(tool, 1, "AT+CH\r\n"), ch("65"));
        QCOMPARE(Exchange(tool, 0, "AT+CH\r\n"), ch("21"));
        QCOMPARE(Exchange(tool, 2, "AT+CH\r\n"), ch("21"));

        QVERIFY(sim.Stop());
        const QByteArray err = sim.Stderr();
        QVERIFY2(err.contains("02000A0900A1 outage: AT+CH=21 lost (1 of 2)\n"), err.constData());
        QVERIFY2(err.contains("02000A0900A1 outage: AT+CH=22 lost (2 of 2)\n"), err.constData());
        QCOMPARE(err.count("outage:"), 2);
        // The lost lines were received: they count.
        const QJsonArray list = ReadJson(stats)["modules"].toArray();
        QCOMPARE(list.size(), 3);
        // Traced from the exchanges above: the second module got AT+CH three times, once of them
        // behind the lost 22, and AT+CH= twice. The other two got two queries and one set each.
        // Whole objects are compared, so any other command would fail the check.
        const QList<QJsonObject> expected{QJsonObject{{"CH", 2}, {"CH=", 1}},
                                          QJsonObject{{"CH", 3}, {"CH=", 2}},
                                          QJsonObject{{"CH", 2}, {"CH=", 1}}};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list[i].toObject()["commands"].toObject(), expected[i]);
        QCOMPARE(list[1].toObject()["searches"].toInt(), 1);
    }

    // --upgrade-fault on one module of two: the named module ignores its upgrade-mode packet, the other
    // enters upgrade mode.
    void upgradeFaultHitsOnlyTheNamedModule() {
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp(), "--mac",
                        "02000A0900B0", "--upgrade-fault", "silent", "--fault-mac", "02000a0900b1",
                        "--verbose"},
                       2);
        QVERIFY(sim.Ok());
        QUdpSocket tool;
        QVERIFY(tool.bind(QHostAddress(TestNet::ToolIp()), 0));
        // The faulty module gets its packet first. Each packet is six bytes AA and the module's
        // MAC four times, 6 + 4 * 6 = 30 bytes, sent to port 9.
        for (int i : {1, 0}) {
            const QByteArray mac = QByteArray::fromHex(sim.Mac(i).toLatin1());
            tool.writeDatagram(QByteArray(6, char(0xAA)) + mac + mac + mac + mac,
                               QHostAddress(TestNet::ModuleIp(i)), 9);
        }
        QTRY_VERIFY2(sim.Stderr().contains("02000A0900B0 upgrade: upgrade mode;") &&
                         sim.Stderr().contains(
                             "02000A0900B1 upgrade: upgrade-mode packet ignored (--upgrade-fault silent)"),
                     sim.Stderr().constData());
        // Checked after both messages have come, so the faulty module has already dealt with its
        // packet by then.
        QVERIFY(!sim.Stderr().contains("02000A0900B1 upgrade: upgrade mode;"));
    }

    // 200 modules selected and read at once through the command-line tool: every parameter of every module,
    // and each query reached each module exactly once.
    void fleetOf200IsReadAtOnce() {
        const int modules = 200;
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        TModsimUdp sim({"--model", "1", "--fleet", QString::number(modules), "--addr", TestNet::ModuleIp(),
                        "--stats", stats},
                       modules);
        QVERIFY(sim.Ok());
        // Make() is not called in this test: the command-line tool opens port 48899 itself, and an
        // active link here would hold it.
        const TCliRun search = RunCli({"search", "--json"});
        QCOMPARE(search.iExit, 0);
        QCOMPARE(QJsonDocument::fromJson(search.Out).array().size(), modules);

        const TCliRun read = RunCli({"read", "--udp", "--all", "--model", "1", "--json"});
        QCOMPARE(read.iExit, 0);
        const QJsonArray devices = QJsonDocument::fromJson(read.Out).object()["devices"].toArray();
        QCOMPARE(devices.size(), modules);
        // A set, so a module listed twice in place of another one makes the count fall short of
        // 200.
        QSet<QString> macs;
        int succeeded = 0;
        for (const QJsonValue& d : devices) {
            macs.insert(d.toObject()["mac"].toString());
            const QJsonObject params = d.toObject()["params"].toObject();
            QCOMPARE(params.size(), 14);
            for (const QJsonValue& p : params)
                succeeded += p.toObject()["status"].toString() == "osSuccess" ? 1 : 0;
        }
        QCOMPARE(macs.size(), modules);
        // 200 * 14 = 2800 parameters, each with its own success status.
        QCOMPARE(succeeded, modules * 14);

        QVERIFY(sim.Stop());
        const QJsonArray list = ReadJson(stats)["modules"].toArray();
        QCOMPARE(list.size(), modules);
        for (const QJsonValue& m : list) {
            const QJsonObject commands = m.toObject()["commands"].toObject();
            QCOMPARE(commands.size(), 14);
            for (const QString& word : ModelQueryWords(1))
                QVERIFY2(commands[word].toInt() == 1,
                         qPrintable(m.toObject()["ip"].toString() + " " + word + ": " +
                                    QString::number(commands[word].toInt())));
            // One search from the search command and one from the read command, which looks for
            // the modules again.
            QCOMPARE(m.toObject()["searches"].toInt(), 2);
        }
    }

    void cliSearchesReadsAndWrites() {
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        const TCliRun search = RunCli({"search", "--json"});
        QCOMPARE(search.iExit, 0);
        const QJsonArray list = QJsonDocument::fromJson(search.Out).array();
        QCOMPARE(list.size(), 2);
        const QJsonObject first = list[0].toObject();
        QCOMPARE(first["ip"].toString(), TestNet::ModuleIp());
        QCOMPARE(first["mac"].toString(), sim.Mac(0));
        QCOMPARE(first["name"].toString(), QString("RN3X-A"));
        QCOMPARE(first["ver"].toString(), QString("V1.0.5"));
        QCOMPARE(first["peer_port"].toInt(), 48899);
        QCOMPARE(first["local_ip"].toString(), TestNet::ToolIp());

        // The MAC is given in lower case here and in upper case for the read below; both have to
        // select the second module.
        const TCliRun write = RunCli(
            {"write", "--udp", "--mac", sim.Mac(1).toLower(), "--model", "1", "--json", "CH=17", "PWR=11"});
        QCOMPARE(write.iExit, 0);
        // A new process does the reading, so the values come from the module and not from anything
        // the write command remembered.
        const TCliRun read = RunCli({"read", "--udp", "--mac", sim.Mac(1), "--model", "1", "--json"});
        QCOMPARE(read.iExit, 0);
        const QJsonArray devices = QJsonDocument::fromJson(read.Out).object()["devices"].toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject()["mac"].toString(), sim.Mac(1));
        const QJsonObject params = devices[0].toObject()["params"].toObject();
        QCOMPARE(params.size(), 14);
        QCOMPARE(params["CH"].toObject()["value"].toString(), QString("17"));
        QCOMPARE(params["PWR"].toObject()["status"].toString(), QString("osSuccess"));

        // Exit status 1 stands for a command that ran but did not succeed with the module, as with
        // this value or an unknown MAC. Status 2 means it could not begin, as with a missing
        // selection or an occupied port.
        const TCliRun refused = RunCli({"write", "--udp", "--mac", sim.Mac(0), "--model", "1", "CH=999"});
        QCOMPARE(refused.iExit, 1);
        QCOMPARE(RunCli({"read", "--udp", "--mac", "0000000000FF", "--model", "1"}).iExit, 1);
        QCOMPARE(RunCli({"read", "--udp", "--model", "1"}).iExit, 2); // neither --mac nor --all
    }
};

// Sockets, timers and child processes need an event loop but no display, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TstUdpModsim)
#include "tst_udp_modsim.moc"
