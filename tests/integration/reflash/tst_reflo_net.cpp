// The upgrade server on a real (namespaced) network: listeners and bindings, port checks, the upgrade-mode
// packet, BOOTP with bootpc and raw requests, and the TFTP server against a raw client that duplicates and
// loses ACKs, writes, and sends malformed requests.

#include "../../common/uBootpSample.h"
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "reflash/uRefloSvr.h"
#include "uTestNet.h"

#include <QBuffer>
#include <QScopeGuard>

using namespace TestNet;

namespace {

// Stands in for an upgrade on the receiving side of the server's callbacks. Each test sets the
// public fields to choose the answers, then reads the recorded calls back. The server is given a
// plain pointer to it, so an observer has to be unregistered, or the server destroyed, before the
// observer goes away.
class TTestObserver : public IObserver_Reflo {
public:
    bool bEnable = true;
    QString sDevIp = PeerIp;
    QByteArray Served; // what a granted read request receives; null: not granted
    QList<TBootpPacket> Bootp;
    QList<TUdpBindingInfo> BootpBindings;
    int iReadRequests = 0;
    QList<QPair<bool, TPeerInfo>> Completed;
    // Optional hook with which a test answers a request from inside the callback; left empty,
    // requests are only recorded.
    std::function<void(const TBootpPacket&, const TUdpBindingInfo&)> OnBootp;
    TBootpClaim Claim = TBootpClaim::bcAnyMac;

    void HandleBootpPkt(const TBootpPacket& p, const TUdpBindingInfo& b) override {
        Bootp.append(p);
        BootpBindings.append(b);
        // Runs after both lists are appended, so the hook already sees the request it is handling
        // recorded.
        if (OnBootp) OnBootp(p, b);
    }
    void HandleTftpTransferComplete(bool s, const TPeerInfo& peer) override { Completed.append({s, peer}); }
    void HandleReadFile(const TPeerInfo&, bool& grant, std::unique_ptr<QIODevice>& stream,
                        QString&) override {
        // Counted before the decision to grant, so a refused request counts too.
        ++iReadRequests;
        // Tests for null, not for empty: a non-null array of zero length would be granted as an
        // empty file. On this path grant and stream stay as the caller set them.
        if (Served.isNull()) return;
        auto buffer = std::make_unique<QBuffer>();
        // Data has to be set before open(), because QBuffer does not accept new data while it is
        // open. The buffer holds its own QByteArray, so a later change to Served does not alter a
        // running transfer.
        buffer->setData(Served);
        buffer->open(QIODevice::ReadOnly);
        stream = std::move(buffer);
        grant = true;
    }
    void HandleTftpUdpRead(const QByteArray&, const TUdpBindingInfo&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&) override { return true; }
    QString GetDevIp() override { return sDevIp; }
    bool GetbEnable() override { return bEnable; }
    void SetbEnable(bool v) override { bEnable = v; }
    TBootpClaim ClaimBootp(const TBootpPacket&, const TUdpBindingInfo&) override { return Claim; }
};

// Builds a read request in octet mode. Options are appended raw, so the caller supplies the NUL
// after each name and each value. Rrq("fw.bin") gives 2 + 6 + 1 + 5 + 1 = 15 bytes. The explicit
// length 2 is needed because the literal starts with a NUL.
QByteArray Rrq(const QByteArray& AName, const QByteArray& AOptions = QByteArray()) {
    return QByteArray("\x00\x01", 2) + AName + '\0' + "octet" + '\0' + AOptions;
}
QByteArray Ack(quint16 AiBlock) {
    return TftpAckPacket(AiBlock);
}
// Reads a 16-bit number in network byte order; AiAt + 1 must lie inside A. The casts to quint8
// keep a byte above 0x7F from being sign-extended: 03 E8 gives 0x03E8, which is 1000.
quint16 Word(const QByteArray& A, int AiAt) {
    return static_cast<quint16>((quint8(A[AiAt]) << 8) | quint8(A[AiAt + 1]));
}

// Every datagram that arrives within AiMs.
QList<QNetworkDatagram> Collect(QUdpSocket& ASocket, int AiMs) {
    // Waits the whole time even when something arrives early, so the result can prove both an
    // exact count and silence. The event loop runs meanwhile, which lets the server in this same
    // process work. Datagrams that were already queued are returned as well, so a wait of 0 simply
    // drains the socket.
    QTest::qWait(AiMs);
    QList<QNetworkDatagram> out;
    while (ASocket.hasPendingDatagrams())
        out.append(ASocket.receiveDatagram());
    return out;
}

// Probes whether a port can be had exclusively on an address. The socket is local, so the port is
// released again on return and the probe does not disturb a following start. DontShareAddress
// matters: a shared bind could succeed next to another holder.
bool CanBind(const QString& AsIp, quint16 AiPort) {
    QUdpSocket s;
    return s.bind(QHostAddress(AsIp), AiPort, QAbstractSocket::DontShareAddress);
}

} // namespace

