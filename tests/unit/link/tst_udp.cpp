// The UDP server and the network transceiver on real sockets over the loopback addresses (127.0.0.x stand in
// for the computer's interfaces): bindings, sends, receives, logging, routing by peer. Broadcasts and the
// simulated module need a network of their own: tests/integration/udp_modsim.
#include "infra/uAnsi.h"
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "link/uCfgModeHandshake.h"
#include "link/uModelCmds.h"
#include "link/uUdpTrx.h"
#include "platform/uJobScheduler.h"
#include "platform/uUdpPortOwner.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <unistd.h>

namespace {

// Port 0 lets the system pick an unused port. The probe closes when it goes out of scope, so the
// number returned can be bound again by the test itself.
std::uint16_t FreePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

std::vector<TLocalAddr> Addrs(const QStringList& AIps) {
    std::vector<TLocalAddr> out;
    for (const QString& ip : AIps)
        out.push_back({ip, QStringLiteral("127.255.255.255"), QStringLiteral("lo"), 1});
    return out;
}

// A peer on a loopback address: what it received, in order.
struct TPeer {
    QUdpSocket Socket;
    // Filled from the readyRead handler, so it grows only while the event loop runs. Tests read it
    // after a QTRY_ macro or qWait, not straight after a send.
    QList<QNetworkDatagram> Got;
    explicit TPeer(const QString& AsIp = QStringLiteral("127.0.0.1")) {
        Socket.bind(QHostAddress(AsIp), 0, QAbstractSocket::DontShareAddress);
        // The handler captures this. That holds because the socket member makes a peer impossible
        // to copy, and the connection ends with the socket.
        QObject::connect(&Socket, &QUdpSocket::readyRead, [this] {
            // Takes everything that is pending, not just one datagram: readyRead is not emitted
            // again for later datagrams while earlier ones are left unread.
            while (Socket.hasPendingDatagrams())
                Got.append(Socket.receiveDatagram());
        });
    }
    std::uint16_t Port() const { return Socket.localPort(); }
    // Sends from the peer's own bound socket, so the receiver sees Port() as the sender's port.
    // Routing by peer depends on that.
    void SendTo(const QByteArray& AData, std::uint16_t AiPort, const QString& AsIp = "127.0.0.1") {
        Socket.writeDatagram(AData, QHostAddress(AsIp), AiPort);
    }
};

// Returns a copy in log order, taken at the time of the call. Entries logged later need a new
// call, which is why the waiting checks call it inside the macro.
QList<TLogEntry> OfKind(const TRecordingLogSink& ASink, TeLineType AKind) {
    QList<TLogEntry> out;
    for (const TLogEntry& e : ASink.Entries())
        if (e.LineType == AKind) out.append(e);
    return out;
}

} // namespace

// Each test builds its own server or transceiver around three shared members: the log sink, the
// list of local addresses and the port. init() renews them before each test function and each data
// row, so nothing carries over from one to the next.
class TstUdp : public QObject {
    Q_OBJECT

    std::shared_ptr<TRecordingLogSink> sink;
    // The addresses the server is told the computer has. Changing the list and calling F5Bindings
    // again plays a change of network interfaces.
    QStringList localIps;
    std::uint16_t port = 0;

    // Has to come before the first binding, which needs the address source. The source reads
    // localIps when it is called, not when it is set, so later changes to the list are seen.
    void Attach(TUdpSvr& ASvr) {
        ASvr.CreatLogCtrl(sink);
        ASvr.SetLocalAddrSource([this] { return Addrs(localIps); });
    }

    // A transceiver for model 1 listening on the test's port (its timer left to the test), collecting the
    // devices it finds.
    void Listen(TUdpTrx& ATrx, QList<TDevice*>& AFound) {
        // With the timer stopped, queued commands leave when the test calls tmrSendTimer() itself,
        // so it decides what has been sent at each check.
        ATrx.SendTimer()->stop();
        ATrx.SetDevModel(1);
        Attach(*ATrx.UdpSvr());
        ATrx.SetiSearchPort(port);
        QVERIFY(ATrx.SetIsActive(true));
        // AFound is held by reference and gets the registry's own device pointers in the order
        // they were found, so found[0] is the first device and not a copy of it.
        ATrx.RegisterOnNewDev([&AFound](TDevice* ADev) { AFound.append(ADev); });
    }

private slots:
    // QtTest calls this before each test function and each data row. bDebug is a global that some
    // tests switch on, so it has to be put back here.
    void init() {
        sink = std::make_shared<TRecordingLogSink>();
        localIps = {"127.0.0.1"};
        port = FreePort();
        bDebug = false;
    }

