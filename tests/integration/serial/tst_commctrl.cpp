/*
 * Drives a serial port controller against one end of a pseudo-terminal and checks both the bytes
 * that reach the other end and the exact lines written to a recording log. Most line tests build
 * TCtrlFixture, note how many log entries exist, act on the controller and then judge just the
 * entries added since. Tests that need two controllers, or a device that goes away, build their
 * controllers by hand. The port list tests steer the code through the ORVEX_PORTS_DIR environment
 * variable, which belongs to the whole process, so they unset it at the end. Incoming data and
 * device loss are noticed through the event loop, hence the waiting macros around them.
 */
#include "infra/uLogSinks.h"
#include "link/uCommCtrl.h"
#include "platform/uAnnouncedPorts.h"

#include "tests/common/uRootPowers.h"
#include "tests/unit/platform/uPtyPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A port controller with a recording log on a fresh pseudo-terminal.
struct TCtrlFixture {
    // Declared before the controller, so it is destroyed after it: the controller goes away while
    // its device still exists.
    TPtyPair Pty;
    TCommCtrl Ctrl;
    std::shared_ptr<TRecordingLogSink> Sink = std::make_shared<TRecordingLogSink>();
    // Set by the constructor from what CreatLogCtrl returns. Tests use it to change the view or
    // head filter, and do not delete it.
    TRichEditCtrl* Log = nullptr;

    TCtrlFixture() {
        Log = Ctrl.CreatLogCtrl(Sink);
        Ctrl.SetCommName(Pty.SlavePath().toLocal8Bit());
        // At this rate Open sets a read interval of 100 ms, the last number in the log line that
        // openLogsLineSettingsAndCloseLogs expects.
        Ctrl.SetBaudRate(115200);
    }
    QStringList Messages() const { return Sink->Messages(); }
    // An AiFrom equal to the current entry count gives an empty list, so a count taken before an
    // action selects exactly what that action logged.
    QList<TLogEntry> EntriesSince(int AiFrom) const { return Sink->Entries().mid(AiFrom); }
};

} // namespace

class TestCommCtrl : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: the one ending in _data builds the table, then the slot without
    // the suffix runs once for each row. Renaming one of the two breaks the pair.
    void readIntervalByBaud_data();
    void readIntervalByBaud();
    void createdWithQuietLines();
    void logControllerPreset();
    void openLogsLineSettingsAndCloseLogs();
    void openFailureLogsTheReason_data();
    void openFailureLogsTheReason();
    void sendFailures();
    void longTextGoesOutWhole();
    void transmitLogFollowsDataView_data();
    void transmitLogFollowsDataView();
    void receivedBlocksAreLoggedThenPassedOn();
    void vanishingDeviceClosesWithWarningAndReopens();
    void nameValueTables();
    void fillFunctions();
    void strToFcType_data();
    void strToFcType();
    void portListHoldsAnnouncedPorts();
    void portsFolderMustBeOurs();
    void onePortUnderTwoNames();
};

// The rows sit on both sides of each step. 20001 baud gives 100 ms but 20000 gives 21 ms; below
// that the interval grows as the line gets slower, through 148 ms at 9600 to 251 ms at 1201. From
// 1200 down it is a flat 250 ms, and a rate of 0 gets the same value instead of an error.
void TestCommCtrl::readIntervalByBaud_data() {
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<quint32>("ms");
    QTest::newRow("115200") << 115200u << 100u;
    QTest::newRow("20001") << 20001u << 100u;
    QTest::newRow("20000") << 20000u << 21u;
    QTest::newRow("19200") << 19200u << 31u;
    QTest::newRow("9600") << 9600u << 148u;
    QTest::newRow("4800") << 4800u << 207u;
    QTest::newRow("1201") << 1201u << 251u;
    QTest::newRow("1200") << 1200u << 250u;
    QTest::newRow("0") << 0u << 250u;
}

void TestCommCtrl::readIntervalByBaud() {
    QFETCH(quint32, baud);
    QFETCH(quint32, ms);
    QCOMPARE(TCommCtrl::ReadIntervalByBaud(baud), ms);
}

