// orvex-cli serve against TFTP clients nobody here wrote (curl, tftp-hpa, atftp), in a private network
// namespace; the start without the privilege to bind ports below 1024; and the TFTP server against peers
// that try to tie it up or use it as a reflector.

#include "platform/uTftpPacket.h"
#include "platform/uTftpServer.h"
#include "uTestNet.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace TestNet;

namespace {

// A xorshift generator with a fixed seed, so the same size gives the same bytes on every run. The
// data does not repeat from one 512-byte block to the next, so a lost, doubled or swapped block
// changes the digest.
QByteArray Pattern(qint64 AiSize) {
    QByteArray d(AiSize, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < AiSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        d[i] = static_cast<char>(x);
    }
    return d;
}

// Digests are compared instead of contents, so a mismatch prints two short hex strings and not
// megabytes of data.
QByteArray Md5(const QByteArray& A) {
    return QCryptographicHash::hash(A, QCryptographicHash::Md5).toHex();
}

// The second lookup covers the system directories, which are often not on an ordinary user's PATH.
bool Installed(const QString& AsTool) {
    return !QStandardPaths::findExecutable(AsTool).isEmpty() ||
           !QStandardPaths::findExecutable(AsTool, {"/usr/sbin", "/sbin"}).isEmpty();
}

// orvex-cli serve, running until the object goes.
class TServe {
public:
    // With a prefix, its first word becomes the program and orvex-cli moves into the arguments:
    // {"setpriv", "--bounding-set=...", "--"} runs setpriv --bounding-set=... -- orvex-cli serve
    // --file F --skip N. EndsWithTheTest must come before start(), because its modifier runs in
    // the child between fork and exec.
    TServe(const QString& AsFile, int AiSkip, const QStringList& APrefix = {}) {
        EndsWithTheTest(FProcess);
        FProcess.setProgram(APrefix.isEmpty() ? ORVEX_CLI_PATH : APrefix.front());
        FProcess.setArguments(APrefix.mid(1) +
                              (APrefix.isEmpty() ? QStringList() : QStringList{ORVEX_CLI_PATH}) +
                              QStringList{"serve", "--file", AsFile, "--skip", QString::number(AiSkip)});
        FProcess.start();
    }
    // Asks for an orderly end first and kills only after 5 s. The last wait reaps a killed child,
    // so QProcess is not destroyed while its process still runs.
    ~TServe() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate(); // as Ctrl+C would
            if (!FProcess.waitForFinished(5000)) FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    // An exit of the program also ends the wait, so a failed start is reported at once and not
    // after 10 s. The second look at the output then tells the two cases apart.
    bool WaitServing() {
        return QTest::qWaitFor(
                   [&] { return Output().contains("serving ") || FProcess.state() == QProcess::NotRunning; },
                   10000) &&
               Output().contains("serving ");
    }
    // Reading drains the pipe, so the text is gathered in FOut. Callers can poll this and still
    // find a phrase that arrived earlier or in two pieces.
    QByteArray Output() {
        FOut += FProcess.readAllStandardOutput();
        return FOut;
    }
    QByteArray Errors() {
        FErr += FProcess.readAllStandardError();
        return FErr;
    }
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
    QByteArray FOut, FErr;
};

// Each command writes what it fetched to AsOut; any name not matched above the last line means
// atftp. The block size 1468 fills an Ethernet frame: 1468 data + 4 TFTP + 8 UDP + 20 IP = 1500
// bytes.
QStringList ClientCommand(const QString& AsClient, const QString& AsOut) {
    if (AsClient == "curl") return {"curl", "-s", "-S", "-o", AsOut, "tftp://" + HostIp + "/fw.bin"};
    if (AsClient == "curl-1468")
        return {"curl", "-s", "-S", "--tftp-blksize", "1468", "-o", AsOut, "tftp://" + HostIp + "/fw.bin"};
    if (AsClient == "tftp-hpa") return {"tftp", "-m", "binary", HostIp, "-c", "get", "fw.bin", AsOut};
    return {"atftp", "--get", "-r", "fw.bin", "-l", AsOut, HostIp};
}

// Four labels but three tools: curl-1468 is curl asking for a larger block size. The labels also
// become part of the test row names and output file names.
const QStringList Clients{"curl", "curl-1468", "tftp-hpa", "atftp"};

// A second address of the peer host: one peer floods from it, another client uses PeerIp.
const QString PeerIp2 = QStringLiteral("10.13.0.3");

// Builds a read request: opcode 1, then name and mode, each ended by a zero byte. AOptions is
// appended as it is, so it must bring its own zero bytes, and malformed options can be passed on
// purpose.
QByteArray Rrq(const QByteArray& AName, const QByteArray& AOptions = QByteArray(),
               const QByteArray& AMode = "octet") {
    return QByteArray("\x00\x01", 2) + AName + '\0' + AMode + '\0' + AOptions;
}
// Reads a big-endian 16-bit field: offset 0 is the opcode, offset 2 the block number or error
// code. A datagram too short, such as the empty one NextDatagram gives on time-out, yields 0xFFFF,
// which equals no value the tests expect.
quint16 Word(const QByteArray& A, int AiAt) {
    return A.size() < AiAt + 2 ? 0xFFFF : static_cast<quint16>((quint8(A[AiAt]) << 8) | quint8(A[AiAt + 1]));
}

// Every datagram on ASocket within AiMs.
QList<QByteArray> Collect(QUdpSocket& ASocket, int AiMs) {
    // qWait keeps the event loop running, so a server living in this process goes on working and
    // may still send during the wait.
    QTest::qWait(AiMs);
    QList<QByteArray> out;
    while (ASocket.hasPendingDatagrams())
        out.append(ASocket.receiveDatagram().data());
    return out;
}

// Our TFTP server in this process on HostIp:69, granting every read request a file; what it says is kept.
struct TServer {
    TTftpServer Server;
    QStringList Status;
    QList<bool> Completed;
    // The handlers registered here capture this, so the object must stay where it was built.
    // AsFile is captured by value because the handler runs long after the constructor's argument
    // may be gone.
    explicit TServer(const QString& AsFile, const TTftpLimits& ALimits) {
        Server.Listener().AddBinding(*LocalIpv4InterfaceOf(HostIp));
        Server.SetLimits(ALimits);
        Server.RegisterOnReadFile(
            [AsFile](const QByteArray&, const TPeerInfo&, bool& AGrant, std::unique_ptr<QIODevice>& AStream) {
                // The requested name is ignored. Each request opens its own QFile, so parallel
                // transfers have separate read positions, and the stream's ownership passes to the
                // server.
                auto f = std::make_unique<QFile>(AsFile);
                AGrant = f->open(QIODevice::ReadOnly);
                AStream = std::move(f);
            });
        Server.RegisterOnStatus([this](const QString& AsText) { Status.append(AsText); });
        Server.RegisterOnTransferComplete(
            [this](bool AbSuccess, const TPeerInfo&) { Completed.append(AbSuccess); });
    }
    bool Start() {
        TUdpBindFailure failure;
        return Server.Activate(failure);
    }
    // Counts status lines that contain AsPart, which lets a test prove that something was logged
    // exactly once.
    int StatusLines(const QString& AsPart) const { return static_cast<int>(Status.filter(AsPart).size()); }
};

} // namespace

