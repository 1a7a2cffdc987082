// orvex-modsim driven over a real pseudo-terminal with plain POSIX reads and writes, as a tool would drive a
// module: transparent mode, handshake, the command tables per model, errors, state file, line behaviours;
// and the checks of its command line.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Doubles as the probe for the mode: the simulator answers it in configuration mode and stays
// silent in transparent mode, so an empty answer tells the tests which mode the line is in.
const QByteArray kVer = "AT+VER\r\n";

// The answer text with its line ends removed, as the tools' reply parser sees it.
QByteArray Stripped(QByteArray AText) {
    // Works on its own copy of the text. "\r\n+CH:65\r\n\r\nOK\r\n" becomes "+CH:65OK", so a value
    // and the closing OK run together in the expected strings; the line ends themselves need a
    // check on the raw answer.
    return AText.replace("\r", "").replace("\n", "");
}

// An answer is complete when it ends in "OK" or an error code and its line end.
bool IsComplete(const QByteArray& AText) {
    // Compiled once and anchored at the end of the text. The handshake's "+OK" has no line end and
    // so does not match, which is why handshake answers are read with ReadUntil instead.
    static const QRegularExpression end(QStringLiteral("(OK|ERR-\\d+)\\r\\n$"));
    return end.match(QString::fromLatin1(AText)).hasMatch();
}

// What one read() returned. Keeping the blocks apart lets a test check how an answer was cut into
// writes and how much time lay between the parts, which the joined text no longer shows.
struct TChunk {
    // Milliseconds since ReadChunks began, not since the command was written; differences between
    // chunks of one call are meaningful.
    qint64 iAtMs;
    QByteArray Data;
};

// One running simulator and our end of its line.
class TSim {
public:
    explicit TSim(const QString& AsPortsDir) : FsPortsDir(AsPortsDir) {}
    // The last resort when a test gave up before Stop: the process is killed and waited for, so
    // none outlives its fixture. After a successful Stop the process is no longer running and
    // there is nothing left to do here.
    ~TSim() {
        CloseLine();
        if (FProc.state() != QProcess::NotRunning) {
            FProc.kill();
            FProc.waitForFinished(3000);
        }
    }

    // Starts the simulator and reads the path lines; on its own pty (no --port) it also opens the line.
    bool Start(const QStringList& AArgs) {
        // The child gets the whole environment of the test plus the ports folder, so its link
        // lands in the test's temporary folder and not in the user's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEX_PORTS_DIR"), FsPortsDir);
        FProc.setProcessEnvironment(env);
        // Warnings and sanitizer reports go straight to the test's own stderr, while stdout stays
        // readable here for the path lines.
        FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProc.start(QStringLiteral(ORVEX_MODSIM_PATH), AArgs);
        if (!FProc.waitForStarted(5000)) return false;
        // With --port one line is expected and the line is left closed, for the test to supply
        // through UseFd; waiting for a second line would cost the full 5 s. The option must be an
        // argument of its own, since "--port=..." would not be recognised here.
        const bool ownPty = !AArgs.contains(QStringLiteral("--port"));
        sPty = ReadLine();
        if (ownPty) sLink = ReadLine();
        return !sPty.isEmpty() && (!ownPty || !sLink.isEmpty()) && (!ownPty || OpenLine());
    }

    // SIGTERM, as a user's Ctrl+C or a service stop: the simulator must end cleanly (exit code 0, which
    // under the sanitizers also means no leak).
    bool Stop() {
        CloseLine();
        FProc.terminate();
        // The wait comes first because exit status and code mean nothing while the process still
        // runs. A process that has already ended also gives false, as waitForFinished then has
        // nothing to wait for, so Stop can succeed once per Start.
        return FProc.waitForFinished(5000) && FProc.exitStatus() == QProcess::NormalExit &&
               FProc.exitCode() == 0;
    }