void TestCommCtrl::createdWithQuietLines() {
    TCommCtrl c;
    QCOMPARE(c.DtrControl(), TDtrControl::DtrDisable);
    QCOMPARE(c.RtsControl(), TRtsControl::RtsDisable);
    QVERIFY(!c.Outx_CtsFlow() && !c.Outx_DsrFlow() && !c.Outx_XonXoffFlow() && !c.Inx_XonXoffFlow());
    QVERIFY(!c.ParityCheck() && !c.DsrSensitivity() && !c.TxContinueOnXoff());
    QVERIFY(!c.ReplaceWhenParityError() && !c.IgnoreNullChar());
    // This value lasts until the port is opened, when the interval for the baud rate replaces it.
    QCOMPARE(c.ReadIntervalTimeout(), 20u);
    QVERIFY(!c.OpenStatus());
    // No log exists until CreatLogCtrl is called, so code that uses LogCtrl() on a fresh
    // controller has to expect null.
    QVERIFY(!c.LogCtrl());
    const TCommLineConfig line = c.LineConfig();
    QCOMPARE(line.iBaudRate, 9600);
    QCOMPARE(line.DataBits, QSerialPort::Data8);
    QCOMPARE(line.Parity, QSerialPort::NoParity);
    QCOMPARE(line.StopBits, QSerialPort::OneStop);
    QCOMPARE(line.FlowControl, QSerialPort::NoFlowControl);
    // Both modem lines stay low until someone asks for them, matching the disabled DTR and RTS
    // controls checked at the top.
    QVERIFY(!line.bDtr && !line.bRts);
}

void TestCommCtrl::logControllerPreset() {
    TCommCtrl c;
    auto first = std::make_shared<TRecordingLogSink>();
    auto second = std::make_shared<TRecordingLogSink>();
    TRichEditCtrl* log = c.CreatLogCtrl(first);
    QCOMPARE(log->HeadFilter().ToByte(), std::uint8_t(42));
    QCOMPARE(log->MsgFontSize(), 12);
    QCOMPARE(log->DataHexAscType(), THexAscType::haAsc);
    QCOMPARE(log->Whois(), QString());
    // A second call makes the new log the current one. From here on the first sink must stay
    // empty, which the failed send below proves.
    TRichEditCtrl* again = c.CreatLogCtrl(second);
    QCOMPARE(c.LogCtrl(), again);
    c.SendStr("x"); // closed: a failure line, on the new sink only
    QCOMPARE(first->Entries().size(), 0);
    QCOMPARE(second->Messages(), QStringList{"Send failure !"});
}

void TestCommCtrl::openLogsLineSettingsAndCloseLogs() {
    TCtrlFixture f;
    const QString port = f.Pty.SlavePath();
    f.Ctrl.SetReadIntervalTimeout(50); // replaced at open
    QVERIFY(f.Ctrl.Open());
    QVERIFY(f.Ctrl.OpenStatus());
    QCOMPARE(f.Ctrl.ReadIntervalTimeout(), 100u);
    QCOMPARE(f.Log->Whois(), port);
    // The brackets hold baud rate, parity, byte size, stop bits and read interval. The last one
    // reads 100 and not the 50 set above, which shows that the interval is replaced before the
    // line is written. The comparison is exact, so the spelling and the trailing space count, and
    // so does there being a single message.
    QCOMPARE(f.Messages(), QStringList{port + " (115200,None,_8,_1,100) Opend "});
    const TLogEntry opened = f.Sink->Entries().last();
    QCOMPARE(opened.LineType, TeLineType::ltOk);
    // Just the start of the head is compared, since further parts follow the port name.
    QVERIFY2(opened.sHead.startsWith(">[Success][" + port + "]["), qPrintable(opened.sHead));

    // Opening an open port restarts it.
    QVERIFY(f.Ctrl.Open());
    QVERIFY(f.Ctrl.IsOpen());

    QVERIFY(f.Ctrl.Close());
    QVERIFY(!f.Ctrl.OpenStatus());
    QVERIFY(!f.Ctrl.IsOpen());
    // Looking at the last message alone keeps this check independent of whatever the restart above
    // has logged.
    QCOMPARE(f.Messages().last(), "Serial port " + port + " closed");
    QCOMPARE(f.Log->Whois(), QString());
    // Closing a port that is already closed counts as success.
    QVERIFY(f.Ctrl.Close());
}

