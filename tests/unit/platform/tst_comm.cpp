#include "platform/uComm.h"

#include "tests/unit/platform/uPtyPair.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <termios.h>

namespace {

// A port on a fresh pseudo-terminal that records its receive and lost events.
struct TCommFixture {
    TPtyPair Pty;
    TComm Comm;
    QList<QByteArray> Blocks;
    QStringList Lost;

    explicit TCommFixture(std::uint32_t AiQuietMs = 60) {
        Comm.SetCommName(Pty.SlavePath().toLocal8Bit());
        Comm.SetBaudRate(115200);
        Comm.SetReadIntervalTimeout(AiQuietMs);
        Comm.RegisterOnReceiveData([this](QObject* Sender, const char* Buffer, std::uint16_t Length) {
            QCOMPARE(Sender, &Comm);
            Blocks << QByteArray(Buffer, Length);
        });
        Comm.RegisterOnCommLost([this](const QString& AsReason) { Lost << AsReason; });
    }
};

} // namespace

class TestComm : public QObject {
    Q_OBJECT
private slots:
    void blocksEndWhenTheLineIsQuiet();
    void completeBlockEndsWithoutWaitingForQuiet();
    void longBurstIsCutInto1024ByteBlocks();
    void writeGoesOutOnlyWhenOpenAndNotEmpty();
    void lineSettingsReachThePort();
    void openFailureKeepsTheSystemReason();
    void vanishingPeerClosesOnceAndPortOpensAgain();
};

