// Who holds a UDP port: the /proc tables, a real socket of this process, and a holder whose process
// cannot be seen.
#include "platform/uProcessFiles.h"
#include "platform/uUdpPortOwner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <unistd.h>

// Each slot runs on its own, and parsesTables_data feeds parsesTables one row at a time. The
// socket tests read the real tables of the running system, while the others pass in table text or
// a directory tree made to look like /proc.
class TstUdpPortOwner : public QObject {
    Q_OBJECT
private slots:
    void parsesTables_data();
    void parsesTables();
    void findsOwnSocket();
    void holderOnOtherAddressDoesNotBlock();
    void unseenProcessStillReported();
    void unreadableTable();
    void openFileHolderIsAnotherProcess();
};

namespace {
// The parser has to skip this heading. The "head only" row checks that it yields no entry of its
// own.
const QByteArray Head4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops\n";

// Only the address, uid and inode vary. AsLocal is pasted in unchecked, so the same helper also
// builds IPv6 rows and malformed ones.
QByteArray Row4(const char* AsLocal, int AiUid, int AiInode) {
    return QByteArray("  12: ") + AsLocal + " 00000000:0000 07 00000000:00000000 00:00000000 00000000  " +
           QByteArray::number(AiUid) + "        0 " + QByteArray::number(AiInode) + " 2 0000000000000000 0\n";
}
} // namespace

void TstUdpPortOwner::parsesTables_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("v6");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rows");
    QTest::newRow("loopback") << Head4 + Row4("0100007F:BF03", 1000, 7) << false << "127.0.0.1" << 48899 << 1;
    QTest::newRow("any") << Head4 + Row4("00000000:0045", 0, 8) << false << "0.0.0.0" << 69 << 1;
    QTest::newRow("lan") << Head4 + Row4("0101A8C0:0043", 0, 9) << false << "192.168.1.1" << 67 << 1;
    QTest::newRow("v6 any") << Head4 + Row4("00000000000000000000000000000000:BF03", 0, 10) << true
                            << "::" << 48899 << 1;
    // An IPv6 address is four such words, each reversed by itself: FFFF0000 gives 0000FFFF and
    // 0100000A gives 0A000001, hence ::ffff:10.0.0.1. Reversing all 16 bytes at once would give a
    // wrong address.
    QTest::newRow("v6 mapped") << Head4 + Row4("0000000000000000FFFF00000100000A:0009", 0, 11) << true
                               << "::ffff:10.0.0.1" << 9 << 1;
    // From here on no entry may come out: a damaged row is dropped, not reported with port 0.
    QTest::newRow("bad port") << Head4 + Row4("0100007F:XYZ", 0, 1) << false << "" << 0 << 0;
    QTest::newRow("short line") << Head4 + QByteArray("  1: 0100007F:0045 00000000:0000\n") << false << ""
                                << 0 << 0;
    // Eight hex digits are too few for an IPv6 address, which needs 32.
    QTest::newRow("v4 text as v6") << Head4 + Row4("0100007F:0045", 0, 1) << true << "" << 0 << 0;
    QTest::newRow("head only") << Head4 << false << "" << 0 << 0;
}

void TstUdpPortOwner::parsesTables() {
    QFETCH(QByteArray, text);
    QFETCH(bool, v6);
    QFETCH(QString, ip);
    QFETCH(int, port);
    QFETCH(int, rows);
    const std::vector<TUdpSocketRow> parsed = ParseProcNetUdp(text, v6);
    QCOMPARE(static_cast<int>(parsed.size()), rows);
    // With zero rows expected the vector is empty, so parsed[0] must not be touched.
    if (rows) {
        QCOMPARE(parsed[0].sLocalIp, ip);
        QCOMPARE(int(parsed[0].iLocalPort), port);
    }
}

void TstUdpPortOwner::findsOwnSocket() {
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::AnyIPv4, 0));
    const TUdpPortOwner owner = GetUdpPortOwner(socket.localPort(), {QStringLiteral("10.1.2.3")});
    QVERIFY(owner.bTableRead);
    QVERIFY(owner.bHeld);
    QCOMPARE(owner.iPid, std::int64_t(getpid()));
    QCOMPARE(owner.sPath, QCoreApplication::applicationFilePath());
    // Only the end is compared, which leaves the lines before the process ID open.
    QVERIFY(PortOccupiedText("Port is occupied", socket.localPort(), owner)
                .endsWith("Process ID: " + QString::number(getpid()) + "\r\nPath: " + owner.sPath));
}