// Each test gets its own server, usually through StartServer(), and talks to it from sockets
// opened in the peer. The log, the server and the main observer are members so that helpers and
// hooks can reach them; other observers are locals of a test and must be unregistered before it
// returns, since cleanup() destroys the server only afterwards.
class TstRefloNet : public QObject {
    Q_OBJECT

    std::shared_ptr<TRecordingLogSink> log;
    std::shared_ptr<TRefloSvr> svr;
    TTestObserver observer;

    // A fresh server with its log, started, with the test observer registered.
    void StartServer(int AiTimeoutMs = 1000, int AiRetries = TTftpLimits::DefaultRetries,
                     TRefloSvr::TAddressSource AAddresses = LocalIpv4Interfaces) {
        // The old server goes first: it holds a pointer to the observer that the next line
        // overwrites, and its ports must be free before a new server binds them.
        svr.reset();
        // Clears the records and puts the defaults back: enabled, at PeerIp, claiming any MAC,
        // granting no file, with no hook.
        observer = TTestObserver{};
        log = std::make_shared<TRecordingLogSink>();
        svr = std::make_shared<TRefloSvr>(AAddresses);
        // Attached before the start so that messages about ports and binds are recorded as well.
        svr->CreatLogCtrl(log);
        TTftpLimits limits;
        limits.iTimeoutMs = AiTimeoutMs;
        limits.iRetries = AiRetries;
        svr->Tftp().SetLimits(limits);
        svr->RegisterObserver(&observer);
        QVERIFY(svr->StartServer());
    }
    // Joins head and text of all entries, so a search finds a phrase in either; it also serves as
    // the explanation printed when a check fails. Tests that need one exact message use
    // log->Messages() instead.
    QString AllLog() const {
        QStringList lines;
        for (const TLogEntry& e : log->Entries())
            lines << e.sHead << e.sMsg;
        return lines.join('\n');
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase() makes Qt Test skip the whole class, so no test runs without the
        // namespaced network.
        if (!Ready()) QSKIP(qPrintable(SkipReason()));
    }
    // Qt Test calls this after every test function and data row, also after a failed one, so a
    // server left running does not hold its ports into the next test.
    void cleanup() { svr.reset(); }

    void startsOnEveryAddressAndStopsWithTheLastObserver() {
        StartServer();
        QVERIFY(svr->GetbServerActive());
        // One probe for each of the three ports, spread over both host addresses and the wildcard
        // address.
        QVERIFY(!CanBind(HostIp, 9) && !CanBind(HostIp2, 69) && !CanBind("0.0.0.0", 67));
        TTestObserver second;
        svr->RegisterObserver(&second);
        // If the list took the same observer twice, the single unregister below would leave one
        // entry behind and the server would still be active.
        svr->RegisterObserver(&second); // no duplicate
        // The first observer leaves while the second remains, so the server has to keep running.
        svr->UnregisterObserver(&observer);
        QVERIFY(svr->GetbServerActive());
        svr->UnregisterObserver(&second);
        QVERIFY(!svr->GetbServerActive());
        QVERIFY(CanBind(HostIp, 9) && CanBind(HostIp2, 69) && CanBind("0.0.0.0", 67));

        // Same addresses: the next start checks no port, so a holder of 67 shows only as a failed bind.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));
        // Drops the messages of the first start, so that the searches below see only the failed
        // one.
        log->Clear();
        QVERIFY(!svr->StartServer());
        QVERIFY(!svr->GetbServerActive());
        QVERIFY2(AllLog().contains("Cannot bind UDP port 67"), qPrintable(AllLog()));
        QVERIFY(!AllLog().contains("Port is occupied"));
        QVERIFY(CanBind(HostIp, 9)); // what was bound before the failure is released
        holder.close();
        // No observer is registered any more at this point: starting does not depend on having
        // one.
        QVERIFY(svr->StartServer()); // and a later start succeeds
    }