    void rebindsOnlyWhenTheAddressesChange() {
        TUdpSvr svr;
        Attach(svr);
        QVERIFY(svr.F5Bindings(port));
        // The same addresses again: the call still succeeds but logs nothing, so two calls leave
        // one hint.
        QVERIFY(svr.F5Bindings(port));
        QCOMPARE(OfKind(*sink, TeLineType::ltHint).size(), 1);

        localIps.append("127.0.0.2");
        QVERIFY(svr.F5Bindings(port));
        const QList<TLogEntry> hints = OfKind(*sink, TeLineType::ltHint);
        QCOMPARE(hints.size(), 2);
        // The hint lists the complete new set of addresses, not just the added one, each on its
        // own line and followed by an empty line.
        QCOMPARE(hints.last().sMsg, QString("Local IP:\r\n127.0.0.1\r\n127.0.0.2\r\n\r\n"));
        QCOMPARE(svr.BindingCount(), 2);
        QCOMPARE(svr.BindingIndexOf("127.0.0.2"), 1);

        localIps.clear(); // no address at all: nothing changes
        QVERIFY(svr.F5Bindings(port));
        QCOMPARE(svr.BindingCount(), 2);
        QVERIFY(svr.Active());
    }

    void heldPortIsNamedAndNothingIsBoundOrSent() {
        // The holder lives in this very process, so the warning is expected to name the test's own
        // process ID and executable path.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress("127.0.0.1"), port, QAbstractSocket::DontShareAddress));
        TUdpSvr svr;
        Attach(svr);
        // There is no F5Bindings call before this: the search has to try the binding itself, and
        // it reports failure without logging a send.
        QVERIFY(!svr.SearchDev("Orvex.Find", port));
        QVERIFY(!svr.Active());
        QCOMPARE(svr.BindingCount(), 0);
        QVERIFY(OfKind(*sink, TeLineType::ltTx).isEmpty());
        const QList<TLogEntry> warnings = OfKind(*sink, TeLineType::ltWarn);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].sMsg,
                 QStringLiteral("Port is occupied\r\nPort: %1\r\nProcess ID: %2\r\nPath: %3")
                     .arg(port)
                     .arg(::getpid())
                     .arg(QCoreApplication::applicationFilePath()));
    }

    void sendsOnOneBindingOrOnEvery() {
        localIps = {"127.0.0.1", "127.0.0.2"};
        TUdpSvr svr;
        Attach(svr);
        QVERIFY(svr.F5Bindings(port));
        TPeer peer;
        QVERIFY(svr.SendBufTo("127.0.0.1", peer.Port(), "one", 1));
        // Index 5 with two bindings sends the text once from each, so the peer ends up with 1 + 2
        // = 3 datagrams.
        QVERIFY(svr.SendBufTo("127.0.0.1", peer.Port(), "all", 5)); // outside the list: every binding
        QTRY_COMPARE(peer.Got.size(), 3);
        QCOMPARE(peer.Got[0].data(), QByteArray("one"));
        QCOMPARE(peer.Got[0].senderAddress(), QHostAddress("127.0.0.2"));
        QCOMPARE(peer.Got[0].senderPort(), port);
        // Compared as a set, so the order in which the two bindings send does not matter.
        QSet<QString> senders{peer.Got[1].senderAddress().toString(), peer.Got[2].senderAddress().toString()};
        QCOMPARE(senders, (QSet<QString>{"127.0.0.1", "127.0.0.2"}));
        const QList<TLogEntry> tx = OfKind(*sink, TeLineType::ltTx);
        QCOMPARE(tx.size(), 3);
        QCOMPARE(tx[0].sMsg, QString("one"));
        QVERIFY2(
            tx[0].sHead.contains(QStringLiteral("[127.0.0.2:%1 -> 127.0.0.1:%2]").arg(port).arg(peer.Port())),
            qPrintable(tx[0].sHead));
        QVERIFY(tx[0].sHead.endsWith("[Asc]"));

        // A local address that is not bound: nothing goes out, and the log says so.
        QVERIFY(!svr.SendBufFrom("127.0.0.9", "127.0.0.1", peer.Port(), "lost"));
        // Still the three sends from above: a refused send must not appear in the log as sent.
        QCOMPARE(OfKind(*sink, TeLineType::ltTx).size(), 3);
        QVERIFY(OfKind(*sink, TeLineType::ltWarn).last().sMsg.startsWith("Send failure !"));
    }

    void receivedDatagramsAreLoggedByKindAndHandedOverAsTheyCame_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("error") << QByteArray("ERR-2\r\n") << false << int(TeLineType::ltRxErr)
                               << QStringList{"ERR-2\r\n"};
        QTest::newRow("lower case is no error")
            << QByteArray("err-2") << false << int(TeLineType::ltRxOk) << QStringList{"err-2"};
        // Three bytes, two log entries. In the text entry 01 becomes the four visible characters
        // \x01 while C3 BC reads as one letter; in the hex entry each byte is followed by a space,
        // the last one too.
        QTest::newRow("debug adds hex, controls escaped")
            << QByteArray("\x01\xc3\xbc", 3) << true << int(TeLineType::ltRxOk)
            << QStringList{QString::fromUtf8("\\x01\xc3\xbc"), "01 C3 BC "};
    }

    void receivedDatagramsAreLoggedByKindAndHandedOverAsTheyCame() {
        QFETCH(QByteArray, data);
        QFETCH(bool, debug);
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        bDebug = debug;
        TUdpSvr svr;
        Attach(svr);
        // Holds the raw bytes next to the binding they came with. The handler must get the data
        // unchanged even where the log shows it escaped.
        QList<QPair<QByteArray, TSocketBinding>> got;
        svr.RegisterOnUDPRead([&](const QByteArray& AData, const TSocketBinding& AB) {
            got.append({AData, AB});
        });
        QVERIFY(svr.F5Bindings(port));
        TPeer peer;
        peer.SendTo(data, port);
        QTRY_COMPARE(got.size(), 1);
        QCOMPARE(got[0].first, data);
        QCOMPARE(got[0].second.sIP, QString("127.0.0.1"));
        QCOMPARE(got[0].second.iPort, port);
        QCOMPARE(got[0].second.sPeerIP, QString("127.0.0.1"));
        QCOMPARE(got[0].second.iPeerPort, peer.Port());
        QCOMPARE(got[0].second.iIndex, 0);
        const QList<TLogEntry> rx = OfKind(*sink, TeLineType(kind));
        QStringList messages;
        for (const TLogEntry& e : rx)
            messages.append(e.sMsg);
        // Must stay ahead of the use of rx[0]: if nothing of the expected kind was logged, this
        // comparison ends the test before an empty list is indexed.
        QCOMPARE(messages, lines);
        QVERIFY(rx[0].sHead.contains(
            QStringLiteral("[127.0.0.1:%1 <- 127.0.0.1:%2]").arg(port).arg(peer.Port())));
    }

    // Hundreds of modules answer a search at the same moment: every answer is kept.
    void burstOfDatagramsIsKept() {
        TUdpSvr svr;
        int got = 0;
        svr.SetLocalAddrSource([this] { return Addrs(localIps); });
        svr.RegisterOnUDPRead([&](const QByteArray&, const TSocketBinding&) { ++got; });
        QVERIFY(svr.F5Bindings(port));
        TPeer peer;
        const QByteArray answer = "10.9.0.10,02000A09000A,RN3X-A,V1.0.5";
        // The sends run back to back without returning to the test's event loop, so the answers
        // pile up at the receiving socket: 600 times 36 bytes, 21600 bytes of payload.
        for (int i = 0; i < 600; ++i)
            peer.SendTo(answer, port);
        QTRY_COMPARE(got, 600);
    }

    void transceiverRoutesDatagramsByPeer() {
        TUdpTrx trx;
        QList<TDevice*> found;
        Listen(trx, found);
        TPeer module, sameAddressOtherPort;

        // A search answer is four fields parted by commas: IP, MAC, name and version. The peer
        // port is not in the text; it comes from the datagram's sender.
        module.SendTo("127.0.0.1,02000A09000A,RN3X-A,V1.0.5", port);
        QTRY_COMPARE(found.size(), 1);
        TDevice* dev = found[0];
        QCOMPARE(dev->DsIp, QString("127.0.0.1"));
        QCOMPARE(dev->DsMac, QString("02000A09000A"));
        QCOMPARE(dev->DsName, QString("RN3X-A"));
        QCOMPARE(dev->DsVer, QString("V1.0.5"));
        QCOMPARE(dev->BindPeerPort(), module.Port());
        QCOMPARE(dev->BindIP(), QString("127.0.0.1"));
        QVERIFY(!dev->DbChecked);
        QCOMPARE(dev->Orders().Count(), int(ModelQueryWords(1).size())); // it can be read at once

        module.SendTo("127.0.0.1,02000A09000A,RN3X-A,V1.0.5", port); // a known peer: reply matching
        module.SendTo("no commas here", port);
        // Same IP and same MAC, but another port: without a search in between this is a second
        // device, not a new state of the first.
        sameAddressOtherPort.SendTo("127.0.0.1,02000A09000A,RN3X-A,V1.0.5", port);
        TPeer stranger;
        // An unknown peer whose text is no search answer adds no device, though its datagram is
        // logged like the others. That makes five received entries and two devices.
        stranger.SendTo("no commas here", port);
        QTRY_COMPARE(found.size(), 2);
        QTRY_COMPARE(OfKind(*sink, TeLineType::ltRxOk).size(), 5); // everything is logged
        QCOMPARE(trx.Devices()->Count(), 2);
        QCOMPARE(found[1]->BindPeerPort(), sameAddressOtherPort.Port());

        // A query goes to exactly that peer; its answer is matched.
        QList<TQueryOrder*> answered;
        trx.RegisterOnRcvQuery([&](TDevice*, TQueryOrder* AOrder) { answered.append(AOrder); });
        QVERIFY(QueueAllQueries(dev));
        // One tick by hand sends the first queued query and no more; the next one has to wait for
        // the answer.
        trx.tmrSendTimer();
        QTRY_COMPARE(module.Got.size(), 1);
        QCOMPARE(module.Got[0].data(), QByteArray("AT+VER\r\n"));
        QCOMPARE(sameAddressOtherPort.Got.size(), 0);
        // The reply carries the name and value first and the OK after an empty line. The part
        // after "+VER:" is what ends up in sParamsQueried.
        module.SendTo("\r\n+VER:V1.0.5\r\n\r\nOK\r\n", port);
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(answered[0]->OrderStatus(), TOrderStatus::osSuccess);
        QCOMPARE(answered[0]->Params()->sParamsQueried, QString("V1.0.5"));
    }

    // Search answers keep one device per module. A step is "search", "end" (the search's wait is over),
    // "answer L P[:PORT] M VER" (module M answers from 127.0.0.P, on the local address 127.0.0.L) or "reply
    // L P M" (anything else from there); each device is described as "<log name>[:port] <version>
    // <reach>[ from <where it answered before>]", in registry order.
    void searchAnswersKeepOneDevicePerModule_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("devices");
        const QString a = "02000000000A", b = "02000000000B";
        QTest::newRow("new version, same row")
            << QStringList{"search", "answer 1 12 A V1.0.5", "end", "search", "answer 1 12 A V1.1.0", "end"}
            << QStringList{a + " 127.0.0.12 V1.1.0 answers"};
        // The second search finds A at .40, so its row moves there and remembers .12. That frees
        // .12, and B answering from it becomes a new row without marking A as taken.
        QTest::newRow("moved within the network")
            << QStringList{"search", "answer 1 12 A V1", "search", "answer 1 40 A V1",
                           "end",    "answer 1 12 B V1"}
            << QStringList{a + " 127.0.0.40 V1 answers from 127.0.0.12:48899", b + " 127.0.0.12 V1 answers"};
        QTest::newRow("answers from another port now")
            << QStringList{"search", "answer 1 12 A V1", "search", "answer 1 12:50000 A V1"}
            << QStringList{a + " 127.0.0.12:50000 V1 answers from 127.0.0.12:48899"};
        QTest::newRow("same MAC behind another local address")
            << QStringList{"search", "answer 1 12 A V1", "search", "answer 2 12 A V2", "answer 1 12 A V1"}
            << QStringList{a + " 127.0.0.12 on 127.0.0.1 V1 answers",
                           a + " 127.0.0.12 on 127.0.0.2 V2 answers"};
        // A has already answered in this search from .12, so the answer from .40 cannot be a move:
        // both rows stay, with the same MAC.
        QTest::newRow("two addresses answer one search")
            << QStringList{"search", "answer 1 12 A V1", "answer 1 40 A V1", "end"}
            << QStringList{a + " 127.0.0.12 V1 answers", a + " 127.0.0.40 V1 answers"};
        QTest::newRow("two ports without a search")
            << QStringList{"answer 1 12 A V1", "answer 1 12:50000 A V1"}
            << QStringList{a + " 127.0.0.12 V1 answers", a + " 127.0.0.12:50000 V1 answers"};
        // B answers from the address A had, and A is not heard in that search. A keeps its row but
        // is marked as taken by B, which is a different outcome from silent.
        QTest::newRow("address taken, module not found")
            << QStringList{"search", "answer 1 12 A V1", "search", "answer 1 12 B V1", "end"}
            << QStringList{a + " 127.0.0.12 V1 taken by " + b, b + " 127.0.0.12 V1 answers"};
        // B's answer from .12 comes first and displaces A; A's own answer from .40 then gives it a
        // new address. Both rows keep their places, and neither is left marked as taken.
        QTest::newRow("two modules swap addresses")
            << QStringList{"search", "answer 1 12 A V1", "answer 1 40 B V1",
                           "search", "answer 1 12 B V1", "answer 1 40 A V1",
                           "end"}
            << QStringList{a + " 127.0.0.40 V1 answers from 127.0.0.12:48899",
                           b + " 127.0.0.12 V1 answers from 127.0.0.40:48899"};
        QTest::newRow("silent, then heard")
            << QStringList{"search", "answer 1 12 A V1", "answer 1 40 B V1",
                           "search", "answer 1 12 A V1", "end"}
            << QStringList{a + " 127.0.0.12 V1 answers", b + " 127.0.0.40 V1 silent"};
        // The second search ends without an answer, which leaves B silent. The plain reply
        // afterwards is no search answer, yet it is enough to make B reachable again.
        QTest::newRow("heard again by any datagram")
            << QStringList{"search", "answer 1 40 B V1", "search", "end", "reply 1 40 B"}
            << QStringList{b + " 127.0.0.40 V1 answers"};
    }
    void searchAnswersKeepOneDevicePerModule() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, devices);
        localIps = {"127.0.0.1", "127.0.0.2"};
        TUdpTrx trx;
        QList<TDevice*> found;
        Listen(trx, found);
        const auto ip = [](const QString& AsLast) { return "127.0.0." + AsLast; };
        for (const QString& step : steps) {
            const QStringList w = step.split(' ');
            if (w[0] == "search") {
                trx.Search();
            } else if (w[0] == "end") {
                trx.EndSearch();
            } else {
                // The step gives only the last digit of the MAC: "A" becomes 02000000000A.
                const QString mac = "02000000000" + w[3];
                const TSocketBinding from{ip(w[1]), ip(w[2].section(':', 0, 0)), port,
                                          quint16(w[2].contains(':') ? w[2].section(':', 1).toUInt() : 48899),
                                          trx.UdpSvr()->BindingIndexOf(ip(w[1]))};
                // Handed straight to the transceiver, so no peer sockets are needed on these
                // addresses. A "reply" step has no version word; w[4] is read only in the "answer"
                // branch.
                trx.UDPRead(w[0] == "answer"
                                ? QStringLiteral("%1,%2,RN3X-A,%3").arg(from.sPeerIP, mac, w[4]).toLatin1()
                                : QByteArray("\r\nOK\r\n"),
                            from);
            }
        }
        QStringList described;
        for (int i = 0; i < trx.Devices()->Count(); ++i) {
            const TDevice* dev = trx.Devices()->Items(i);
            QString reach = dev->Reachable() ? "answers" : "silent";
            if (dev->Reach == TReach::rhAddressTaken) reach = "taken by " + dev->DsAddressTakenBy;
            QString d =
                dev->LogName() +
                (dev->BindPeerPort() == 48899 ? QString() : ":" + QString::number(dev->BindPeerPort())) +
                " " + dev->DsVer + " " + reach;
            if (!dev->DsMovedFrom.isEmpty()) d += " from " + dev->DsMovedFrom;
            described.append(d);
            // Only a device whose address was taken is not found by its key.
            QCOMPARE(trx.Devices()->HoldsKey(dev), dev->Reach != TReach::rhAddressTaken);
        }
        QCOMPARE(described, devices);
        QCOMPARE(found.size(), trx.Devices()->Count()); // every device was new once, and only once
    }

    // A device whose address another module took gets nothing: it would reach that module. The search's
    // end names each local address nobody answered on; a refresh that gets no answer, and a command that
    // times out, mark the device too.
    void silentAndReplacedDevicesAreMarked() {
        localIps = {"127.0.0.1", "127.0.0.2"};
        TUdpTrx trx;
        QList<TDevice*> found;
        Listen(trx, found);
        TPeer module;
        // Carries the real port of the peer's socket, so what the transceiver sends to this device
        // does arrive in module.Got, although its answers are passed in by hand.
        const TSocketBinding at{"127.0.0.1", "127.0.0.1", port, module.Port(), 0};
        trx.Search();
        trx.UDPRead("127.0.0.1,02000A09000A,RN3X-A,V1.0.5", at);
        trx.EndSearch();
        QStringList nobody;
        for (const TLogEntry& e : OfKind(*sink, TeLineType::ltWarn))
            if (e.sMsg.startsWith("No module answered")) nobody.append(e.sMsg);
        QCOMPARE(nobody,
                 QStringList{
                     QStringLiteral("No module answered 'Orvex.Find' on port %1 from 127.0.0.2").arg(port)});
        // An answer that comes after the wait puts that line right.
        trx.UDPRead("127.0.0.9,02000A0900CC,RN3X-A,V1.0.5", {"127.0.0.2", "127.0.0.9", port, 48899, 1});
        QCOMPARE(OfKind(*sink, TeLineType::ltHint).last().sMsg,
                 QString("Modules answered on 127.0.0.2 after the search's wait; they are listed"));
        TDevice* dev = found[0];

        // A refresh that is answered, then one that is not.
        int before = trx.SearchDevice(dev);
        QTRY_COMPARE(module.Got.size(), 1);
        QCOMPARE(module.Got[0].data(), QByteArray("Orvex.Find"));
        trx.UDPRead("127.0.0.1,02000A09000A,RN3X-A,V1.1.0", at);
        trx.EndDeviceSearch(dev, before);
        QVERIFY(dev->Reachable());
        QCOMPARE(dev->DsVer, QString("V1.1.0"));
        before = trx.SearchDevice(dev);
        trx.EndDeviceSearch(dev, before);
        QCOMPARE(dev->Reach, TReach::rhNoSearchAnswer);

        // A command without an answer.
        trx.UDPRead("\r\nOK\r\n", at);
        QVERIFY(dev->Reachable());
        qint64 now = 0;
        // The queue now takes its time from this variable, so a timeout is reached by adding to
        // now and not by waiting.
        trx.SetClock([&] { return now; });
        trx.SetQueueParams(100, 0);
        trx.SendTimer()->stop();
        QVERIFY(QueueAllQueries(dev));
        // Ticks at clock readings 0, 100 and 200. The first sends a command; nothing answers it,
        // so a later tick finds it overdue and the device is marked as timed out.
        for (int i = 0; i < 3; ++i, now += 100)
            trx.tmrSendTimer();
        QCOMPARE(dev->Reach, TReach::rhTimedOut);

        QTRY_COMPARE(module.Got.size(), 3); // two refreshes and the read's first command

        // Another module answers from its address: nothing more goes to it.
        const qsizetype sent = module.Got.size();
        trx.UDPRead("127.0.0.1,02000A0900BB,RN3X-A,V1.0.5", at);
        QCOMPARE(dev->Reach, TReach::rhAddressTaken);
        QCOMPARE(found.size(), 3);
        QCOMPARE(trx.Devices()->GetDevByPeer(at), found[2]);
        trx.SendStrToDev(dev, "AT+VER\r\n");
        QCOMPARE(trx.SearchDevice(dev), -1);
        // That nothing arrives cannot be awaited with QTRY_COMPARE, which would pass at once. The
        // pause gives a datagram sent by mistake the time to show up.
        QTest::qWait(50);
        QCOMPARE(module.Got.size(), sent);
        QVERIFY(
            OfKind(*sink, TeLineType::ltWarn)
                .last()
                .sMsg.startsWith("Not sent to 02000A09000A 127.0.0.1 on 127.0.0.1: 02000A0900BB answers"));
    }

    // A status report (8 raw bytes AA 00 cmd v3..v0 55) of a known device goes to the status event, bytes
    // above 0x7F intact, and never to reply matching: the query that waits for its answer is not failed by
    // it. Its bytes are not logged here, as text or (debug on) as hex: the event's handler logs it readably.
    void statusReportsAreTakenOutBeforeReplies() {
        // With debug on, a received datagram is logged as text and as hex, so the counts below
        // cover both entries.
        bDebug = true;
        TUdpTrx trx;
        QList<TDevice*> found;
        Listen(trx, found);
        QList<std::pair<int, quint32>> reports;
        trx.RegisterOnCanStatus([&](TDevice*, std::uint8_t ACmd, std::uint32_t AValue) {
            reports.append({ACmd, AValue});
        });
        QList<TOrderStatus> answered;
        trx.RegisterOnRcvQuery(
            [&](TDevice*, TQueryOrder* AOrder) { answered.append(AOrder->OrderStatus()); });
        TPeer module;
        module.SendTo("127.0.0.1,02000A09000B,RN3X-A,V1.0.5", port);
        QTRY_COMPARE(found.size(), 1);
        // A query has to be waiting before the reports arrive; otherwise it would not show whether
        // a report is mistaken for its answer.
        QVERIFY(QueueAllQueries(found[0]));
        trx.tmrSendTimer();
        QTRY_COMPARE(module.Got.size(), 1);

        const qsizetype received = OfKind(*sink, TeLineType::ltRxOk).size();
        // The command is the third byte, 04, and the four bytes after it are the value with the
        // highest first: FF 80 C2 01 gives 0xFF80C201.
        module.SendTo(QByteArray::fromHex("AA0004FF80C20155"), port);
        module.SendTo(QByteArray::fromHex("AA00050000000955"), port);
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports[0], std::make_pair(0x04, quint32(0xFF80C201)));
        QCOMPARE(reports[1], std::make_pair(0x05, quint32(9)));
        QVERIFY(answered.isEmpty()); // the query still waits for its answer
        QCOMPARE(OfKind(*sink, TeLineType::ltRxOk).size(), received);
        module.SendTo("\r\n+VER:V1.0.5\r\n\r\nOK\r\n", port);
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(answered[0], TOrderStatus::osSuccess);
        QCOMPARE(OfKind(*sink, TeLineType::ltRxOk).size(), received + 2); // the reply, as text and as hex
    }

    // After the computer's addresses change, the binding a device was found on has another position: the
    // datagram still leaves once, from the device's own local address.
    void sendsOnceFromTheDevicesLocalAddressAfterARebind() {
        localIps = {"127.0.0.1", "127.0.0.2"};
        TUdpTrx trx;
        trx.SendTimer()->stop();
        Attach(*trx.UdpSvr());
        QVERIFY(trx.UdpSvr()->F5Bindings(port));
        TPeer module;
        trx.UDPRead("127.0.0.1,02000A09000A,RN3X-A,V1.0.5", {"127.0.0.2", "127.0.0.1", port, module.Port(),
                                                             trx.UdpSvr()->BindingIndexOf("127.0.0.2")});
        TDevice* dev = trx.Devices()->Items(0);
        QCOMPARE(dev->BindIndex(), 1);
        localIps = {"127.0.0.2", "127.0.0.3"};
        QVERIFY(trx.UdpSvr()->F5Bindings(port));
        trx.SendStrToDev(dev, "AT+VER\r\n");
        QTRY_COMPARE(module.Got.size(), 1);
        // Reaching one datagram is not enough; the pause lets a second copy from another binding
        // arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(module.Got.size(), 1);
        QCOMPARE(module.Got[0].senderAddress(), QHostAddress("127.0.0.2"));
    }

    // Text above 0x7F leaves as the serial line sends it and comes back the same way.
    void textGoesThroughTheSystemCodePage() {
        TUdpTrx trx;
        trx.SendTimer()->stop();
        trx.SetDevModel(0);
        Attach(*trx.UdpSvr());
        QVERIFY(trx.UdpSvr()->F5Bindings(port));
        TPeer module;
        trx.UDPRead("127.0.0.1,02000A09000A,RN3X-A,V1.0.5",
                    {"127.0.0.1", "127.0.0.1", port, module.Port(), 0});
        TDevice* dev = trx.Devices()->Items(0);
        // Has letters outside ASCII and also a comma: the value must come back whole and not be
        // cut at the comma.
        const QString value = QString::fromUtf8("Grüße,ascii");
        dev->Enqueue(dev->Orders().AddSave("MCU", value));
        dev->Enqueue(dev->Orders().AddQuery("MCU"));
        // Takes saves and queries in the order they finish, so outcomes[0] is the save and
        // outcomes[1] the query whose value is checked.
        QList<TOrder*> outcomes;
        trx.RegisterOnRcvSave([&](TDevice*, TOrder* AOrder) { outcomes.append(AOrder); });
        trx.RegisterOnRcvQuery([&](TDevice*, TQueryOrder* AOrder) { outcomes.append(AOrder); });
        // The only tick by hand: it sends the save. The query goes out after the peer's OK to the
        // save has arrived.
        trx.tmrSendTimer();
        QTRY_COMPARE(module.Got.size(), 1);
        QCOMPARE(module.Got[0].data(), ToAnsi("AT+MCU=" + value + "\r\n"));
        module.SendTo("\r\nOK\r\n", port);
        QTRY_COMPARE(module.Got.size(), 2);
        module.SendTo(ToAnsi("\r\n+MCU:" + value + "\r\n\r\nOK\r\n"), port);
        QTRY_COMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes[1]->Params()->sParamsQueried, value);
    }

    // No configuration-mode handshake on the network: even a peer that answers "a" leaves it failing.
    void handshakeOnTheNetworkFails() {
        TUdpTrx trx;
        Attach(*trx.UdpSvr());
        QVERIFY(trx.UdpSvr()->F5Bindings(port));
        TPeer module;
        // Runs after the peer's own handler, which was connected first and has already stored the
        // datagram. The peer then answers whatever it got with "a".
        QObject::connect(&module.Socket, &QUdpSocket::readyRead, [&] { module.SendTo("a", port); });
        trx.UDPRead("127.0.0.1,02000A09000A,RN3X-A,V1.0.5",
                    {"127.0.0.1", "127.0.0.1", port, module.Port(), 0});
        // The handshake is given only the transceiver, not a device, so the device it should reach
        // has to be made current before Start.
        trx.SetCurrentDev(trx.Devices()->Items(0));
        TJobScheduler scheduler;
        TCfgModeHandshake handshake(&scheduler);
        handshake.SetDeadlineUnits(100 * TJobScheduler::UnitsPerMs);
        // Empty until the handler has run, so "not finished yet" is not confused with "finished
        // and failed".
        std::optional<bool> done;
        handshake.RegisterOnDone([&](bool AbOk) { done = AbOk; });
        handshake.Start(&trx, trx.UdpSvr()->LogCtrl());
        QTRY_VERIFY(done.has_value());
        QCOMPARE(*done, false);
        // Exactly one datagram: the "a" that came back led to no further step of the handshake.
        QCOMPARE(module.Got.size(), 1);
        QCOMPARE(module.Got[0].data(), QByteArray("+++"));
        QCOMPARE(OfKind(*sink, TeLineType::ltWarn).last().sMsg, TCfgModeHandshake::FailureText);
    }
};

// Gives the tests a QCoreApplication without a GUI. The sockets need its event loop, and the
// occupied-port test asks it for the executable's path.
QTEST_GUILESS_MAIN(TstUdp)
#include "tst_udp.moc"