void TstUdpPortOwner::holderOnOtherAddressDoesNotBlock() {
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    // A loopback socket does not clash with a bind to 10.1.2.3. With no address list, as in the
    // last check, any holder of the port counts.
    QVERIFY(!GetUdpPortOwner(socket.localPort(), {QStringLiteral("10.1.2.3")}).bHeld);
    QVERIFY(GetUdpPortOwner(socket.localPort(), {QStringLiteral("127.0.0.1")}).bHeld);
    QVERIFY(GetUdpPortOwner(socket.localPort()).bHeld);
}

// Another user's socket: its row and uid are visible, its process is not.
void TstUdpPortOwner::unseenProcessStillReported() {
    QTemporaryDir proc;
    QVERIFY(QDir(proc.path()).mkpath("net"));
    QFile udp(proc.path() + "/net/udp");
    QVERIFY(udp.open(QIODevice::WriteOnly));
    // Inode 4711 is what ties this row to a process. Uid 0 supplies the user name root even when
    // no process is found.
    udp.write(Head4 + Row4("00000000:BF03", 0, 4711));
    udp.close();
    QVERIFY(QDir(proc.path()).mkpath("321/fd")); // a process whose descriptors hold another socket
    // The link dangles on purpose, as only its target text is of interest. Inode 99 does not match
    // 4711, so process 321 must not be named.
    QVERIFY(QFile::link("socket:[99]", proc.path() + "/321/fd/3"));
    const TUdpPortOwner owner = GetUdpPortOwner(48899, {QStringLiteral("10.0.0.1")}, proc.path());
    QVERIFY(owner.bHeld);
    // Zero means no process was found; the message then says "unknown" and falls back on the user
    // and address from the table row.
    QCOMPARE(owner.iPid, std::int64_t(0));
    QCOMPARE(owner.sUser, QStringLiteral("root"));
    QCOMPARE(PortOccupiedText("端口被占用", 48899, owner),
             QStringLiteral(
                 "端口被占用\r\nPort: 48899\r\nProcess ID: unknown\r\nPath: unknown (held by user root on "
                 "0.0.0.0)"));

    // The same table, with the process visible.
    QVERIFY(QFile::link("socket:[4711]", proc.path() + "/321/fd/4"));
    QVERIFY(QFile::link("/usr/bin/holder", proc.path() + "/321/exe"));
    // Descriptor 4 now carries inode 4711, so the search must go on past the unrelated descriptor
    // 3. The path comes from the target of the exe link.
    const TUdpPortOwner seen = GetUdpPortOwner(48899, {}, proc.path());
    QCOMPARE(seen.iPid, std::int64_t(321));
    QCOMPARE(seen.sPath, QStringLiteral("/usr/bin/holder"));
}

void TstUdpPortOwner::unreadableTable() {
    // bTableRead separates "could not look" from "looked and found nobody"; bHeld is false in both
    // cases.
    const TUdpPortOwner owner = GetUdpPortOwner(48899, {}, QStringLiteral("/nonexistent/proc"));
    QVERIFY(!owner.bTableRead);
    QVERIFY(!owner.bHeld);
}

// Who else holds a device: a process that inherited it and asks (listed first, as "10172" comes before
// "9703" by name) is passed over for the one that opened it.
void TstUdpPortOwner::openFileHolderIsAnotherProcess() {
    QTemporaryDir proc;
    for (const char* pid : {"10172", "9703"}) {
        QVERIFY(QDir(proc.path()).mkpath(QString("%1/fd").arg(pid)));
        QVERIFY(QFile::link("/dev/pts/0", proc.path() + QString("/%1/fd/5").arg(pid)));
    }
    // The predicate gets the target text of a descriptor link, so the caller decides what counts
    // as the device.
    const auto pts0 = [](const QByteArray& ALink) { return ALink == "/dev/pts/0"; };
    QCOMPARE(FindProcessWithOpenFile(pts0, proc.path()), std::int64_t(10172));
    // The third argument is the process ID to pass over. Without it the search stops at 10172, the
    // first match.
    QCOMPARE(FindProcessWithOpenFile(pts0, proc.path(), 10172), std::int64_t(9703));
    QCOMPARE(FindProcessWithOpenFile([](const QByteArray&) { return false; }, proc.path()), std::int64_t(0));
}

// The application object made here is needed by applicationFilePath() in findsOwnSocket.
QTEST_MAIN(TstUdpPortOwner)
#include "tst_udpportowner.moc"