void TestComm::blocksEndWhenTheLineIsQuiet() {
    TCommFixture f(80);
    QVERIFY(f.Pty.IsValid());
    QVERIFY2(f.Comm.StartComm(), qPrintable(f.Comm.LastError()));
    // Bytes arriving with gaps shorter than the quiet time form one block.
    QVERIFY(f.Pty.Write("+O"));
    QTest::qWait(20);
    QVERIFY(f.Pty.Write("K\r\n"));
    QTest::qWait(20);
    QCOMPARE(f.Blocks.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.Blocks.size(), 1, 2000);
    QCOMPARE(f.Blocks.at(0), QByteArray("+OK\r\n"));
    // After a quiet spell the next bytes start a new block.
    QVERIFY(f.Pty.Write("a"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Blocks.size(), 2, 2000);
    QCOMPARE(f.Blocks.at(1), QByteArray("a"));
    QTest::qWait(120);
    QCOMPARE(f.Blocks.size(), 2);
}

// With a block-end test the owner's complete answers are handed over at once; everything else still waits
// for the quiet time (here far longer than the test waits).
void TestComm::completeBlockEndsWithoutWaitingForQuiet() {
    TCommFixture f(5000);
    f.Comm.SetBlockEndTest([](const QByteArray& ABlock) { return ABlock.endsWith("OK\r\n"); });
    QVERIFY2(f.Comm.StartComm(), qPrintable(f.Comm.LastError()));
    QVERIFY(f.Pty.Write("\r\n+VER:1\r\n"));
    QTest::qWait(50);
    QVERIFY(f.Pty.Write("\r\nOK\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Blocks.size(), 1, 1000);
    QCOMPARE(f.Blocks.at(0), QByteArray("\r\n+VER:1\r\n\r\nOK\r\n"));
    QVERIFY(f.Pty.Write("data"));
    QTest::qWait(200);
    QCOMPARE(f.Blocks.size(), 1);
}

void TestComm::longBurstIsCutInto1024ByteBlocks() {
    TCommFixture f(80);
    QVERIFY2(f.Comm.StartComm(), qPrintable(f.Comm.LastError()));
    QByteArray burst;
    for (int i = 0; i < 2500; ++i)
        burst += char('A' + i % 26);
    QVERIFY(f.Pty.Write(burst));
    QTRY_COMPARE_WITH_TIMEOUT(f.Blocks.size(), 3, 3000);
    QCOMPARE(f.Blocks.at(0).size(), 1024);
    QCOMPARE(f.Blocks.at(1).size(), 1024);
    QCOMPARE(f.Blocks.at(2).size(), 452);
    QCOMPARE(f.Blocks.join(), burst);
}

void TestComm::writeGoesOutOnlyWhenOpenAndNotEmpty() {
    TCommFixture f;
    QVERIFY(!f.Comm.WriteCommData("AT", 2));
    QVERIFY2(f.Comm.StartComm(), qPrintable(f.Comm.LastError()));
    QVERIFY(!f.Comm.WriteCommData("AT", 0));
    QVERIFY(f.Comm.WriteCommData("AT+VER\r\n", 8));
    QTRY_COMPARE_WITH_TIMEOUT(f.Pty.Received(), QByteArray("AT+VER\r\n"), 1000);
    f.Comm.StopComm();
    QVERIFY(!f.Comm.IsOpen());
    QVERIFY(!f.Comm.WriteCommData("AT", 2));
}

// A pseudo-terminal keeps only the speed and the stop bits of a line (it forces 8 bits without parity);
// those two show that the settings reach the device at start.
void TestComm::lineSettingsReachThePort() {
    TCommFixture f;
    f.Comm.SetBaudRate(19200);
    f.Comm.SetStopBits(TStopBits::_2);
    QVERIFY2(f.Comm.StartComm(), qPrintable(f.Comm.LastError()));
    termios t{};
    QCOMPARE(tcgetattr(f.Pty.Master(), &t), 0);
    QCOMPARE(cfgetospeed(&t), speed_t(B19200));
    QVERIFY(t.c_cflag & CSTOPB);
}

void TestComm::openFailureKeepsTheSystemReason() {
    TComm comm;
    comm.SetCommName("/dev/orvex-no-such-port");
    QVERIFY(!comm.StartComm());
    QVERIFY(!comm.IsOpen());
    QVERIFY2(comm.LastError().contains("No such file or directory"), qPrintable(comm.LastError()));

    if (geteuid() == 0) QSKIP("root opens everything: no permission failure to see");
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    comm.SetCommName(locked.toLocal8Bit());
    QVERIFY(!comm.StartComm());
    QVERIFY2(comm.LastError().contains("Permission denied"), qPrintable(comm.LastError()));
}

void TestComm::vanishingPeerClosesOnceAndPortOpensAgain() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyOrvex0");
    auto pty = std::make_unique<TPtyPair>();
    QVERIFY(QFile::link(pty->SlavePath(), link));
    TComm comm;
    QStringList lost;
    QList<QByteArray> blocks;
    comm.SetCommName(link.toLocal8Bit());
    comm.SetReadIntervalTimeout(500);
    comm.RegisterOnCommLost([&](const QString& AsReason) { lost << AsReason; });
    comm.RegisterOnReceiveData([&](QObject*, const char* B, std::uint16_t L) { blocks << QByteArray(B, L); });
    QVERIFY2(comm.StartComm(), qPrintable(comm.LastError()));

    // Bytes still inside their quiet time when the line goes are handed over, then the loss is told.
    QVERIFY(pty->Write("tail"));
    QTest::qWait(30);
    pty->CloseMaster();
    comm.WriteCommData("late", 4); // may fail at once or be what notices the loss
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 2000);
    QVERIFY(!comm.IsOpen());
    QVERIFY(!lost.at(0).isEmpty());
    QCOMPARE(blocks, QList<QByteArray>{"tail"});
    QTest::qWait(50);
    QCOMPARE(lost.size(), 1);

    // The device comes back under the same name.
    pty = std::make_unique<TPtyPair>();
    QFile::remove(link);
    QVERIFY(QFile::link(pty->SlavePath(), link));
    QVERIFY2(comm.StartComm(), qPrintable(comm.LastError()));
    QVERIFY(comm.WriteCommData("AT", 2));
    QTRY_COMPARE_WITH_TIMEOUT(pty->Received(), QByteArray("AT"), 1000);
}

QTEST_GUILESS_MAIN(TestComm)
#include "tst_comm.moc"