    bool OpenLine() {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps a read with nothing to fetch from hanging the test. It can be called again after
        // CloseLine, to come back as a new client.
        FiFd = ::open(sPty.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return FiFd >= 0;
    }
    void CloseLine() {
        // The -1 makes a second call harmless: Stop and the destructor both come here, and closing
        // the same number twice could hit a descriptor opened in between.
        if (FiFd >= 0) ::close(FiFd);
        FiFd = -1;
    }
    // Takes over the descriptor: CloseLine closes it later, so the caller must not. Use it after a
    // Start with --port, which leaves FiFd at -1.
    void UseFd(int AiFd) { FiFd = AiFd; } // the line is a pty master of the test's own (--port)

    void Write(const QByteArray& AData) {
        // Sends the data in one write, as the handshake depends on which bytes arrive together. A
        // short or failed write marks the test as failed but returns from this method alone; the
        // caller carries on.
        QCOMPARE_EQ(::write(FiFd, AData.constData(), static_cast<size_t>(AData.size())), AData.size());
    }

    // Reads whatever arrives until AiMaxMs have passed, or until AbUntilComplete and the answer is complete.
    QList<TChunk> ReadChunks(int AiMaxMs, bool AbUntilComplete) {
        QList<TChunk> chunks;
        QByteArray all;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < AiMaxMs) {
            pollfd p{FiFd, POLLIN, 0};
            // The deadline may pass between the loop's check and this line, and a negative timeout
            // would make poll wait forever, hence the floor of 0. A timeout or an interrupted call
            // goes back to the loop condition, which decides whether time is left.
            if (::poll(&p, 1, static_cast<int>(qMax<qint64>(0, AiMaxMs - clock.elapsed()))) <= 0) continue;
            char buf[1024];
            const ssize_t n = ::read(FiFd, buf, sizeof buf);
            // An error or an empty read does not end the reading early; the deadline does.
            if (n <= 0) continue;
            chunks.append({clock.elapsed(), QByteArray(buf, static_cast<qsizetype>(n))});
            all += chunks.last().Data;
            // Judged on all the text so far and not on the last block, because an answer may be
            // cut anywhere. A first part "\r\n+VER:V1.0.5\r\n" has no closing OK, so the reading
            // goes on to the second part.
            if (AbUntilComplete && IsComplete(all)) break;
        }
        return chunks;
    }
    QByteArray Read(int AiMaxMs, bool AbUntilComplete) {
        QByteArray all;
        for (const TChunk& c : ReadChunks(AiMaxMs, AbUntilComplete))
            all += c.Data;
        return all;
    }
    // A command and its whole answer (empty when none comes).
    QByteArray Exchange(const QByteArray& ACommand, int AiMaxMs = 2000) {
        // Nothing is drained first, so bytes left over from an earlier command would be taken for
        // this answer; a test must read each answer in full before the next exchange. When silence
        // is expected the whole AiMaxMs passes, which is why such calls give a shorter limit.
        Write(ACommand);
        return Read(AiMaxMs, true);
    }
    // Nothing arrives within AiMs.
    bool Silent(int AiMs = 300) { return Read(AiMs, false).isEmpty(); }

    qint64 Pid() const { return FProc.processId(); }

    // The device path from the simulator's first line: the slave of its own pty, or the device
    // given with --port.
    QString sPty;
    // The link in the ports folder that leads to sPty; empty with --port.
    QString sLink;

private:
    QString ReadLine() {
        QElapsedTimer clock;
        clock.start();
        // Looks for a buffered line before waiting: both path lines may arrive together, and
        // waiting for new data would then stall on a line that is already there. With no output
        // within about 5 s the result is empty, which Start treats as failure.
        while (!FProc.canReadLine() && clock.elapsed() < 5000)
            FProc.waitForReadyRead(100);
        return QString::fromLocal8Bit(FProc.readLine()).trimmed();
    }

    QString FsPortsDir;
    QProcess FProc;
    // Our end of the line, owned by this object; -1 while it is closed.
    int FiFd = -1;
};

// Reads until the expected text has come (or AiMaxMs): for the handshake answers, which have no line end.
QByteArray ReadUntil(TSim& ASim, const QByteArray& AExpected, int AiMaxMs = 1000) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // Stops on length and not on content, so a wrong answer of the same length comes back at once
    // for the caller to compare. Each round listens for its full 20 ms, so surplus bytes that
    // follow closely are returned too and make the comparison fail.
    while (clock.elapsed() < AiMaxMs && got.size() < AExpected.size())
        got += ASim.Read(20, false);
    return got;
}

// CPU time (user + system) of a process in clock ticks.
qint64 CpuTicks(qint64 AiPid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(AiPid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or a ")", so the split
    // starts after the last one. The first entry is then field 3 of the line, the state, which
    // puts fields 14 and 15 at indexes 11 and 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
}

} // namespace

// Tests that need options or a fresh start keep their simulator in FSim, which cleanup stops after
// every test and data row. The query and set tables use the long-lived ones in FShared, one per
// model, which run until cleanupTestCase. Either way a clean exit on SIGTERM is part of the test.
class TestModsim : public QObject {
    Q_OBJECT

private:
    // Starts a simulator on its own pty into ASlot; with AbConfig also through the handshake.
    TSim* Launch(std::unique_ptr<TSim>& ASlot, const QStringList& AArgs, bool AbConfig) {
        // Filling the slot destroys the simulator it held, so Start or StartConfig called again
        // within a test ends the earlier one and makes pointers to it invalid.
        ASlot = std::make_unique<TSim>(FPortsDir.path());
        TSim* sim = ASlot.get();
        if (!sim->Start(AArgs)) return nullptr;
        if (!AbConfig) return sim;
        sim->Write("+++");
        // Waiting for the "a" before sending ours keeps the two in separate blocks; the handshake
        // takes neither of them with other bytes around it.
        if (ReadUntil(*sim, "a") != "a") return nullptr;
        sim->Write("a");
        if (ReadUntil(*sim, "+OK") != "+OK") return nullptr;
        return sim;
    }
    TSim* Start(const QStringList& AArgs) { return Launch(FSim, AArgs, false); }
    TSim* StartConfig(const QStringList& AArgs) { return Launch(FSim, AArgs, true); }

    // One simulator per model in configuration mode, shared by the table-driven tests and reset to factory
    // defaults (AT+RELD) before each use.
    TSim* Shared(int AiModel) {
        std::unique_ptr<TSim>& slot = FShared[AiModel];
        // Started on first use. A launch that fails empties the slot again, so the next row tries
        // afresh instead of talking to a half-started simulator.
        if (!slot && !Launch(slot, {"--model", QString::number(AiModel)}, true)) {
            slot.reset();
            return nullptr;
        }
        // Makes the rows independent of their order: "1 CH=128" expects to read back 65 although
        // the row before it set the channel to 127. The simulator stays in configuration mode
        // through AT+RELD, so no new handshake is needed.
        if (Stripped(slot->Exchange("AT+RELD\r\n")) != "OK") return nullptr;
        return slot.get();
    }