// The tests come in two kinds. Those about the program start orvex-cli as a child through TServe;
// the last two run TServer in this process to look at its counters, and so must keep the event
// loop turning while they wait.
class TstTftpClients : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QMap<qint64, QString> files; // size -> path

    // Makes the file on first use and returns the same path afterwards, so tests must not change
    // it. An empty string means it could not be written. The QFile closes at the end of the block,
    // so the data is flushed before the path is returned.
    QString FileOf(qint64 AiSize) {
        if (!files.contains(AiSize)) {
            const QString path = dir.filePath(QStringLiteral("fw-%1.bin").arg(AiSize));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(Pattern(AiSize)) != AiSize) return QString();
            files.insert(AiSize, path);
        }
        return files.value(AiSize);
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, so the other tests need not ask whether
        // the network exists.
        if (!Ready()) QSKIP(qPrintable(SkipReason()));
        QVERIFY(dir.isValid());
    }

    void clientsFetchEveryByte_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("skip");
        // 511, 512 and 513 lie around the default block size; a file of exactly 512 bytes needs an
        // empty second block to mark its end. 33 MiB is 67584 blocks of 512 bytes, more than the
        // 65535 a 16-bit block number can hold, so the number has to wrap.
        for (const qint64 size : {0LL, 511LL, 512LL, 513LL, 1LL << 20, 33LL << 20})
            for (const QString& c : Clients)
                QTest::addRow("%s %lld", qPrintable(c), size) << c << size << 0;
        for (const QString& c : Clients)
            QTest::addRow("%s 1 MiB skip 4", qPrintable(c)) << c << qint64(1 << 20) << 4;
    }
    void clientsFetchEveryByte() {
        QFETCH(QString, client);
        QFETCH(qint64, size);
        QFETCH(int, skip);
        const QString tool = client.startsWith("curl") ? "curl" : client == "tftp-hpa" ? "tftp" : "atftp";
        if (!Installed(tool)) QSKIP(qPrintable(tool + " is not installed (scripts/setup installs it)"));
        const QString file = FileOf(size);
        QVERIFY(!file.isEmpty());
        TServe serve(file, skip);
        QVERIFY2(serve.WaitServing(), serve.Errors().constData());
        const QString out = dir.filePath("got-" + client);
        // Rows share one output name per client. Without this, a client that wrote nothing could
        // be judged by the file of an earlier row.
        QFile::remove(out);
        QByteArray clientOutput;
        QElapsedTimer timer;
        timer.start();
        // This call blocks the event loop, which is fine here because the server is a separate
        // process.
        QCOMPARE(RunInPeer(ClientCommand(client, out), &clientOutput, 60000), 0);
        const qint64 ms = timer.elapsed();
        QFile got(out);
        QVERIFY2(got.open(QIODevice::ReadOnly), clientOutput.constData());
        QFile expected(file);
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(Md5(got.readAll()), Md5(expected.readAll().mid(skip)));
        // The client can exit before the server's closing line has come through the pipe, so this
        // polls.
        QTRY_VERIFY(serve.Output().contains(" success"));
        if (size > (1 << 20)) qInfo("%s: %lld bytes in %lld ms", qPrintable(client), size, ms);
    }

    // The size announced is the size served: the file less what --skip leaves out.
    void tsizeSaysWhatIsServed() {
        // 1048576 bytes less 4 leaves the 1048572 expected in the answer.
        TServe serve(FileOf(1 << 20), 4);
        QVERIFY(serve.WaitServing());
        auto client = OpenPeerUdp(PeerIp, 0);
        QVERIFY(client);
        // The explicit length is needed because the text holds zero bytes. The literals are split
        // because the compiler would otherwise read \x01f as one hex escape and \00 as one octal
        // escape.
        client->writeDatagram(QByteArray("\x00\x01"
                                         "fw.bin\0octet\0tsize\0"
                                         "0\0",
                                         23),
                              QHostAddress(HostIp), 69);
        const QNetworkDatagram oack = NextDatagram(*client);
        QCOMPARE(oack.data(), QByteArray("\x00\x06"
                                         "tsize\0"
                                         "1048572\0",
                                         16));
        // The error goes to the port the answer came from, which belongs to this transfer, and not
        // to 69. It ends the transfer, which the server reports as a failure.
        client->writeDatagram(TftpErrorPacket(TTftpErrorCode::NotDefined, "enough"), QHostAddress(HostIp),
                              static_cast<quint16>(oack.senderPort()));
        QTRY_VERIFY(serve.Output().contains(" failure"));
    }

    void serveRefusesWhatItCannotServe_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no file") << QStringList{"serve"};
        QTest::newRow("missing file") << QStringList{"serve", "--file", "/nonexistent/fw.bin"};
        // The program's own path stands in for a file that surely exists, so the option under test
        // is the only thing wrong.
        QTest::newRow("negative skip") << QStringList{"serve", "--file", ORVEX_CLI_PATH, "--skip", "-1"};
        QTest::newRow("foreign address")
            << QStringList{"serve", "--file", ORVEX_CLI_PATH, "--bind", "192.0.2.1"};
    }
    void serveRefusesWhatItCannotServe() {
        QFETCH(QStringList, args);
        QByteArray out;
        // Exit status 2 marks a refused command line, unlike the 1 of a failed bind below. Run
        // merges both output channels, and returns -1 if the program starts serving and is still
        // running after 10 s.
        QCOMPARE(Run(ORVEX_CLI_PATH, args, &out, 10000), 2);
        QVERIFY(out.contains("orvex-cli"));
    }

    // Taking the capability out of the bounding set keeps orvex-cli from gaining it on exec, even
    // as root of the namespace. The port setting belongs to the network namespace, so the host's
    // value is not touched.
    void withoutThePrivilegeTheStartFailsNamingPort9() {
        if (!Installed("setpriv")) QSKIP("setpriv is not installed");
        const QString sysctl = "/proc/sys/net/ipv4/ip_unprivileged_port_start";
        QFile setting(sysctl);
        QVERIFY(setting.open(QIODevice::ReadOnly));
        const QByteArray original = setting.readAll().trimmed();
        setting.close();
        auto setStart = [&](const QByteArray& AValue) {
            QFile f(sysctl);
            return f.open(QIODevice::WriteOnly) && f.write(AValue + "\n") > 0;
        };
        // With 1024, ports 9, 67 and 69 are all out of reach. With 67, only port 9 is, so the
        // start must fail on that port alone. The message has to name port 9 in both cases.
        for (const QByteArray& start : {QByteArray("1024"), QByteArray("67")}) {
            QVERIFY(setStart(start));
            TServe serve(FileOf(600), 0, {"setpriv", "--bounding-set=-net_bind_service", "--"});
            QVERIFY(serve.Process().waitForFinished(10000)); // nothing hangs
            QCOMPARE(serve.Process().exitCode(), 1);
            const QByteArray err = serve.Errors();
            QVERIFY2(err.contains("Cannot bind UDP port 9 on " + HostIp.toLatin1()), err.constData());
            QVERIFY(err.contains("sudo setcap cap_net_bind_service=+ep " ORVEX_CLI_PATH));
            QVERIFY(err.contains("sudo sysctl net.ipv4.ip_unprivileged_port_start=9"));
            QVERIFY(!err.contains("port 67") && !err.contains("port 69"));
        }
        QVERIFY(setStart(original));
        // With the privilege back the same program starts.
        TServe serve(FileOf(600), 0);
        QVERIFY(serve.WaitServing());
    }

    // 64 clients from one address ask for the longest time-out and never acknowledge: 8 are served (the
    // time-out they asked for is not acknowledged), the rest refused and logged once; a client from another
    // address is served at once, and the silent ones hold nothing after three time-outs.
    void silentClientsCannotTieUpTheServer() {
        if (!Installed("curl")) QSKIP("curl is not installed (scripts/setup installs it)");
        // "replace" also succeeds when the address is already there, where "add" would fail.
        QCOMPARE(RunInPeer({"ip", "addr", "replace", PeerIp2 + "/24", "dev", "v1"}), 0);
        TTftpLimits limits;
        limits.iTimeoutMs = 1500; // the default, which a time-out above the ceiling leaves in place
        TServer tftp(FileOf(256 << 10), limits);
        QVERIFY(tftp.Start());
        std::vector<std::unique_ptr<QUdpSocket>> silent;
        for (int i = 0; i < 64; ++i) {
            silent.push_back(OpenPeerUdp(PeerIp2, 0));
            QVERIFY(silent.back());
            silent.back()->writeDatagram(Rrq("fw.bin", QByteArray("timeout\0"
                                                                  "255\0",
                                                                  12)),
                                         QHostAddress(HostIp), 69);
        }
        // Takes exactly one datagram from each socket, in the order of silent, so that first[i]
        // belongs to silent[i]. Later resends stay queued for the count at the end.
        QList<QByteArray> first;
        for (auto& s : silent)
            first.append(NextDatagram(*s).data());
        const int served =
            static_cast<int>(std::count_if(first.begin(), first.end(), [](const QByteArray& d) {
                return Word(d, 0) == 3 && Word(d, 2) == 1 && d.size() == 4 + 512; // DATA 1 at once: no OACK
            }));
        const int busy = static_cast<int>(std::count_if(first.begin(), first.end(), [](const QByteArray& d) {
            return Word(d, 0) == 5 && d.contains("Server busy");
        }));
        // With 8 allowed per address, 8 of the 64 get data and 56 get the error.
        QCOMPARE(served, TTftpLimits::DefaultMaxTransfersPerPeer);
        QCOMPARE(busy, 64 - TTftpLimits::DefaultMaxTransfersPerPeer);
        QCOMPARE(tftp.Server.RunningTransfers(), TTftpLimits::DefaultMaxTransfersPerPeer);
        QCOMPARE(tftp.StatusLines("server busy"), 1);

        // curl is started without blocking because the server runs on this thread. RunInPeer would
        // stop the event loop, and no block would be sent until it returned.
        QProcess curl;
        EndsWithTheTest(curl);
        const QString out = dir.filePath("got-while-busy");
        const QStringList cmd = PeerCommand(ClientCommand("curl", out));
        QElapsedTimer timer;
        timer.start();
        curl.start(cmd.front(), cmd.mid(1));
        QVERIFY(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(curl.exitCode(), 0);
        // The list must hold this one success and nothing else, so no silent transfer has ended
        // yet.
        QTRY_COMPARE(tftp.Completed, QList<bool>{true});
        // Served before the silent ones ended: they still ran.
        QCOMPARE(tftp.Server.RunningTransfers(), TTftpLimits::DefaultMaxTransfersPerPeer);
        qInfo("curl served in %lld ms beside 8 silent clients", timer.elapsed());
        QFile got(out), expected(FileOf(256 << 10));
        QVERIFY(got.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        QCOMPARE(Md5(got.readAll()), Md5(expected.readAll()));

        // Each silent transfer sends at 0, 1.5 and 3 s and gives up at about 4.5 s; the limit of
        // 7.5 s adds 3 s of slack.
        QTRY_COMPARE_WITH_TIMEOUT(tftp.Server.RunningTransfers(), 0, 3 * limits.iTimeoutMs + 3000);
        QCOMPARE(tftp.Completed.count(false), TTftpLimits::DefaultMaxTransfersPerPeer);
        for (size_t i = 0; i < silent.size(); ++i) {
            // Only the first round waits: those 200 ms let late datagrams reach all the sockets,
            // and the others then just read what is queued.
            const QList<QByteArray> more = Collect(*silent[i], i == 0 ? 200 : 0);
            // A served one got its block twice more (two resends), then nothing; a refused one nothing more.
            QCOMPARE(more.size(), Word(first[int(i)], 0) == 3 ? 2 : 0);
        }
        // The address holds no slot any more.
        silent[0]->writeDatagram(Rrq("again"), QHostAddress(HostIp), 69);
        // Opcode 3 is DATA, so the request got a slot; the unknown name does not matter, as the
        // handler ignores it.
        QCOMPARE(Word(NextDatagram(*silent[0]).data(), 0), quint16(3));
    }

    // Nothing but a well-formed request earns a stranger an answer, so a forged sender address cannot turn
    // the server against another host; what it drops is logged once per address.
    void strangersGarbageGetsNoAnswer() {
        TServer tftp(FileOf(600), TTftpLimits{});
        QVERIFY(tftp.Start());
        auto stranger = OpenPeerUdp(PeerIp, 0);
        QVERIFY(stranger);
        // Each entry breaks off or goes wrong at a different point: no full opcode, a name without
        // its end, a missing mode, an option without a value, an unknown opcode, packets that
        // belong inside a transfer, and noise.
        const QList<QByteArray> garbage{
            QByteArray(),
            QByteArray("\x01", 1),
            QByteArray("\x00\x01", 2),
            QByteArray("\x00\x01"
                       "fw.bin",
                       8),
            QByteArray("\x00\x01"
                       "fw.bin\0",
                       9),
            QByteArray("\x00\x02"
                       "fw.bin\0",
                       9),
            Rrq("fw.bin", QByteArray("blksize\0", 8)),
            QByteArray("\x00\x09"
                       "fw.bin\0octet\0",
                       15),
            TftpAckPacket(1),
            TftpDataPacket(1, "xx"),
            TftpOackPacket({{"blksize", "512"}}),
            TftpErrorPacket(TTftpErrorCode::NotDefined, "no"),
            Pattern(1400),
        };
        // Well within the receive buffer: the server reads nothing until this test yields.
        for (int round = 0; round < 5; ++round)
            for (const QByteArray& g : garbage)
                stranger->writeDatagram(g, QHostAddress(HostIp), 69);
        // Larger than the link's frames, so it travels in fragments but reaches the server as one
        // datagram.
        stranger->writeDatagram(Pattern(65000), QHostAddress(HostIp), 69);
        // Well-formed requests are still answered, in order: whatever came back first answered the garbage.
        stranger->writeDatagram(QByteArray("\x00\x02"
                                           "fw.bin\0octet\0",
                                           15),
                                QHostAddress(HostIp), 69);
        stranger->writeDatagram(Rrq("fw.bin", QByteArray(), "netascii"), QHostAddress(HostIp), 69);
        // The write request was sent first, so its access violation must be the first answer; the
        // netascii refusal, which names octet, comes second.
        const QByteArray first = NextDatagram(*stranger, 5000).data();
        QCOMPARE(Word(first, 0), quint16(5));
        QCOMPARE(Word(first, 2), quint16(TTftpErrorCode::AccessViolation));
        const QByteArray second = NextDatagram(*stranger).data();
        QCOMPARE(Word(second, 0), quint16(5));
        QVERIFY(second.contains("octet"));
        QVERIFY(Collect(*stranger, 100).isEmpty());
        // 13 kinds in 5 rounds and the large one make 66 dropped datagrams, yet only one line.
        QCOMPARE(tftp.StatusLines("dropped unanswered"), 1);
        QCOMPARE(tftp.StatusLines(PeerIp + ":"), 3); // the drop, the write request, the netascii request

        // A stranger on a transfer's port gets no answer either; the transfer goes on. Its own peer, having a
        // transfer, is told when it sends the wrong thing to port 69.
        auto client = OpenPeerUdp(PeerIp2, 0);
        client->writeDatagram(Rrq("fw.bin"), QHostAddress(HostIp), 69);
        const QNetworkDatagram block1 = NextDatagram(*client);
        QCOMPARE(Word(block1.data(), 2), quint16(1));
        // The server answers from a port of its own for each transfer, and the client must send
        // its acknowledgements there.
        const quint16 tid = static_cast<quint16>(block1.senderPort());
        for (const QByteArray& g : garbage)
            stranger->writeDatagram(g.left(1400), QHostAddress(HostIp), tid);
        // A valid acknowledgement from the wrong sender. Had the server accepted it, block 2 would
        // go to the client without the client asking for it.
        stranger->writeDatagram(TftpAckPacket(1), QHostAddress(HostIp), tid);
        client->writeDatagram(TftpAckPacket(1), QHostAddress(HostIp), 69);
        QCOMPARE(Word(NextDatagram(*client).data(), 2), quint16(TTftpErrorCode::IllegalOperation));
        // 600 bytes make a block of 512 and one of 88. The short block is the last, so
        // acknowledging it completes the transfer.
        client->writeDatagram(TftpAckPacket(1), QHostAddress(HostIp), tid);
        const QByteArray block2 = NextDatagram(*client).data();
        QCOMPARE(Word(block2, 2), quint16(2));
        client->writeDatagram(TftpAckPacket(2), QHostAddress(HostIp), tid);
        QTRY_COMPARE(tftp.Completed, QList<bool>{true});
        QVERIFY(Collect(*stranger, 100).isEmpty());
    }
};

// Supplies main, which re-runs the program in its own namespace before any Qt application object
// exists, then builds the network, runs the tests and tears it down. The moc include is needed
// because the Q_OBJECT class is defined in a source file.
ORVEX_TESTNET_MAIN(TstTftpClients)
#include "tst_tftp_clients.moc"