// The cause selects the setup in the test, occupied tells whether another holder must be reported,
// and reason is the system's text expected in the hint. The reason stays empty where it is not
// compared: for the occupied rows, and for the row in which opening succeeds.
void TestCommCtrl::openFailureLogsTheReason_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("occupied");
    QTest::addColumn<QString>("reason");
    // The pseudo-terminal's far end always has the device open, as a peer without a lock: a holder alone is
    // no reason to say "occupied".
    QTest::newRow("missing") << "missing" << false << "No such file or directory";
    QTest::newRow("not a serial device") << "regular file" << false << "Inappropriate ioctl for device";
    QTest::newRow("a setting the device refuses")
        << "even parity" << false << "the device refuses parity Even (Invalid argument)";
    QTest::newRow("file mode")
        << "mode 000" << false
        << "Permission denied (the user needs access to the device, usually by "
           "membership of the group 'dialout': sudo usermod -aG dialout $USER, then log in again)";
    QTest::newRow("held by a lock") << "locked" << true << QString();
    QTest::newRow("busy: open exclusively without a lock") << "exclusive" << true << QString();
    // The one row in which Open must succeed: a second open descriptor without a lock does not
    // keep the controller out.
    QTest::newRow("open elsewhere without a lock") << "peer" << false << QString();
}