    // Declared before the simulators so that it is destroyed after them: members go in reverse
    // order, and the folder must outlast the processes that keep links in it.
    QTemporaryDir FPortsDir;
    std::unique_ptr<TSim> FSim;
    std::map<int, std::unique_ptr<TSim>> FShared;

private slots:
    void cleanupTestCase() {
        // A failed check leaves the function at once; the simulators not yet stopped are then
        // killed by their destructors.
        for (auto& [model, sim] : FShared)
            QVERIFY2(sim->Stop(), "a shared simulator did not end cleanly on SIGTERM");
        FShared.clear();
    }

    void cleanup() {
        if (FSim) {
            // The result is kept and the slot emptied before the check, because a failing QVERIFY2
            // returns immediately and would leave the old simulator to the next test.
            const bool clean = FSim->Stop();
            FSim.reset();
            QVERIFY2(clean, "the simulator did not end cleanly on SIGTERM");
        }
    }

    void announcesItsPortAndWithdrawsIt() {
        TSim* sim = Start({"--model", "2"});
        QVERIFY(sim);
        QVERIFY(sim->sPty.startsWith("/dev/pts/"));
        const QFileInfo link(sim->sLink);
        QCOMPARE(link.absolutePath(), QDir(FPortsDir.path()).absolutePath());
        QVERIFY(link.fileName().startsWith(QStringLiteral("modsim-2-")));
        QCOMPARE(link.symLinkTarget(), sim->sPty);
        // Copied, since the reset below deletes the object that holds it.
        const QString path = sim->sLink;
        QVERIFY(sim->Stop());
        // Cleanup must not find this simulator: a second Stop on an ended process returns false
        // and would be reported as an unclean end.
        FSim.reset();
        // exists() follows the link and is false for one whose pty is gone, so a link left behind
        // would go unnoticed without the isSymLink check.
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    }

    void transparentModeGivesNoAnswer() {
        TSim* sim = Start({"--model", "1"});
        QVERIFY(sim);
        sim->Write(kVer);
        QVERIFY(sim->Silent());
        sim->Write("a"); // an "a" without "+++" is data
        QVERIFY(sim->Silent());
    }