    // Sets up the server by hand, because StartServer() requires the start to succeed. It is the
    // first start of a new server, so the port check runs and finds the holder before any bind is
    // tried.
    void aHeldPortIsNamedWithItsProcess() {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));
        log = std::make_shared<TRecordingLogSink>();
        svr = std::make_shared<TRefloSvr>();
        svr->CreatLogCtrl(log);
        QVERIFY(!svr->StartServer());
        const QString expected =
            QStringLiteral("Port is occupied\r\nPort: 67\r\nProcess ID: %1\r\nPath: %2")
                .arg(QCoreApplication::applicationPid())
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        // Compares the complete list: one message for the held port and nothing else, such as a
        // failed bind after it.
        QCOMPARE(log->Messages(), QStringList{expected});
        QCOMPARE(log->Entries().front().LineType, TeLineType::ltWarn);
        QVERIFY(CanBind(HostIp, 9) && CanBind(HostIp, 69));
    }

    void upgradeModePacketLeavesFromPort9OfTheLocalAddress() {
        // Bound in another order than the host lists its addresses (as after an interface came or went since
        // the search): the address, not a position, chooses the binding.
        StartServer(1000, TTftpLimits::DefaultRetries, [] {
            std::vector<TLocalAddr> a = LocalIpv4Interfaces();
            std::reverse(a.begin(), a.end());
            return a;
        });
        // The module's side listens on port 9, the destination of the packet.
        auto module = OpenPeerUdp(PeerIp, 9);
        QVERIFY(module);
        for (const QString& local : {HostIp, HostIp2}) {
            QVERIFY(svr->TurnToUpMode("0011223344AB", PeerIp, local));
            const QList<QNetworkDatagram> got = Collect(*module, 300);
            QCOMPARE(got.size(), 1);
            // The length is given because the MAC starts with a zero byte, which would otherwise
            // end the literal.
            const QByteArray mac("\x00\x11\x22\x33\x44\xAB", 6);
            // Six bytes AA and then the MAC four times: 6 + 4 * 6 = 30 bytes.
            QCOMPARE(got[0].data(), QByteArray(6, char(0xAA)) + mac + mac + mac + mac);
            QCOMPARE(got[0].senderAddress().toString(), local);
            QCOMPARE(got[0].senderPort(), 9);
            // The log names both ends of the datagram, and its text is the 30 bytes in hex, with a
            // space after the last one too.
            QVERIFY(log->Entries().back().sHead.contains("[" + local + ":9 -> 10.13.0.2:9]"));
            QCOMPARE(log->Entries().back().sMsg,
                     QString("AA AA AA AA AA AA 00 11 22 33 44 AB 00 11 22 33 44 AB "
                             "00 11 22 33 44 AB 00 11 22 33 44 AB "));
        }

        // No binding has the address (it went since the search): nothing leaves, the log says why.
        QVERIFY(!svr->TurnToUpMode("0011223344AB", PeerIp, "10.13.0.99"));
        QCOMPARE(log->Entries().back().LineType, TeLineType::ltWarn);
        QVERIFY2(log->Entries().back().sMsg.contains(
                     "10.13.0.99 is not one of the upgrade server's local addresses"),
                 qPrintable(log->Entries().back().sMsg));
        // One digit short, one digit too many, and the right length with a character that is not
        // hex.
        for (const QString mac : {"0011223344A", "0011223344ABC", "0011223344AG"})
            QVERIFY(!svr->TurnToUpMode(mac, PeerIp, HostIp));
        // Covers the unknown local address and the three bad MACs together: none of the four calls
        // may have sent anything.
        QVERIFY(Collect(*module, 200).isEmpty());
        // Whatever arrives at port 9 is not logged.
        const qsizetype entries = log->Entries().size();
        module->writeDatagram("x", QHostAddress(HostIp), 9);
        QTest::qWait(100);
        QCOMPARE(log->Entries().size(), entries);
    }

    // A second network (v2 here, v3 in the peer): a reply goes out on the interface its request came in on,
    // never on every interface; a request on a network the server has no address on is not answered.
    void bootpIsAnsweredOnTheInterfaceOfItsRequestOnly() {
        // The interface is moved into the network namespace of this process, which makes it the
        // peer's end of the second network.
        const QString pid = QString::number(PeerPid());
        QVERIFY(Sh("ip link add v2 type veth peer name v3 && ip link set v3 netns " + pid +
                   " && ip addr add 10.14.0.1/24 dev v2 && ip link set v2 up"));
        const auto removeLink = qScopeGuard([] { Sh("ip link del v2"); });
        QCOMPARE(RunInPeer({"sh", "-c", "ip addr add 10.14.0.2/24 dev v3 && ip link set v3 up"}), 0);
        // Wait until the address is listed, because the interface is looked up right after this.
        QVERIFY(QTest::qWaitFor([] { return LocalIpv4Addresses().contains("10.14.0.1"); }, 10000));
        const std::vector<TLocalAddr> all = LocalIpv4Interfaces();
        const auto v2 =
            std::find_if(all.begin(), all.end(), [](const TLocalAddr& a) { return a.sIp == "10.14.0.1"; });
        const std::optional<TLocalAddr> v0 = LocalIpv4InterfaceOf(HostIp);
        // Both are dereferenced below, so a missing one has to end the test here.
        QVERIFY(v2 != all.end() && v0);

        // The second network's address first: an index would name it.
        for (const bool bound : {true, false}) {
            // The first round binds {v2, HostIp}, the second only v2, so in the second the
            // request's own network has no binding. v2 is captured by value because the server
            // calls the function itself to get its addresses.
            StartServer(1000, TTftpLimits::DefaultRetries, [bound, v2 = *v2] {
                std::vector<TLocalAddr> a{v2};
                if (bound) a.push_back(*LocalIpv4InterfaceOf(HostIp));
                return a;
            });
            observer.OnBootp = [this](const TBootpPacket& p, const TUdpBindingInfo& b) {
                // The address of the binding is used twice: as the server address inside the reply
                // and to choose the binding that sends it.
                svr->RespondBootp(BootpReplyTo(p, "10.13.0.77", b.sIp)->ArrByte(), TBootpPacket::Size, b.sIp);
            };
            auto module = OpenPeerUdp("0.0.0.0", 68); // hears broadcasts from both networks
            QVERIFY(module);
            module->writeDatagram(ModuleBootpRequest(), QHostAddress::Broadcast, 67);
            // The module's socket would also hear a copy sent out on the second network, so
            // exactly one datagram here proves that the reply used one interface.
            const QList<QNetworkDatagram> got = Collect(*module, 400);
            if (bound) {
                QCOMPARE(observer.BootpBindings.size(), 1);
                QCOMPARE(observer.BootpBindings[0].sIp, HostIp);
                // The interface index has to agree as well as the address, since it identifies the
                // interface the request came in on.
                QCOMPARE(observer.BootpBindings[0].iInterfaceIndex, v0->iInterfaceIndex);
                QCOMPARE(got.size(), 1);
                QCOMPARE(got[0].senderAddress().toString(), HostIp);
            } else {
                // The request did reach the server, as the log line checked below shows; it was
                // neither passed to the observer nor answered.
                QVERIFY(observer.Bootp.isEmpty());
                QVERIFY(got.isEmpty());
                QVERIFY2(AllLog().contains(": ignored, it arrived on a network without an address of the "
                                           "server"),
                         qPrintable(AllLog()));
            }
        }
    }

    void bootpRequestIsAnsweredFromTheBindingItCameIn() {
        StartServer();
        observer.OnBootp = [this](const TBootpPacket& p, const TUdpBindingInfo& b) {
            svr->RespondBootp(BootpReplyTo(p, "10.13.0.77", b.sIp)->ArrByte(), TBootpPacket::Size, b.sIp);
        };
        auto module = OpenPeerUdp("0.0.0.0", 68);
        QVERIFY(module);
        const QByteArray request = ModuleBootpRequest();
        // A request is exactly 300 bytes long; the data rows of the next test show that 299 and
        // 301 are not accepted.
        QCOMPARE(module->writeDatagram(request, QHostAddress::Broadcast, 67), qint64(300));
        const QNetworkDatagram reply = NextDatagram(*module);
        QVERIFY(reply.isValid());
        QCOMPARE(observer.Bootp.size(), 1);
        // HostIp is the first address of the default list, hence index 0.
        QCOMPARE(observer.BootpBindings[0].iIndex, 0);
        QCOMPARE(observer.BootpBindings[0].sIp, HostIp);
        QCOMPARE(observer.BootpBindings[0].sPeerIp, PeerIp);
        QCOMPARE(observer.BootpBindings[0].iPeerPort, 68);
        QCOMPARE(reply.senderPort(), 67);
        // The expected reply is the request with three changes; comparing all bytes proves that
        // the rest, such as the transaction ID and the MAC, comes back untouched.
        QByteArray expected = request;
        expected[0] = 2;
        expected.replace(12, 8, QByteArray("\x0A\x0D\x00\x4D\x0A\x0D\x00\x4D", 8));
        expected.replace(20, 4, QByteArray("\x0A\x0D\x00\x01", 4));
        QCOMPARE(reply.data().toHex(' '), expected.toHex(' '));
        // The request is one line: what it carries, where from, and who took it; its bytes only with debug
        // on.
        QVERIFY2(
            log->Messages().contains(
                "request of 0011223344AB, xid 0x39465360, firmware tag RN52, from 10.13.0.2:68 on 10.13.0.1 "
                "(client 161.174.187.200, your 213.226.239.252, server 9.22.35.48): for the upgrade of " +
                PeerIp),
            qPrintable(AllLog()));
        // The line with the received bytes is missing because debug is off, while the reply that
        // was sent is logged regardless.
        QVERIFY(!AllLog().contains("[BOOTP] 10.13.0.1:67 <- 10.13.0.2:68"));
        QVERIFY(AllLog().contains("10.13.0.1:67 -> 255.255.255.255:68"));
    }

    void bootpRequestsThatAreNotAccepted_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("enabled");
        // Each row but the last spoils one property of this valid request, so a row that fails
        // points at one check. The rows edit a copy, because replace() works in place.
        const QByteArray good = ModuleBootpRequest();
        QTest::newRow("299 bytes") << good.left(299) << true;
        QTest::newRow("301 bytes") << good + 'x' << true;
        QTest::newRow("flags 0x8000") << QByteArray(good).replace(10, 1, "\x80") << true;
        QTest::newRow("hlen 16") << QByteArray(good).replace(2, 1, "\x10") << true;
        QTest::newRow("op 2") << QByteArray(good).replace(0, 1, "\x02") << true;
        QTest::newRow("hops 1") << QByteArray(good).replace(3, 1, "\x01") << true;
        // The datagram itself is valid here; only the observer's state keeps it from being
        // delivered.
        QTest::newRow("observer not enabled") << good << false;
    }
    void bootpRequestsThatAreNotAccepted() {
        QFETCH(QByteArray, datagram);
        StartServer();
        QFETCH(bool, enabled);
        observer.bEnable = enabled;
        // With debug on the bytes are logged all the same.
        bDebug = true;
        const auto debugOff = qScopeGuard([] { bDebug = false; });
        auto module = OpenPeerUdp("0.0.0.0", 68);
        module->writeDatagram(datagram, QHostAddress::Broadcast, 67);
        // Proves that the datagram arrived. Without this, an empty Bootp list could just mean that
        // it was still on its way. The short wait after it leaves time for a late delivery.
        QTRY_VERIFY(AllLog().contains("[BOOTP] 10.13.0.1:67 <- 10.13.0.2:68"));
        QTest::qWait(50);
        QVERIFY(observer.Bootp.isEmpty());
        QVERIFY(svr->ObserverDevIpExists(PeerIp)); // a disabled observer is still found by its address
    }

    void aRequestGoesToTheUpgradeOfItsModuleOnly() {
        StartServer();
        // Three observers with different claims on the same request; the main one is registered
        // first.
        TTestObserver other, checked;
        observer.Claim = TBootpClaim::bcAnyMac;
        other.Claim = TBootpClaim::bcOwnMac;
        checked.Claim = TBootpClaim::bcMacChecked;
        for (TTestObserver* o : {&other, &checked})
            svr->RegisterObserver(o);
        auto module = OpenPeerUdp("0.0.0.0", 68);
        // Sends one request and returns how many times observer, other and checked heard of it, in
        // that order, then clears the counts so that the calls below are independent.
        const auto send = [&]() -> QList<qsizetype> {
            const qsizetype logged = log->Entries().size();
            module->writeDatagram(ModuleBootpRequest(), QHostAddress::Broadcast, 67);
            // Logged as it is routed, in the same turn.
            [[maybe_unused]] const bool arrived =
                QTest::qWaitFor([&] { return log->Entries().size() > logged; });
            const QList<qsizetype> got{observer.Bootp.size(), other.Bootp.size(), checked.Bootp.size()};
            observer.Bootp.clear();
            other.Bootp.clear();
            checked.Bootp.clear();
            return got;
        };
        // bcOwnMac wins over bcAnyMac whatever the order of registration.
        QCOMPARE(send(), (QList<qsizetype>{0, 1, 0})); // its module's upgrade, though registered later
        other.bEnable = false;
        QCOMPARE(send(), (QList<qsizetype>{1, 0, 0})); // then the first one that takes any MAC
        observer.Claim = TBootpClaim::bcNone;
        // other is still disabled from the step before, so checked is the only one left to hear of
        // it. Being told does not mean the request is taken: the log still calls it ignored.
        QCOMPARE(send(), (QList<qsizetype>{0, 0, 1})); // nobody's: the MAC checkers hear of it
        QVERIFY2(log->Messages().last().endsWith("server 9.22.35.48): ignored, its MAC is not the module's"),
                 qPrintable(AllLog()));
        observer.Claim = TBootpClaim::bcOtherTag; // a stranger with another firmware: nobody hears of it
        checked.bEnable = false;
        QCOMPARE(send(), (QList<qsizetype>{0, 0, 0}));
        // The text differs from that of the step before, so a message left over from there could
        // not pass.
        QVERIFY(log->Messages().last().endsWith(": ignored, its firmware tag is not the file's"));
        // Both are locals, and the server lives on until cleanup(), so they have to be taken out
        // of its list here.
        svr->UnregisterObserver(&other);
        svr->UnregisterObserver(&checked);
    }

    void aGrantedFileThatCannotBeReadEndsAsAFailedTransfer() {
        StartServer();
        observer.Served = QByteArray(10, 'x');
        auto client = OpenPeerUdp(PeerIp, 0);
        // Granted with a stream that is not open: the observer that granted it learns the transfer failed.
        struct TClosed : TTestObserver {
            void HandleReadFile(const TPeerInfo&, bool& grant, std::unique_ptr<QIODevice>& stream,
                                QString&) override {
                // A QBuffer that was never opened: the grant is valid, but reading from it fails.
                stream = std::make_unique<QBuffer>();
                grant = true;
            }
        } closed;
        svr->RegisterObserver(&closed);
        // Only after closed is registered: the server stops when its last observer leaves. From
        // here on closed is the only one that can be asked for the file.
        svr->UnregisterObserver(&observer);
        client->writeDatagram(Rrq("fw.bin"), QHostAddress(HostIp), 69);
        const QNetworkDatagram error = NextDatagram(*client);
        // Opcode 5 is a TFTP error packet: the client is told at once and does not have to time
        // out.
        QCOMPARE(Word(error.data(), 0), quint16(5));
        QTRY_COMPARE(closed.Completed.size(), 1);
        QVERIFY(!closed.Completed[0].first);
        QCOMPARE(closed.Completed[0].second.sPeerIp, PeerIp);
        QVERIFY(AllLog().contains("firmware upgrade failure"));
        svr->UnregisterObserver(&closed);
    }

    void bootpcGetsTheAddressesTheObserverChose() {
        if (QStandardPaths::findExecutable("bootpc").isEmpty() &&
            QStandardPaths::findExecutable("bootpc", {"/usr/sbin", "/sbin"}).isEmpty())
            QSKIP("bootpc is not installed (scripts/setup installs it)");
        StartServer();
        observer.OnBootp = [this](const TBootpPacket& p, const TUdpBindingInfo& b) {
            svr->RespondBootp(BootpReplyTo(p, "10.13.0.77", b.sIp)->ArrByte(), TBootpPacket::Size, b.sIp);
        };
        QProcess bootpc;
        EndsWithTheTest(bootpc);
        const QStringList cmd =
            PeerCommand({"bootpc", "--dev", "v1", "--returniffail", "--timeoutwait", "10"});
        bootpc.start(cmd.front(), cmd.mid(1));
        QVERIFY(bootpc.waitForStarted());
        // Longer than the 10 seconds bootpc itself waits, so without a reply it ends by its own
        // time-out and its output can still be shown.
        QTRY_VERIFY_WITH_TIMEOUT(bootpc.state() == QProcess::NotRunning, 15000);
        const QByteArray out = bootpc.readAllStandardOutput();
        QVERIFY2(out.contains("IPADDR='10.13.0.77'"), out.constData());
        QVERIFY2(out.contains("SERVER='10.13.0.1'"), out.constData());
        // One request was enough: the client accepted the first reply and did not ask again.
        QCOMPARE(observer.Bootp.size(), 1);
    }

    void tftpServesTheObserversStreamWhateverTheName() {
        StartServer();
        observer.Served = QByteArray(1500, 'f');
        auto client = OpenPeerUdp(PeerIp, 0);
        // The name holds a path and a line break, yet the content comes from the observer's
        // stream. The option literals are split after \0 because a digit directly behind it would
        // be read as part of an octal escape.
        client->writeDatagram(Rrq("../../etc/passwd\n[Warn]", "blksize\0"
                                                              "1000\0tsize\0"
                                                              "0\0"_qba),
                              QHostAddress(HostIp), 69);
        QNetworkDatagram d = NextDatagram(*client);
        // Opcode 6 acknowledges the options: the block size is accepted as asked and tsize 0 is
        // answered with the real size. The length is 2 + 8 + 5 + 6 + 5 = 26 bytes, so the
        // literal's own closing NUL is left out.
        QCOMPARE(d.data(), QByteArray("\x00\x06"
                                      "blksize\0"
                                      "1000\0tsize\0"
                                      "1500\0",
                                      26));
        // The transfer runs on a port of its own, and all further packets of the client go there.
        const quint16 tid = static_cast<quint16>(d.senderPort());
        QVERIFY(tid != 69);
        QByteArray received;
        quint16 block = 0;
        // The first pass sends ACK 0, which accepts the options and brings block 1 with 1000
        // bytes, a datagram of 1004. ACK 1 brings block 2 with the other 500 bytes; being shorter
        // than a full block, it ends the loop.
        do {
            client->writeDatagram(Ack(block), QHostAddress(HostIp), tid);
            d = NextDatagram(*client);
            QCOMPARE(Word(d.data(), 0), quint16(3));
            block = Word(d.data(), 2);
            received += d.data().mid(4);
        } while (d.data().size() == 1004);
        // The last block is acknowledged outside the loop; only then is the transfer complete.
        client->writeDatagram(Ack(block), QHostAddress(HostIp), tid);
        QTRY_COMPARE(observer.Completed.size(), 1);
        QVERIFY(observer.Completed[0].first);
        QCOMPARE(received, observer.Served);
        // The line break is logged as the text \x0a, so a file name cannot begin a log line of its
        // own.
        QVERIFY2(AllLog().contains("Request file ../../etc/passwd\\x0a[Warn]"), qPrintable(AllLog()));
        QVERIFY(AllLog().contains("firmware upgrade success"));
        QVERIFY(AllLog().contains("[BOOTP] 10.13.0.1:69 <- 10.13.0.2:"));
    }

    void aDuplicateAckSendsNothingALostAckOneResend() {
        StartServer(400);
        // Without options a block is 512 bytes, so this makes three: 512, 512 and 476.
        observer.Served = QByteArray(1500, 'd');
        auto client = OpenPeerUdp(PeerIp, 0);
        client->writeDatagram(Rrq("fw.bin"), QHostAddress(HostIp), 69);
        QNetworkDatagram d = NextDatagram(*client);
        QCOMPARE(Word(d.data(), 2), quint16(1));
        const quint16 tid = static_cast<quint16>(d.senderPort());
        client->writeDatagram(Ack(1), QHostAddress(HostIp), tid);
        client->writeDatagram(Ack(1), QHostAddress(HostIp), tid); // duplicate
        QList<QNetworkDatagram> got = Collect(*client, 250);      // well within the time-out
        // An answer to both ACKs would have sent block 2 twice.
        QCOMPARE(got.size(), 1);
        QCOMPARE(Word(got[0].data(), 2), quint16(2));
        // ACK 2 is "lost": exactly one resend of block 2 after the time-out, not before.
        got = Collect(*client, 300);
        QCOMPARE(got.size(), 1);
        QCOMPARE(Word(got[0].data(), 2), quint16(2));
        QCOMPARE(got[0].data().size(), 4 + 512);
        client->writeDatagram(Ack(2), QHostAddress(HostIp), tid);
        d = NextDatagram(*client);
        QCOMPARE(Word(d.data(), 2), quint16(3));
        QCOMPARE(d.data().size(), 4 + 1500 - 1024);
        client->writeDatagram(Ack(3), QHostAddress(HostIp), tid);
        QTRY_COMPARE(observer.Completed.size(), 1);
        QVERIFY(observer.Completed[0].first);
    }

    void aPeerThatStopsAnsweringFailsTheTransfer() {
        // 100 ms and two retries, so that giving up takes a fraction of a second.
        StartServer(100, 2);
        observer.Served = QByteArray(100, 'x');
        auto client = OpenPeerUdp(PeerIp, 0);
        client->writeDatagram(Rrq("fw.bin"), QHostAddress(HostIp), 69);
        QTRY_COMPARE_WITH_TIMEOUT(observer.Completed.size(), 1, 3000);
        QVERIFY(!observer.Completed[0].first);
        // The peer is reported with the port the request was sent from, not only with its address.
        QCOMPARE(observer.Completed[0].second,
                 (TPeerInfo{PeerIp, static_cast<quint16>(client->localPort())}));
        // The client has read nothing so far, so everything it was sent is still queued.
        QCOMPARE(Collect(*client, 0).size(), 3); // the block and two resends
        QVERIFY(AllLog().contains("firmware upgrade failure"));
    }

    void aStrangerOnTheTransferPortGetsNoAnswerTheTransferGoesOn() {
        StartServer();
        // Two blocks, 512 and 88 bytes, so the transfer is still open after the first one.
        observer.Served = QByteArray(600, 's');
        auto client = OpenPeerUdp(PeerIp, 0);
        // Same address as the client but another port, so only the port tells the two apart.
        auto stranger = OpenPeerUdp(PeerIp, 0);
        client->writeDatagram(Rrq("fw.bin"), QHostAddress(HostIp), 69);
        const QNetworkDatagram d = NextDatagram(*client);
        const quint16 tid = static_cast<quint16>(d.senderPort());
        client->writeDatagram(Rrq("fw.bin"), QHostAddress(HostIp), 69); // a repeated request starts nothing
        stranger->writeDatagram(Ack(1), QHostAddress(HostIp), tid);
        QVERIFY(Collect(*stranger, 100).isEmpty()); // its sender address may be forged
        // Had the stranger's ACK counted, block 2 would be here; had the repeated request counted,
        // there would be a second block 1. The time-out of 1000 ms is far longer than this wait,
        // so no resend can be mistaken for either.
        QVERIFY(Collect(*client, 0).isEmpty());
        client->writeDatagram(Ack(1), QHostAddress(HostIp), tid);
        QCOMPARE(Word(NextDatagram(*client).data(), 2), quint16(2));
        client->writeDatagram(Ack(2), QHostAddress(HostIp), tid);
        QTRY_COMPARE(observer.Completed.size(), 1);
        // The repeated request did not even reach the observer.
        QCOMPARE(observer.iReadRequests, 1);
    }

    void refusedRequestsLeaveTheServerServing_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("errorCode"); // -1: no answer (not a well-formed request: maybe forged)
        // Lengths are written out because the packets contain NULs: 2 + 7 + 6 = 15 bytes here.
        // Well-formed requests that cannot be served get an error code.
        QTest::newRow("write request") << QByteArray("\x00\x02"
                                                     "fw.bin\0octet\0",
                                                     15)
                                       << 2;
        QTest::newRow("netascii") << QByteArray("\x00\x01"
                                                "fw.bin\0netascii\0",
                                                18)
                                  << 0;
        QTest::newRow("opcode only") << QByteArray("\x00\x01", 2) << -1;
        QTest::newRow("no terminator") << QByteArray("\x00\x01"
                                                     "fw.bin",
                                                     8)
                                       << -1;
        QTest::newRow("no mode") << QByteArray("\x00\x01"
                                               "fw.bin\0",
                                               9)
                                 << -1;
        QTest::newRow("option without value") << Rrq("fw.bin", "blksize\0"_qba) << -1;
        // This row and the two after it carry a well-formed option with a value that cannot be
        // used: the request is refused with code 8, not served with defaults.
        QTest::newRow("block size 4") << Rrq("fw.bin", "blksize\0"
                                                       "4\0"_qba)
                                      << 8;
        QTest::newRow("block size not a number") << Rrq("fw.bin", "blksize\0"
                                                                  "1k\0"_qba)
                                                 << 8;
        QTest::newRow("timeout 0") << Rrq("fw.bin", "timeout\0"
                                                    "0\0"_qba)
                                   << 8;
        QTest::newRow("unknown opcode") << QByteArray("\x00\x09"
                                                      "fw.bin\0octet\0",
                                                      15)
                                        << -1;
        QTest::newRow("ACK to port 69") << QByteArray("\x00\x04\x00\x01", 4) << -1;
        QTest::newRow("error packet") << QByteArray("\x00\x05\x00\x01x\0", 6) << -1;
        QTest::newRow("one byte") << QByteArray("\x01", 1) << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        // The one row in which the observer has no file to give; the test recognises it by its
        // name.
        QTest::newRow("not granted") << Rrq("nothing") << 1;
    }
    void refusedRequestsLeaveTheServerServing() {
        QFETCH(QByteArray, datagram);
        QFETCH(int, errorCode);
        StartServer();
        // Wrapped in a QByteArray to compare the text; two plain C strings would be compared by
        // pointer.
        const bool grant = QTest::currentDataTag() != QByteArray("not granted");
        if (grant) observer.Served = QByteArray(10, 'g');
        auto client = OpenPeerUdp(PeerIp, 0);
        client->writeDatagram(datagram, QHostAddress(HostIp), 69);
        const QList<QNetworkDatagram> got = Collect(*client, 150);
        if (errorCode < 0) {
            QVERIFY(got.isEmpty());
        } else {
            QCOMPARE(got.size(), 1);
            QCOMPARE(Word(got[0].data(), 0), quint16(5));
            QCOMPARE(Word(got[0].data(), 2), quint16(errorCode));
            // The message in an error packet has to end with a NUL.
            QVERIFY(got[0].data().endsWith('\0'));
        }
        if (!grant) {
            QVERIFY2(
                AllLog().contains(QString("10.13.0.2:%1 read request refused: no upgrade waits for 10.13.0.2")
                                      .arg(client->localPort())),
                qPrintable(AllLog()));
            // Nothing is served in this row, so the follow-up request below would be refused as
            // well.
            return;
        }
        // The same client sends a valid request next: whatever the row did, the server must still
        // serve it with block 1, which is 4 + 10 = 14 bytes.
        client->writeDatagram(Rrq("next"), QHostAddress(HostIp), 69);
        const QNetworkDatagram d = NextDatagram(*client);
        QCOMPARE(d.data(), QByteArray("\x00\x03\x00\x01gggggggggg", 14));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
ORVEX_TESTNET_MAIN(TstRefloNet)
#include "tst_reflo_net.moc"