// Each failure: a warning line, then why. "Port is occupied" with the holder only where another program
// has the port (its lock, or an exclusive open); otherwise a hint with the system's reason.
void TestCommCtrl::openFailureLogsTheReason() {
    QFETCH(QString, cause);
    QFETCH(bool, occupied);
    QFETCH(QString, reason);
    if ((cause == "mode 000" || cause == "exclusive") && HasRootPowers()) {
        // Root gets past both: the case runs again without those powers.
        QProcess child;
        // Standard error is merged in so that the failure message below, which prints readAll(),
        // shows everything the child wrote.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same program again with the function and row name as "function:row", which Qt
        // Test takes as a request for that single row. In the child HasRootPowers() has to be
        // false, otherwise it would start yet another child instead of doing the check.
        const QStringList command = WithoutRootPowers()
                                    << QCoreApplication::applicationFilePath()
                                    << QStringLiteral("openFailureLogsTheReason:") + QTest::currentDataTag();
        child.start(command.front(), command.mid(1));
        // Without the helper program the refusal cannot be produced as root, so the row is skipped
        // and not failed.
        if (!child.waitForStarted(5000)) QSKIP("setpriv is needed to see this refusal as root");
        QVERIFY(child.waitForFinished(60000));
        // The exit code means something only after a normal exit, so both are checked. Qt Test
        // returns the number of failed tests, hence 0 for a pass.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
        return;
    }
    TCtrlFixture f;
    QTemporaryDir dir;
    QString port = f.Pty.SlavePath();
    // Opened before the setup below, because the "mode 000" and "exclusive" rows act on the device
    // through this descriptor. In the "peer" row it is itself the other user of the port. O_NOCTTY
    // keeps the terminal from becoming the controlling terminal of the test process.
    const int peer = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(peer >= 0);
    // A failing QVERIFY or QCOMPARE returns from the function at once, so the descriptor is closed
    // by a guard and not by a last statement.
    const auto closePeer = qScopeGuard([peer] { ::close(peer); });
    // Opened in the "locked" row alone. It lives at function level because it must still hold the
    // port when the fixture's controller tries to open it.
    TCommCtrl holder;
    if (cause == "missing") {
        port = "/dev/orvex-missing-port";
    } else if (cause == "regular file") {
        port = dir.filePath("not-a-tty");
        QFile file(port);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (cause == "even parity") {
        // The controller accepts the setting here. The refusal comes from the device when the port
        // is opened.
        f.Ctrl.SetParity(TParity::Even); // a pseudo-terminal takes no parity
    } else if (cause == "mode 000") {
        // The mode is taken away after the peer descriptor was opened. Permissions are checked at
        // open, so that descriptor keeps working while new opens are refused.
        QCOMPARE(::fchmod(peer, 0), 0);
    } else if (cause == "locked") {
        holder.SetCommName(port.toLocal8Bit());
        QVERIFY(holder.Open());
    } else if (cause == "exclusive") {
        // TIOCEXCL makes later opens of this terminal fail as busy, except for a privileged
        // process, which is why this row cannot run as root.
        QCOMPARE(::ioctl(peer, TIOCEXCL), 0);
    }
    // A name is planted here so that the check for an empty Whois further down proves that a
    // failed open clears it. Without this line the check would pass on an untouched log.
    f.Log->SetWhois("earlier port");
    f.Ctrl.SetCommName(port.toLocal8Bit());
    // Counted after the setup, so that the two lines expected below are those of the failed open
    // alone.
    const int from = f.Sink->Entries().size();
    const bool opened = f.Ctrl.Open();
    const QList<TLogEntry> lines = f.EntriesSince(from);
    const QString said = f.Messages().join('\n');
    // Runs before the branches, so the "peer" row is covered too: the word "occupied" must not
    // appear unless the row expects it.
    QVERIFY2(!said.contains("Port is occupied") || occupied, qPrintable(said));
    if (cause == "peer") {
        QVERIFY2(opened, qPrintable(said));
        QVERIFY(said.endsWith(" Opend "));
        return;
    }
    QVERIFY(!opened);
    QVERIFY(!f.Ctrl.OpenStatus());
    QVERIFY(!f.Ctrl.IsOpen());
    QCOMPARE(f.Log->Whois(), QString());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).LineType, TeLineType::ltWarn);
    QCOMPARE(lines.at(0).sMsg, port + " Open Failure ");
    QCOMPARE(f.Ctrl.HeldElsewhere(), occupied);
    if (occupied) {
        QCOMPARE(lines.at(1).LineType, TeLineType::ltWarn);
        // Both ways of occupying the port are set up inside this process, so the holder to be
        // found is the test program itself, with its own process ID and path.
        QCOMPARE(f.Ctrl.HolderPid(), std::int64_t(getpid()));
        QCOMPARE(lines.at(1).sMsg, "Port is occupied\r\nPort: " + port +
                                       "\r\nProcess ID: " + QString::number(getpid()) +
                                       "\r\nPath: " + QCoreApplication::applicationFilePath());
    } else {
        QCOMPARE(lines.at(1).LineType, TeLineType::ltHint);
        QCOMPARE(lines.at(1).sMsg, port + ": " + reason);
        // Zero stands for no known holder. It has to be zero whenever HeldElsewhere() is false.
        QCOMPARE(f.Ctrl.HolderPid(), std::int64_t(0));
    }
}

// A closed port and an empty text on an open port are refused alike: the result is false and the
// same warning is logged.
void TestCommCtrl::sendFailures() {
    TCtrlFixture f;
    QVERIFY(!f.Ctrl.SendStr("AT+VER\r\n"));
    QCOMPARE(f.Messages(), QStringList{"Send failure !"});
    QCOMPARE(f.Sink->Entries().last().LineType, TeLineType::ltWarn);
    QVERIFY(f.Ctrl.Open());
    QVERIFY(!f.Ctrl.SendStr(QByteArray()));
    QCOMPARE(f.Messages().last(), "Send failure !");
    // Gives stray bytes time to reach the far end. Without the pause the check for nothing
    // received could pass too early.
    QTest::qWait(20);
    QCOMPARE(f.Pty.Received(), QByteArray());
}

