// orvex-cli serve against TFTP clients nobody here wrote (curl, tftp-hpa, atftp), in a private network
// namespace; and the start without the privilege to bind ports below 1024.

#include "platform/uTftpPacket.h"
#include "uTestNet.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace TestNet;

namespace {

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

QByteArray Md5(const QByteArray& A) {
    return QCryptographicHash::hash(A, QCryptographicHash::Md5).toHex();
}

bool Installed(const QString& AsTool) {
    return !QStandardPaths::findExecutable(AsTool).isEmpty() ||
           !QStandardPaths::findExecutable(AsTool, {"/usr/sbin", "/sbin"}).isEmpty();
}

// orvex-cli serve, running until the object goes.
class TServe {
public:
    TServe(const QString& AsFile, int AiSkip, const QStringList& APrefix = {}) {
        EndsWithTheTest(FProcess);
        FProcess.setProgram(APrefix.isEmpty() ? ORVEX_CLI_PATH : APrefix.front());
        FProcess.setArguments(APrefix.mid(1) +
                              (APrefix.isEmpty() ? QStringList() : QStringList{ORVEX_CLI_PATH}) +
                              QStringList{"serve", "--file", AsFile, "--skip", QString::number(AiSkip)});
        FProcess.start();
    }
    ~TServe() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate(); // as Ctrl+C would
            if (!FProcess.waitForFinished(5000)) FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    bool WaitServing() {
        return QTest::qWaitFor(
                   [&] { return Output().contains("serving ") || FProcess.state() == QProcess::NotRunning; },
                   10000) &&
               Output().contains("serving ");
    }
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

QStringList ClientCommand(const QString& AsClient, const QString& AsOut) {
    if (AsClient == "curl") return {"curl", "-s", "-S", "-o", AsOut, "tftp://" + HostIp + "/fw.bin"};
    if (AsClient == "curl-1468")
        return {"curl", "-s", "-S", "--tftp-blksize", "1468", "-o", AsOut, "tftp://" + HostIp + "/fw.bin"};
    if (AsClient == "tftp-hpa") return {"tftp", "-m", "binary", HostIp, "-c", "get", "fw.bin", AsOut};
    return {"atftp", "--get", "-r", "fw.bin", "-l", AsOut, HostIp};
}

const QStringList Clients{"curl", "curl-1468", "tftp-hpa", "atftp"};

} // namespace

class TstTftpClients : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QMap<qint64, QString> files; // size -> path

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
        if (!Ready()) QSKIP(qPrintable(SkipReason()));
        QVERIFY(dir.isValid());
    }

    void clientsFetchEveryByte_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("skip");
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
        QFile::remove(out);
        QByteArray clientOutput;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(RunInPeer(ClientCommand(client, out), &clientOutput, 60000), 0);
        const qint64 ms = timer.elapsed();
        QFile got(out);
        QVERIFY2(got.open(QIODevice::ReadOnly), clientOutput.constData());
        QFile expected(file);
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(Md5(got.readAll()), Md5(expected.readAll().mid(skip)));
        QTRY_VERIFY(serve.Output().contains(" success"));
        if (size > (1 << 20)) qInfo("%s: %lld bytes in %lld ms", qPrintable(client), size, ms);
    }

    // The size announced is the size served: the file less what --skip leaves out.
    void tsizeSaysWhatIsServed() {
        TServe serve(FileOf(1 << 20), 4);
        QVERIFY(serve.WaitServing());
        auto client = OpenPeerUdp(PeerIp, 0);
        QVERIFY(client);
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
        client->writeDatagram(TftpErrorPacket(TTftpErrorCode::NotDefined, "enough"), QHostAddress(HostIp),
                              static_cast<quint16>(oack.senderPort()));
        QTRY_VERIFY(serve.Output().contains(" failure"));
    }

    void serveRefusesWhatItCannotServe_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no file") << QStringList{"serve"};
        QTest::newRow("missing file") << QStringList{"serve", "--file", "/nonexistent/fw.bin"};
        QTest::newRow("negative skip") << QStringList{"serve", "--file", ORVEX_CLI_PATH, "--skip", "-1"};
        QTest::newRow("foreign address")
            << QStringList{"serve", "--file", ORVEX_CLI_PATH, "--bind", "192.0.2.1"};
    }
    void serveRefusesWhatItCannotServe() {
        QFETCH(QStringList, args);
        QByteArray out;
        QCOMPARE(Run(ORVEX_CLI_PATH, args, &out, 10000), 2);
        QVERIFY(out.contains("orvex-cli"));
    }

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
};

ORVEX_TESTNET_MAIN(TstTftpClients)
#include "tst_tftp_clients.moc"