    void handshake_data() {
        // Each entry of blocks is written on its own and must bring the entry of answers at the
        // same index, where an empty one stands for silence. configMode is the mode the line must
        // be in afterwards.
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<bool>("configMode");
        QTest::newRow("+++ a") << QList<QByteArray>{"+++", "a"} << QList<QByteArray>{"a", "+OK"} << true;
        QTest::newRow("+++ with line end")
            << QList<QByteArray>{"+++\r\n", "a"} << QList<QByteArray>{"", ""} << false;
        QTest::newRow("a with line end")
            << QList<QByteArray>{"+++", "a\r\n"} << QList<QByteArray>{"a", ""} << false;
        QTest::newRow("upper-case A") << QList<QByteArray>{"+++", "A"} << QList<QByteArray>{"a", ""} << false;
        QTest::newRow("data before +++")
            << QList<QByteArray>{"x+++", "a"} << QList<QByteArray>{"", ""} << false;
    }
    void handshake() {
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(bool, configMode);
        TSim* sim = Start({"--model", "1"});
        QVERIFY(sim);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            sim->Write(blocks[i]);
            if (answers[i].isEmpty())
                QVERIFY(sim->Silent(150));
            else
                QCOMPARE(ReadUntil(*sim, answers[i]), answers[i]);
        }
        // Checks the mode by its effect and not by the handshake's answers: AT+VER must be
        // answered exactly when the row says the handshake succeeded.
        QCOMPARE(!sim->Exchange(kVer, 300).isEmpty(), configMode);
    }

    void handshakeWindowCloses() {
        TSim* sim = Start({"--model", "1", "--handshake-ms", "150"});
        QVERIFY(sim);
        sim->Write("+++");
        QCOMPARE(ReadUntil(*sim, "a"), QByteArray("a"));
        // Twice the 150 ms window, so the "a" that follows comes too late and counts as data.
        QThread::msleep(300);
        sim->Write("a");
        QVERIFY(sim->Silent(200));
        QVERIFY(sim->Exchange(kVer, 300).isEmpty());
    }

    void handshakeAgainInConfigMode() {
        TSim* sim = StartConfig({"--model", "1"});
        QVERIFY(sim);
        sim->Write("+++");
        QCOMPARE(ReadUntil(*sim, "a"), QByteArray("a"));
        sim->Write("a");
        QCOMPARE(ReadUntil(*sim, "+OK"), QByteArray("+OK"));
        // The correct answer also shows that neither "+++" nor "a" was kept as the start of the
        // next command line.
        QCOMPARE(Stripped(sim->Exchange(kVer)), QByteArray("+VER:V1.0.5OK"));
    }

    // Every word of the tools' query list per model with its factory value.
    void queryListAnswered_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("model 1, 14 queries")
            << 1 << QStringList{"VER", "NID",  "WMODE", "RSNUM", "TMODE", "SLOT", "PMODE",
                                "WTM", "UART", "SPD",   "CH",    "ADDR",  "FEC",  "PWR"}
            << QStringList{
                   "V1.0.5", "0001A3F2", "TRANS", "0",  "0", "1000", "RUN", "2000", "115200,8,1,NONE,NFC",
                   "10",     "65",       "0",     "ON", "20"};
        QTest::newRow("model 2, 11 queries")
            << 2
            << QStringList{"VER", "NID", "WMODE", "PMODE", "WTM", "UART", "SPD", "CH", "ADDR", "FEC", "PWR"}
            << QStringList{"V1.0.5", "0002B7C4", "TRANS", "RUN", "2000", "115200,8,1,NONE,NFC",
                           "10",     "65",       "0",     "ON",  "20"};
        QTest::newRow("model 3, 7 queries, MCU last")
            << 3 << QStringList{"VER", "NID", "AID", "UART", "SPD", "CH", "MCU"}
            << QStringList{"V2.1.3", "0003C1D5", "00000001", "115200,8,1,NONE,NFC", "10", "65", "55AA,hex"};
        QTest::newRow("model 4, 6 queries")
            << 4 << QStringList{"VER", "NID", "AID", "UART", "SPD", "CH"}
            << QStringList{"V2.1.3", "0004E6F7", "00000001", "115200,8,1,NONE,NFC", "10", "65"};
    }
    void queryListAnswered() {
        QFETCH(int, model);
        QFETCH(QStringList, words);
        QFETCH(QStringList, values);
        TSim* sim = Shared(model);
        QVERIFY(sim);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QByteArray answer = sim->Exchange("AT+" + words[i].toLatin1() + "\r\n");
            // Checked on the raw bytes, as Stripped would hide a missing line end in front of the
            // "+".
            QVERIFY2(answer.startsWith("\r\n+"), answer.constData());
            QCOMPARE(Stripped(answer), ("+" + words[i] + ":" + values[i] + "OK").toLatin1());
        }
    }

    // A set and what a query answers afterwards (empty readBack: the answer alone is checked).
    void set_data() {
        // Every row starts from factory values, so the read-back of a refused set shows the
        // factory value. In these rows ERR-1 answers text that cannot be parsed (CH=1.5, an empty
        // value, a UART with three fields), ERR-2 a word the model lacks, ERR-3 a well-formed
        // value outside its range or list, and ERR-4 a value given to a word that takes none.
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("readBack");
        // model, command, stripped answer, stripped answer to the query of the same word
        QTest::newRow("1 WMODE=FP") << 1 << QByteArray("AT+WMODE=FP") << QByteArray("OK")
                                    << QByteArray("+WMODE:FPOK");
        QTest::newRow("1 wmode lower case")
            << 1 << QByteArray("at+wmode=fp") << QByteArray("OK") << QByteArray("+WMODE:FPOK");
        QTest::newRow("1 WMODE=XX") << 1 << QByteArray("AT+WMODE=XX") << QByteArray("ERR-3")
                                    << QByteArray("+WMODE:TRANSOK");
        QTest::newRow("1 RSNUM=10") << 1 << QByteArray("AT+RSNUM=10") << QByteArray("OK")
                                    << QByteArray("+RSNUM:10OK");
        QTest::newRow("1 RSNUM=11") << 1 << QByteArray("AT+RSNUM=11") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("1 TMODE=1") << 1 << QByteArray("AT+TMODE=1") << QByteArray("OK")
                                   << QByteArray("+TMODE:1OK");
        QTest::newRow("1 SLOT=499") << 1 << QByteArray("AT+SLOT=499") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("1 SLOT=30000")
            << 1 << QByteArray("AT+SLOT=30000") << QByteArray("OK") << QByteArray("+SLOT:30000OK");
        QTest::newRow("1 PMODE=LR") << 1 << QByteArray("AT+PMODE=LR") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("1 WTM=10001") << 1 << QByteArray("AT+WTM=10001") << QByteArray("ERR-3")
                                     << QByteArray();
        QTest::newRow("1 UART") << 1 << QByteArray("AT+UART=9600,8,2,EVEN,485") << QByteArray("OK")
                                << QByteArray("+UART:9600,8,2,EVEN,485OK");
        QTest::newRow("1 UART 14400")
            << 1 << QByteArray("AT+UART=14400,8,1,NONE,NFC") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("1 UART 3 fields")
            << 1 << QByteArray("AT+UART=9600,8,1") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("1 SPD=0") << 1 << QByteArray("AT+SPD=0") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("1 CH=127") << 1 << QByteArray("AT+CH=127") << QByteArray("OK")
                                  << QByteArray("+CH:127OK");
        QTest::newRow("1 CH=128") << 1 << QByteArray("AT+CH=128") << QByteArray("ERR-3")
                                  << QByteArray("+CH:65OK");
        QTest::newRow("1 CH=1.5") << 1 << QByteArray("AT+CH=1.5") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("1 CH empty") << 1 << QByteArray("AT+CH=") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("1 ADDR=65535")
            << 1 << QByteArray("AT+ADDR=65535") << QByteArray("OK") << QByteArray("+ADDR:65535OK");
        QTest::newRow("1 ADDR=65536")
            << 1 << QByteArray("AT+ADDR=65536") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("1 FEC=OFF") << 1 << QByteArray("AT+FEC=OFF") << QByteArray("OK")
                                   << QByteArray("+FEC:OFFOK");
        QTest::newRow("1 PWR=9") << 1 << QByteArray("AT+PWR=9") << QByteArray("ERR-3") << QByteArray();
        // Read-only on model 1, yet settable on model 3 further down, where the digits come back
        // in upper case.
        QTest::newRow("1 NID read-only")
            << 1 << QByteArray("AT+NID=12345678") << QByteArray("ERR-4") << QByteArray("+NID:0001A3F2OK");
        QTest::newRow("1 VER read-only")
            << 1 << QByteArray("AT+VER=V9") << QByteArray("ERR-4") << QByteArray();
        QTest::newRow("1 unknown word") << 1 << QByteArray("AT+FOO") << QByteArray("ERR-2") << QByteArray();
        QTest::newRow("1 AID is variant B")
            << 1 << QByteArray("AT+AID") << QByteArray("ERR-2") << QByteArray();
        QTest::newRow("1 not AT") << 1 << QByteArray("hello") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("1 Z with value") << 1 << QByteArray("AT+Z=1") << QByteArray("ERR-4") << QByteArray();
        QTest::newRow("1 AT") << 1 << QByteArray("AT") << QByteArray("OK") << QByteArray();
        QTest::newRow("2 PMODE=LSR") << 2 << QByteArray("AT+PMODE=LSR") << QByteArray("OK")
                                     << QByteArray("+PMODE:LSROK");
        QTest::newRow("2 RSNUM not on model 2")
            << 2 << QByteArray("AT+RSNUM") << QByteArray("ERR-2") << QByteArray();
        // A word the model lacks is refused as unknown before its value matters: ERR-2, not ERR-3.
        QTest::newRow("2 TMODE=1 not on model 2")
            << 2 << QByteArray("AT+TMODE=1") << QByteArray("ERR-2") << QByteArray();
        QTest::newRow("3 NID=abcd12")
            << 3 << QByteArray("AT+NID=abcd12") << QByteArray("OK") << QByteArray("+NID:ABCD12OK");
        QTest::newRow("3 AID 9 digits")
            << 3 << QByteArray("AT+AID=123456789") << QByteArray("ERR-3") << QByteArray();
        QTest::newRow("3 AID not hex")
            << 3 << QByteArray("AT+AID=12G4") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("3 MCU ascii") << 3 << QByteArray("AT+MCU=wake up,ascii") << QByteArray("OK")
                                     << QByteArray("+MCU:wake up,asciiOK");
        // The digits come back in the case they were sent in, unlike those of NID.
        QTest::newRow("3 MCU hex") << 3 << QByteArray("AT+MCU=0a0B,hex") << QByteArray("OK")
                                   << QByteArray("+MCU:0a0B,hexOK");
        QTest::newRow("3 MCU hex odd")
            << 3 << QByteArray("AT+MCU=0A0,hex") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("3 MCU not hex")
            << 3 << QByteArray("AT+MCU=xyz,hex") << QByteArray("ERR-1") << QByteArray();
        QTest::newRow("3 MCU kind") << 3 << QByteArray("AT+MCU=ab,bin") << QByteArray("ERR-3")
                                    << QByteArray();
        QTest::newRow("3 WMODE is variant A")
            << 3 << QByteArray("AT+WMODE=FP") << QByteArray("ERR-2") << QByteArray();
        QTest::newRow("4 MCU not on model 4")
            << 4 << QByteArray("AT+MCU") << QByteArray("ERR-2") << QByteArray();
        QTest::newRow("4 CH=0") << 4 << QByteArray("AT+CH=0") << QByteArray("OK") << QByteArray("+CH:0OK");
        QTest::newRow("4 SPD=10") << 4 << QByteArray("AT+SPD=10") << QByteArray("OK")
                                  << QByteArray("+SPD:10OK");
    }
    void set() {
        QFETCH(int, model);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, readBack);
        TSim* sim = Shared(model);
        QVERIFY(sim);
        QCOMPARE(Stripped(sim->Exchange(command + "\r\n")), answer);
        if (!readBack.isEmpty()) {
            // The word stands between "AT+" and "=": in "at+wmode=fp" the "=" is at index 8, so
            // five characters from index 3 give "wmode", then WMODE. A row with a read-back
            // therefore needs a command with "=".
            const QByteArray word = command.mid(3, command.indexOf('=') - 3).toUpper();
            QCOMPARE(Stripped(sim->Exchange("AT+" + word + "\r\n")), readBack);
        }
    }

    // Firmware before V1.0.2 has no master/slave mode: RSNUM, TMODE and SLOT answer ERR-2, which the tools
    // show as "check the firmware version".
    void oldFirmware_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("V1.0.1 VER") << "V1.0.1" << QByteArray("AT+VER") << QByteArray("+VER:V1.0.1OK");
        QTest::newRow("V1.0.1 RSNUM?") << "V1.0.1" << QByteArray("AT+RSNUM") << QByteArray("ERR-2");
        QTest::newRow("V1.0.1 TMODE?") << "V1.0.1" << QByteArray("AT+TMODE") << QByteArray("ERR-2");
        QTest::newRow("V1.0.1 SLOT?") << "V1.0.1" << QByteArray("AT+SLOT") << QByteArray("ERR-2");
        QTest::newRow("V1.0.1 RSNUM=3") << "V1.0.1" << QByteArray("AT+RSNUM=3") << QByteArray("ERR-2");
        QTest::newRow("V1.0.1 TMODE=1") << "V1.0.1" << QByteArray("AT+TMODE=1") << QByteArray("ERR-2");
        QTest::newRow("V1.0.1 SLOT=600") << "V1.0.1" << QByteArray("AT+SLOT=600") << QByteArray("ERR-2");
        QTest::newRow("V1.0.1 WMODE") << "V1.0.1" << QByteArray("AT+WMODE=TRANS") << QByteArray("OK");
        // Versions with two parts count as well: V0.9 lies below V1.0.2 and V1.1 above it, so a
        // comparison that insists on three parts would fail these rows.
        QTest::newRow("V0.9 RSNUM") << "V0.9" << QByteArray("AT+RSNUM") << QByteArray("ERR-2");
        QTest::newRow("V1.0.2 RSNUM") << "V1.0.2" << QByteArray("AT+RSNUM") << QByteArray("+RSNUM:0OK");
        QTest::newRow("V1.1 TMODE=1") << "V1.1" << QByteArray("AT+TMODE=1") << QByteArray("OK");
    }
    void oldFirmware() {
        QFETCH(QString, version);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        // Not a shared simulator, because the version is fixed on the command line when the
        // process starts.
        TSim* sim = StartConfig({"--model", "1", "--version", version});
        QVERIFY(sim);
        QCOMPARE(Stripped(sim->Exchange(command + "\r\n")), answer);
    }

    void leavingConfigMode_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("ENTM") << QByteArray("AT+ENTM\r\n");
        QTest::newRow("Z") << QByteArray("AT+Z\r\n");
    }
    void leavingConfigMode() {
        QFETCH(QByteArray, command);
        TSim* sim = StartConfig({"--model", "3"});
        QVERIFY(sim);
        // The command is still acknowledged in full before the mode changes; the silence after the
        // next command is what shows the change.
        QCOMPARE(sim->Exchange(command), QByteArray("\r\nOK\r\n"));
        sim->Write(kVer);
        QVERIFY(sim->Silent());
        // and the handshake brings it back
        sim->Write("+++");
        QCOMPARE(ReadUntil(*sim, "a"), QByteArray("a"));
        sim->Write("a");
        QCOMPARE(ReadUntil(*sim, "+OK"), QByteArray("+OK"));
        QCOMPARE(Stripped(sim->Exchange(kVer)), QByteArray("+VER:V2.1.3OK"));
    }

    void statePersistsAcrossRestarts() {
        QTemporaryDir dir;
        const QString path = dir.filePath("module.json");
        TSim* sim = StartConfig({"--model", "1", "--state", path});
        QVERIFY(sim);
        QVERIFY(!QFile::exists(path)); // a missing file is factory defaults, not written until a change
        QCOMPARE(Stripped(sim->Exchange("AT+CH=10\r\n")), QByteArray("OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+UART=9600,8,1,ODD,NFC\r\n")), QByteArray("OK"));
        // A refused set must leave the saved state alone: the file read below still has to hold
        // "10".
        QCOMPARE(Stripped(sim->Exchange("AT+CH=200\r\n")), QByteArray("ERR-3"));
        // Stopped before the file is opened, so what is read is the final state and no write can
        // be under way.
        QVERIFY(sim->Stop());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QCOMPARE(root.value("model").toInt(), 1);
        QCOMPARE(root.value("params").toObject().value("CH").toString(), QString("10"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"module.json"}); // no temporary left

        sim = StartConfig({"--model", "1", "--state", path});
        QVERIFY(sim);
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:10OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+UART\r\n")), QByteArray("+UART:9600,8,1,ODD,NFCOK"));
        // The reset must reach the file too: the third run has to come up with 65, where a reset
        // kept in memory alone would bring back 10.
        QCOMPARE(Stripped(sim->Exchange("AT+RELD\r\n")), QByteArray("OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:65OK"));
        QVERIFY(sim->Stop());

        sim = StartConfig({"--model", "1", "--state", path});
        QVERIFY(sim);
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:65OK"));
    }

    void stateValueThatDoesNotFitIsDefault() {
        QTemporaryDir dir;
        const QString path = dir.filePath("module.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One value of each kind: CH is out of range and falls back to 65, PWR fits and is taken
        // although its neighbour was rejected, and RSNUM is a word model 2 does not have, which
        // the file must not add.
        file.write(R"({"model": 2, "params": {"CH": "999", "PWR": "12", "RSNUM": "3"}})");
        file.close();
        TSim* sim = StartConfig({"--model", "2", "--state", path});
        QVERIFY(sim);
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:65OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+PWR\r\n")), QByteArray("+PWR:12OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+RSNUM\r\n")), QByteArray("ERR-2"));
    }

    void echoPrecedesAnswerInOneWrite() {
        TSim* sim = StartConfig({"--model", "4", "--echo"});
        QVERIFY(sim);
        sim->Write("AT+CH\r\n");
        // Read as chunks because the number of blocks is the point: an echo sent on its own could
        // arrive ahead of the answer as a separate block.
        const QList<TChunk> chunks = sim->ReadChunks(2000, true);
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks[0].Data, QByteArray("AT+CH\r\n\r\n+CH:65\r\n\r\nOK\r\n"));
        QCOMPARE(sim->Exchange("AT+CH=5\r\n"), QByteArray("AT+CH=5\r\n\r\nOK\r\n"));
    }

    void splitAnswerArrivesAsTwoBlocks() {
        TSim* sim = StartConfig({"--model", "1", "--split"});
        QVERIFY(sim);
        sim->Write(kVer);
        const QList<TChunk> chunks = sim->ReadChunks(2000, true);
        QByteArray all;
        for (const TChunk& c : chunks)
            all += c.Data;
        QCOMPARE(all, QByteArray("\r\n+VER:V1.0.5\r\n\r\nOK\r\n"));
        QCOMPARE(chunks.size(), 2);
        // Both times come from the same clock, so their difference is the pause itself, whatever
        // the first part took to arrive.
        QVERIFY2(chunks[1].iAtMs - chunks[0].iAtMs > 100, "the parts must be more than 100 ms apart");
    }

    void dropEveryKthCommand() {
        // The handshake does not count: of the six commands below, the third and the sixth lose
        // their answers.
        TSim* sim = StartConfig({"--model", "2", "--drop-every", "3"});
        QVERIFY(sim);
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:65OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+CH=7\r\n")), QByteArray("OK"));
        QCOMPARE(sim->Exchange("AT+CH=8\r\n", 300), QByteArray()); // lost reply; the set itself happened
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:8OK"));
        QCOMPARE(Stripped(sim->Exchange("AT+CH\r\n")), QByteArray("+CH:8OK"));
        QCOMPARE(sim->Exchange("AT+CH\r\n", 300), QByteArray());
    }

    void latencyDelaysEveryAnswer() {
        TSim* sim = StartConfig({"--model", "1", "--latency", "200"});
        QVERIFY(sim);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Stripped(sim->Exchange(kVer)), QByteArray("+VER:V1.0.5OK"));
        // A lower bound with 10 ms of slack for timer rounding; there is no upper bound, so a busy
        // machine does not fail the test.
        QVERIFY(clock.elapsed() >= 190);
        QVERIFY(sim->Silent(50)); // nothing more follows
    }

    void commandInPieces() {
        TSim* sim = StartConfig({"--model", "1"});
        QVERIFY(sim);
        // Even the line end is cut, between "\r" and "\n". The pauses make it likely that each
        // piece is read on its own, so the simulator has to collect them into one command.
        for (const QByteArray& piece : {QByteArray("AT+V"), QByteArray("ER\r"), QByteArray("\n")}) {
            sim->Write(piece);
            QThread::msleep(30);
        }
        QCOMPARE(Stripped(sim->Read(2000, true)), QByteArray("+VER:V1.0.5OK"));
        // two commands in one block get two answers, in order
        const QByteArray both = "\r\nOK\r\n\r\n+CH:3\r\n\r\nOK\r\n";
        sim->Write("AT+CH=3\r\nAT+CH\r\n");
        // Exchange would not do here: it may stop at the first OK and leave the second answer
        // unread.
        QCOMPARE(ReadUntil(*sim, both), both);
    }

    // Without a client the master reports a hang-up: the simulator must neither exit nor spin, and keep its
    // mode for the next client.
    void survivesClientClosingTheLine() {
        TSim* sim = StartConfig({"--model", "1"});
        QVERIFY(sim);
        sim->CloseLine();
        // Gives the simulator time to notice the hang-up, so that the measured half second covers
        // its idle state alone.
        QThread::msleep(150);
        const qint64 before = CpuTicks(sim->Pid());
        QThread::msleep(500);
        const qint64 used = CpuTicks(sim->Pid()) - before;
        // At the usual 100 ticks per second, a loop spinning for 500 ms would use about 50 ticks,
        // well above the 10 allowed. The check of before matters because two failed reads would
        // give -1 twice and a difference of 0.
        QVERIFY2(before >= 0 && used <= 10, qPrintable(QStringLiteral("%1 ticks in 500 ms").arg(used)));
        QVERIFY(sim->OpenLine());
        QCOMPARE(Stripped(sim->Exchange(kVer)), QByteArray("+VER:V1.0.5OK"));
    }

    // A bad command line ends at once with exit code 2 and one line on stderr. The network rows bind only
    // the loopback address, should the check ever let them through.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // the option the message names
        const QStringList net{"--udp", "--addr", "127.0.0.1", "--udp-port", "0"};
        QTest::newRow("outage without count") << net + QStringList{"--outage", "14"} << "--outage";
        QTest::newRow("outage not numbers") << net + QStringList{"--outage", "a:2"} << "--outage";
        // Joined with "=", so that the leading minus belongs to the value and is not taken for
        // another option.
        QTest::newRow("outage negative") << net + QStringList{"--outage=-1:2"} << "--outage";
        QTest::newRow("outage fraction") << net + QStringList{"--outage", "1.5:2"} << "--outage";
        QTest::newRow("outage three parts") << net + QStringList{"--outage", "1:2:3"} << "--outage";
        // A count of 0 is refused, while a start of 0 is valid: faultMacOfNoModuleIsNamed uses
        // "0:1".
        QTest::newRow("outage count 0") << net + QStringList{"--outage", "3:0"} << "--outage";
        QTest::newRow("outage beyond int") << net + QStringList{"--outage", "99999999999:1"} << "--outage";
        QTest::newRow("MAC of 11 digits") << net + QStringList{"--fault-mac", "02000A09000"} << "--fault-mac";
        QTest::newRow("MAC not hex") << net + QStringList{"--fault-mac", "02000A09000G"} << "--fault-mac";
        QTest::newRow("MAC mixed separators")
            << net + QStringList{"--fault-mac", "02:00:0A:09:00-0B"} << "--fault-mac";
        QTest::newRow("MAC separator inside a byte")
            << net + QStringList{"--fault-mac", "0:200:0A:09:00:0B"} << "--fault-mac";
        QTest::newRow("empty MAC in the list")
            << net + QStringList{"--fault-mac", "02000A09000A,"} << "--fault-mac";
        // The first list is valid and the second is not, so every occurrence of the option has to
        // be checked and not just one of them.
        QTest::newRow("bad MAC in the second list")
            << net + QStringList{"--fault-mac", "02000A09000A", "--fault-mac", "02000A09000B,xyz"}
            << "--fault-mac";
        // These two have correct values; the message must name the option that is missing.
        QTest::newRow("outage without --udp") << QStringList{"--outage", "1:2"} << "--udp";
        QTest::newRow("fault-mac without --udp") << QStringList{"--fault-mac", "02000A09000A"} << "--udp";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        QProcess proc;
        // The model is valid, which leaves the row's own arguments as the one reason to fail.
        proc.start(QStringLiteral(ORVEX_MODSIM_PATH), QStringList{"--model", "1"} + args);
        QVERIFY(proc.waitForFinished(5000));
        QCOMPARE(proc.exitCode(), 2);
        const QByteArray err = proc.readAllStandardError();
        QVERIFY2(err.startsWith("orvex-modsim: ") && err.count('\n') == 1 && err.endsWith('\n'),
                 err.constData());
        QVERIFY2(err.contains(named.toLatin1()), err.constData());
        // No port or module line may have been announced before the refusal.
        QVERIFY(proc.readAllStandardOutput().isEmpty());
    }

    // --fault-mac in its other forms and given twice is taken; a MAC of no module is named on stderr.
    void faultMacOfNoModuleIsNamed() {
        QProcess proc;
        // The first --fault-mac is the module's own MAC in lower case with dashes, the second
        // belongs to no module. The message must therefore name the second alone, in the plain
        // upper-case form.
        proc.start(QStringLiteral(ORVEX_MODSIM_PATH),
                   {"--model", "1", "--udp", "--addr", "127.0.0.1", "--udp-port", "0", "--mac",
                    "02000A09000B", "--fault-mac", "02-00-0a-09-00-0b", "--fault-mac", "02000a0900ff",
                    "--outage", "0:1"});
        // The loop has no body: it waits until a whole line is buffered and gives up when nothing
        // arrives for 5 s or the process ends.
        while (!proc.canReadLine() && proc.waitForReadyRead(5000)) {
        }
        QVERIFY(proc.readLine().endsWith(" 02000A09000B\n"));
        proc.terminate();
        QVERIFY(proc.waitForFinished(5000));
        QCOMPARE(proc.exitCode(), 0);
        const QByteArray err = proc.readAllStandardError();
        QVERIFY2(err.contains("orvex-modsim: --fault-mac 02000A0900FF is none of the modules\n"),
                 err.constData());
        // Shows that the form with dashes was matched to the module announced as 02000A09000B.
        QVERIFY2(!err.contains("02000A09000B"), err.constData());
    }

    // --port: the simulator uses a device it is given; here the slave of a pty the test holds.
    void givenDevice() {
        // The roles are swapped here: the test holds the master and the simulator opens the slave.
        // Non-blocking as in OpenLine, because ReadChunks reads from it in the same way.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(master >= 0);
        // Both calls must succeed before the slave can be opened by the simulator.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // ptsname returns a static buffer that a later call may overwrite, so the name is copied
        // at once.
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        FSim = std::make_unique<TSim>(FPortsDir.path());
        QVERIFY(FSim->Start({"--model", "4", "--port", slave}));
        // From here on the simulator object owns the master and closes it when cleanup stops it.
        FSim->UseFd(master);
        QCOMPARE(FSim->sPty, slave);
        // QDir::System is needed to list links that lead to device files. The shared simulators
        // may have links of their own in this folder, so the targets are compared instead of
        // expecting an empty folder.
        for (const QFileInfo& link : QDir(FPortsDir.path()).entryInfoList(QDir::System | QDir::Files))
            QVERIFY2(link.symLinkTarget() != slave, "a given device is not announced");
        FSim->Write("+++");
        QCOMPARE(ReadUntil(*FSim, "a"), QByteArray("a"));
        FSim->Write("a");
        QCOMPARE(ReadUntil(*FSim, "+OK"), QByteArray("+OK"));
        QCOMPARE(Stripped(FSim->Exchange("AT+AID\r\n")), QByteArray("+AID:00000001OK"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestModsim)
#include "tst_modsim.moc"