// A write takes at most 65,535 bytes: a longer text goes out whole, in pieces.
void TestCommCtrl::longTextGoesOutWhole() {
    TCtrlFixture f;
    QVERIFY(f.Ctrl.Open());
    // Each line carries its own number, so a piece that is lost, repeated or sent out of order
    // changes the text and shows in the comparison.
    QByteArray text;
    // Stops with the first line that brings the text to 70,000 bytes or more. That is over the
    // 65,535 a single write can take, so at least two writes are needed.
    for (int i = 0; text.size() < 70000; ++i)
        text += "AT+LINE=" + QByteArray::number(i) + "\r\n";
    QVERIFY(f.Ctrl.SendStr(text));
    // The far end collects the text bit by bit, so the size is awaited first and the content
    // compared once it is complete.
    QTRY_COMPARE_WITH_TIMEOUT(f.Pty.Received().size(), text.size(), 5000);
    QCOMPARE(f.Pty.Received(), text);
    QCOMPARE(f.Messages().count("Send failure !"), 0);
}

// The view decides how many log lines one send makes. For "AT" with a line end the hex view writes
// "41 54 0D 0A ", each byte as two upper-case digits and a space, the last one included. The text
// view writes the characters themselves. haUnknow stands for both views and gives two lines, hex
// first.
void TestCommCtrl::transmitLogFollowsDataView_data() {
    QTest::addColumn<THexAscType>("view");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<THexAscType>>("marks");
    QTest::newRow("hex") << THexAscType::haHex << QStringList{"41 54 0D 0A "}
                         << QList<THexAscType>{THexAscType::haHex};
    QTest::newRow("text") << THexAscType::haAsc << QStringList{"AT\r\n"}
                          << QList<THexAscType>{THexAscType::haAsc};
    QTest::newRow("both") << THexAscType::haUnknow << QStringList{"41 54 0D 0A ", "AT\r\n"}
                          << QList<THexAscType>{THexAscType::haHex, THexAscType::haAsc};
}

void TestCommCtrl::transmitLogFollowsDataView() {
    QFETCH(THexAscType, view);
    QFETCH(QStringList, lines);
    QFETCH(QList<THexAscType>, marks);
    TCtrlFixture f;
    // Cuts the head down to line type and view mark. What remains is the same on every run and can
    // be compared whole.
    f.Log->SetHeadFilter(TsetHeadType{TeHeadType::htLineType, TeHeadType::htHexAscType});
    f.Log->SetDataHexAscType(view);
    QVERIFY(f.Ctrl.Open());
    // Taken after Open, so that the line about the opened port is not counted.
    const int from = f.Sink->Entries().size();
    QVERIFY(f.Ctrl.SendStr("AT\r\n"));
    // Read without waiting: the log lines must be there when SendStr returns. The bytes themselves
    // may reach the far end later, so they are awaited at the end.
    const QList<TLogEntry> entries = f.EntriesSince(from);
    QCOMPARE(entries.size(), lines.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).LineType, TeLineType::ltTx);
        QCOMPARE(entries.at(i).sMsg, lines.at(i));
        QCOMPARE(entries.at(i).sHead, ">[Tx ->]" + TRichEditCtrl::HexAscLabel(marks.at(i)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.Pty.Received(), QByteArray("AT\r\n"), 1000);
}

void TestCommCtrl::receivedBlocksAreLoggedThenPassedOn() {
    TCtrlFixture f;
    QList<QByteArray> passed;
    // Set inside the handler to the number of log lines at that moment. This is how the test sees
    // the order of logging and passing on; -1 would mean that the handler did not run.
    int logLinesWhenPassed = -1;
    f.Ctrl.SetOnMyRcvData([&](QObject* Sender, const char* Buffer, std::uint16_t Length) {
        QCOMPARE(Sender, &f.Ctrl);
        // The bytes are copied with their length, so the list does not depend on the buffer after
        // the handler returns, nor on a closing zero byte.
        passed << QByteArray(Buffer, Length);
        logLinesWhenPassed = f.Sink->Entries().size();
    });
    f.Log->SetDataHexAscType(THexAscType::haUnknow);
    QVERIFY(f.Ctrl.Open());
    const int from = f.Sink->Entries().size();
    QVERIFY(f.Pty.Write("+VER:1.0\r\nOK\r\n"));
    // One block is expected although the text has two line ends: a block is ended by a pause on
    // the line and not by a line end.
    QTRY_COMPARE_WITH_TIMEOUT(passed.size(), 1, 2000);
    QCOMPARE(passed.at(0), QByteArray("+VER:1.0\r\nOK\r\n"));
    const QList<TLogEntry> entries = f.EntriesSince(from);
    QCOMPARE(entries.size(), 2);
    // With both views on, one block makes two log lines. Finding from + 2 inside the handler
    // proves that both were written before the data was passed on.
    QCOMPARE(logLinesWhenPassed, from + 2);
    QCOMPARE(entries.at(0).LineType, TeLineType::ltRxOk);
    QCOMPARE(entries.at(0).sMsg, "2B 56 45 52 3A 31 2E 30 0D 0A 4F 4B 0D 0A ");
    QCOMPARE(entries.at(1).sMsg, "+VER:1.0\r\nOK\r\n");
}

void TestCommCtrl::vanishingDeviceClosesWithWarningAndReopens() {
    QTemporaryDir dir;
    // The controller is given this link and not the device path, so the same name can later lead
    // to a new device, as when an adapter is plugged in again.
    const QString link = dir.filePath("ttyUSB9");
    auto pty = std::make_unique<TPtyPair>();
    QVERIFY(QFile::link(pty->SlavePath(), link));
    TCommCtrl ctrl;
    auto sink = std::make_shared<TRecordingLogSink>();
    ctrl.CreatLogCtrl(sink);
    QStringList lost;
    ctrl.RegisterOnPortLost([&](const QString& AsReason) { lost << AsReason; });
    ctrl.SetCommName(link.toLocal8Bit());
    QVERIFY(ctrl.Open());

    // Closing the far end makes the device hang up. The controller has to notice this by itself
    // through the event loop, as nothing is sent in between.
    pty->CloseMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!ctrl.OpenStatus(), 2000);
    QVERIFY(!ctrl.IsOpen());
    QCOMPARE(lost.size(), 1);
    const TLogEntry warn = sink->Entries().last();
    QCOMPARE(warn.LineType, TeLineType::ltWarn);
    // The fixed text "Serial port " and " lost: " is 12 + 7 = 19 characters long. A message longer
    // than the link's length plus 20 therefore carries at least two characters of reason.
    QVERIFY2(warn.sMsg.startsWith("Serial port " + link + " lost: ") && warn.sMsg.size() > link.size() + 20,
             qPrintable(warn.sMsg));
    QCOMPARE(ctrl.LogCtrl()->Whois(), QString());
    QVERIFY(!ctrl.SendStr("AT\r\n"));

    pty = std::make_unique<TPtyPair>();
    // QFile::link does not replace an existing name, so the old link has to go before the new one
    // can be made.
    QFile::remove(link);
    QVERIFY(QFile::link(pty->SlavePath(), link));
    // The name is not set again: a loss keeps the settings, and opening follows the link to
    // wherever it points now.
    QVERIFY(ctrl.Open());
    QVERIFY(ctrl.SendStr("AT\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(pty->Received(), QByteArray("AT\r\n"), 1000);
    // Still one report: neither the refused send nor the reopening may count as another loss.
    QCOMPARE(lost.size(), 1);
}

// A name's position in each list is its enum value, and the conversion is checked both ways.
// Changing the order of an enum or of its names breaks these pairs.
void TestCommCtrl::nameValueTables() {
    const QStringList parity{"None", "Odd", "Even", "Mark", "Space"};
    for (int i = 0; i < parity.size(); ++i) {
        QCOMPARE(ParityToStr(static_cast<TParity>(i)), parity.at(i));
        QCOMPARE(StrToParity(parity.at(i)), i);
    }
    const QStringList bytes{"_5", "_6", "_7", "_8"};
    for (int i = 0; i < bytes.size(); ++i) {
        QCOMPARE(ByteSizeToStr(static_cast<TByteSize>(i)), bytes.at(i));
        QCOMPARE(StrToByteSize(bytes.at(i)), i);
    }
    const QStringList stops{"_1", "_1_5", "_2"};
    for (int i = 0; i < stops.size(); ++i) {
        QCOMPARE(StopBitsToStr(static_cast<TStopBits>(i)), stops.at(i));
        QCOMPARE(StrToStopBits(stops.at(i)), i);
    }
    // Names must match exactly: a missing underscore, a trailing space or a dot for an underscore
    // gives -1. Callers have to test for -1 before they cast the result to an enum.
    for (const QString& bad : {QString(), QString("8"), QString("None "), QString("_1.5")}) {
        QCOMPARE(StrToParity(bad), -1);
        QCOMPARE(StrToByteSize(bad), -1);
        QCOMPARE(StrToStopBits(bad), -1);
    }
    // A value outside the enum gives an empty text.
    QCOMPARE(ParityToStr(static_cast<TParity>(9)), QString());
}

// Each function replaces the list's old content and returns the position to select. A value out of
// range selects a fallback that differs by table: 3 ("_8") for the byte size, 0 ("None") for
// parity and 0 ("_1") for the stop bits.
void TestCommCtrl::fillFunctions() {
    QStringList items{"stale"};
    QCOMPARE(FillByteSizeItems(items, TByteSize::_6), 1);
    QCOMPARE(items, (QStringList{"_5", "_6", "_7", "_8"}));
    QCOMPARE(FillByteSizeItems(items, static_cast<TByteSize>(4)), 3);
    QCOMPARE(FillByteSizeItems(items, static_cast<TByteSize>(-1)), 3);
    QCOMPARE(FillParityItems(items, TParity::Space), 4);
    QCOMPARE(items.size(), 5);
    QCOMPARE(FillParityItems(items, static_cast<TParity>(5)), 0);
    QCOMPARE(FillStopBitsItems(items, TStopBits::_2), 2);
    QCOMPARE(items, (QStringList{"_1", "_1_5", "_2"}));
    QCOMPARE(FillStopBitsItems(items, static_cast<TStopBits>(3)), 0);
}

// Two exact, upper-case words select a flow control. All the other rows, the empty text and
// lower-case "fc" among them, end at ftNone, so a wrong word raises no error.
void TestCommCtrl::strToFcType_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TFcType>("type");
    QTest::newRow("FC") << "FC" << TFcType::ftRtcCts;
    QTest::newRow("FCR") << "FCR" << TFcType::ftXonXoff;
    QTest::newRow("NFC") << "NFC" << TFcType::ftNone;
    QTest::newRow("empty") << "" << TFcType::ftNone;
    QTest::newRow("lower case") << "fc" << TFcType::ftNone;
}

void TestCommCtrl::strToFcType() {
    QFETCH(QString, text);
    QFETCH(TFcType, type);
    QCOMPARE(StrToFcType(text), type);
}

void TestCommCtrl::portListHoldsAnnouncedPorts() {
    QTemporaryDir dir;
    // Points the search for announced ports at a folder of this test, whose one entry is the link
    // made below.
    qputenv("ORVEX_PORTS_DIR", dir.path().toLocal8Bit());
    TPtyPair pty;
    const QString link = dir.filePath("orvex-modsim-1");
    QVERIFY(QFile::link(pty.SlavePath(), link));
    QStringList items{"stale"};
    const int at = FillSerialPortItems(items, link);
    QVERIFY2(at >= 0, qPrintable(items.join(',')));
    QCOMPARE(items.at(at), link);
    // The list is built a second time here, so names and order must come out the same on both
    // calls.
    QCOMPARE(items, GetSerialPortNames());
    QVERIFY(!items.contains("stale"));
    for (const QString& p : items)
        QVERIFY2(p.startsWith('/'), qPrintable(p));
    // An empty or unknown name gives -1, meaning nothing to select.
    QCOMPARE(FillSerialPortItems(items, QString()), -1);
    QCOMPARE(FillSerialPortItems(items, "/dev/orvex-not-there"), -1);
    // The temporary folder is deleted when the test returns, so the variable must not go on naming
    // it for the tests that follow.
    qunsetenv("ORVEX_PORTS_DIR");
}

// The ports folder is created for this user only and is not used when it is a link, another user's, or
// writable by others.
void TestCommCtrl::portsFolderMustBeOurs() {
    QTemporaryDir base;
    TPtyPair pty;
    // This folder does not exist yet. The first AnnouncePort call has to create it, which lets the
    // test check the permissions it is given.
    const QString own = base.filePath("ports");
    qputenv("ORVEX_PORTS_DIR", own.toLocal8Bit());
    QVERIFY(!AnnouncePort("modsim-1-1", pty.SlavePath()).isEmpty());
    QCOMPARE(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QCOMPARE(AnnouncedPorts().size(), 1);

    // Ours, but others may write to it (links planted by anyone): not used either.
    QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    // The folder still holds the link announced above, so the empty list shows that the whole
    // folder is passed over, for reading as well as for announcing.
    QVERIFY(AnnouncePort("modsim-1-5", pty.SlavePath()).isEmpty());
    QVERIFY(AnnouncedPorts().isEmpty());
    // Restores the folder's mode, so that the refusal below can come from nothing but the link.
    QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0700), 0);

    const QString trap = base.filePath("trap");
    QVERIFY(QFile::link(own, trap));
    qputenv("ORVEX_PORTS_DIR", trap.toLocal8Bit());
    QVERIFY(AnnouncePort("modsim-1-2", pty.SlavePath()).isEmpty());
    // The target of the link is a valid folder with one announced port. An empty list therefore
    // means that the link was not followed.
    QVERIFY(AnnouncedPorts().isEmpty());

    if (getuid() == 0) { // only root can hand a folder to another user here
        const QString foreign = base.filePath("foreign");
        QVERIFY(QDir().mkdir(foreign));
        // Put in before the folder changes hands, so that there is a port which AnnouncedPorts()
        // must leave out.
        QVERIFY(QFile::link(pty.SlavePath(), foreign + "/modsim-1-3"));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        qputenv("ORVEX_PORTS_DIR", foreign.toLocal8Bit());
        QVERIFY(AnnouncePort("modsim-1-4", pty.SlavePath()).isEmpty());
        QVERIFY(AnnouncedPorts().isEmpty());
    }
    qunsetenv("ORVEX_PORTS_DIR");
}

// A link and the device it names are one port: open under one name, it is refused under the other, and the
// log says who holds it instead of pointing at group memberships.
void TestCommCtrl::onePortUnderTwoNames() {
    TPtyPair pty;
    QTemporaryDir dir;
    const QString link = dir.filePath("modsim-1-link");
    QVERIFY(QFile::link(pty.SlavePath(), link));
    // Runs both ways round: held by link and asked for by device path, then the reverse. Both
    // controllers live inside the loop body, so the port is free again when the second pass
    // starts.
    for (const auto& [first, second] : {std::pair{link, pty.SlavePath()}, std::pair{pty.SlavePath(), link}}) {
        TCommCtrl holder;
        holder.SetCommName(first.toLocal8Bit());
        QVERIFY(holder.Open());
        auto sink = std::make_shared<TRecordingLogSink>();
        TCommCtrl other;
        other.CreatLogCtrl(sink);
        other.SetCommName(second.toLocal8Bit());
        QVERIFY(!other.Open());
        QCOMPARE(other.HolderPid(), std::int64_t(getpid()));
        const QString said = sink->Messages().join('\n');
        // The message names the port as the second controller was asked for it, not as the holder
        // opened it.
        QVERIFY2(said.contains("Port is occupied\r\nPort: " + second +
                               "\r\nProcess ID: " + QString::number(getpid())),
                 qPrintable(said));
        QVERIFY2(said.contains(QCoreApplication::applicationFilePath()), qPrintable(said));
        QVERIFY2(!said.contains("dialout"), qPrintable(said));
        holder.Close();
        // The refused controller can be used again as it is: once the holder has closed, the same
        // object opens the port.
        QVERIFY(other.Open()); // free again
    }
}

// Gives the tests an event loop without needing a display. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCommCtrl)
#include "tst_commctrl.moc"
