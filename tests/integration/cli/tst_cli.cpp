/*
 * Runs the command-line program as a separate process and judges it from outside, by exit code,
 * standard output, standard error and, in places, elapsed time. Where a module is needed, a
 * simulator process plays it on a serial port of its own, and its state file, statistics or log
 * show what really reached it. Exit code 0 stands for success, 1 for a run in which an order
 * failed or a dry run found changes, and 2 for bad usage, a port that does not open or a failed
 * handshake. Several tests make more than one run against one simulator, so the mode and settings
 * a run leaves behind matter to the next.
 */
#include "../common/uCliProcess.h"
#include "../common/uModsimProcess.h"
#include "tests/common/uRootPowers.h"
#include "tests/unit/platform/uPtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTemporaryDir>

#include <sys/ioctl.h>
#include <sys/stat.h>

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The class has no fields: simulators, directories and ports are locals of the test
// that uses them, so tests pass nothing to each other and can be run singly.
class TstCli : public QObject {
    Q_OBJECT
private slots:
    // The words stand in the order in which they must appear in the output, because the test
    // checks positions as well as presence. A word added to a model's query has to be put at its
    // right place here: 14 words for model 1, 11 for model 2, 7 for model 3.
    void readAllAsJson_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("RN3X-A") << 1 << QStringList{"VER", "NID",  "WMODE", "RSNUM", "TMODE", "SLOT", "PMODE",
                                                    "WTM", "UART", "SPD",   "CH",    "ADDR",  "FEC",  "PWR"};
        QTest::newRow("RN52-A") << 2 << QStringList{"VER", "NID", "WMODE", "PMODE", "WTM", "UART",
                                                    "SPD", "CH",  "ADDR",  "FEC",   "PWR"};
        QTest::newRow("RN34-B") << 3 << QStringList{"VER", "NID", "AID", "UART", "SPD", "CH", "MCU"};
    }

    // Reads everything from one model and checks the same output twice: parsed, for the values,
    // and as raw text, for the order of the keys.
    void readAllAsJson() {
        QFETCH(int, model);
        QFETCH(QStringList, words);
        TModsimProcess sim({"--model", QString::number(model)});
        QVERIFY(sim.Ok());
        const TCliRun run =
            RunCli({"read", "--port", sim.Port(), "--model", QString::number(model), "--enter", "--json"});
        QCOMPARE(run.iExit, 0);
        QJsonParseError error;
        // object() gives an empty object for text that does not parse, so the parse error is
        // compared first and a failure names the cause rather than a missing key.
        const QJsonObject doc = QJsonDocument::fromJson(run.Out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc["port"].toString(), sim.Port());
        QCOMPARE(doc["model"].toInt(), model);
        const QJsonObject params = doc["params"].toObject();
        // Keys in an object are unique, so an equal count together with the lookup of each word
        // below proves that the output holds exactly these words and no extra one.
        QCOMPARE(params.keys().size(), words.size());
        // Keys in query order: the text itself keeps them in that order.
        qsizetype last = -1;
        for (const QString& w : words) {
            // QJsonObject sorts its keys, which loses the order of the output, so the search goes
            // through the bytes. The pattern also fixes the layout: one space after the colon,
            // then the brace. A missing word gives -1, which is never greater than last, so it
            // fails here too, even as the first word.
            const qsizetype at = run.Out.indexOf("\"" + w.toUtf8() + "\": {");
            QVERIFY2(at > last, qPrintable(w));
            last = at;
            QCOMPARE(params[w].toObject()["status"].toString(), QString("osSuccess"));
            QVERIFY2(!params[w].toObject()["value"].toString().isEmpty(), qPrintable(w));
        }
        QVERIFY(params["VER"].toObject()["value"].toString().startsWith("V"));
    }

    // Two simulators in turn share one state file, so the values read at the end can only have
    // come through that file and not from the memory of the first process.
    void writeThenReadBack() {
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        {
            // The inner block ends this simulator before the second one is started on the same
            // state file.
            TModsimProcess sim({"--model", "1", "--state", state});
            QVERIFY(sim.Ok());
            const TCliRun write =
                RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", "CH=17", "PWR=11"});
            QCOMPARE(write.iExit, 0);
            // trimmed() takes off the final line end, which would otherwise give an empty fourth
            // element. The three lines are CH, PWR and Z, the restart that follows the written
            // values.
            const QList<QByteArray> lines = write.Out.trimmed().split('\n');
            QCOMPARE(lines.size(), 3);
            QVERIFY(lines[0].startsWith("CH") && lines[0].contains("osSuccess"));
            QVERIFY(lines[2].startsWith("Z") && lines[2].contains("osSuccess"));
        }
        TModsimProcess sim({"--model", "1", "--state", state}); // a restarted module keeps its settings
        QVERIFY(sim.Ok());
        const TCliRun read = RunCli({"read", "--port", sim.Port(), "--model", "1", "--enter", "--json"});
        QCOMPARE(read.iExit, 0);
        const QJsonObject params = QJsonDocument::fromJson(read.Out).object()["params"].toObject();
        QCOMPARE(params["CH"].toObject()["value"].toString(), QString("17"));
        QCOMPARE(params["PWR"].toObject()["value"].toString(), QString("11"));
    }

    // One refused value has to fail the whole run and hold back the restart, in the JSON output
    // and in the text output alike.
    void refusedValueFailsTheRunAndSkipsTheRestart() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        const TCliRun run =
            RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", "--json", "CH=999"});
        QCOMPARE(run.iExit, 1);
        const QJsonObject params = QJsonDocument::fromJson(run.Out).object()["params"].toObject();
        QCOMPARE(params["CH"].toObject()["status"].toString(), QString("osFailure"));
        QCOMPARE(params["CH"].toObject()["error"].toString(), QString("ERR-3")); // the module's own words
        QCOMPARE(params["Z"].toObject()["status"].toString(), QString("osUnExecuted"));
        // The "error" key carries an answer of the module. An order that was not sent has none, so
        // the key must be absent, not empty.
        QVERIFY(!params["Z"].toObject().contains("error"));
        // This run goes without --enter: the refused write before it skipped the restart, so the
        // module is still in configuration mode.
        const TCliRun text = RunCli({"write", "--port", sim.Port(), "--model", "1", "CH=999"});
        QCOMPARE(text.iExit, 1);
        // Splitting takes the line end off the first line, so endsWith() can check that the
        // module's error is the last thing on it.
        const QByteArray first = text.Out.split('\n').front();
        QVERIFY2(first.startsWith("CH ") && first.contains(" osFailure ") && first.endsWith(" ERR-3"),
                 text.Out.constData());
    }

    void silentModuleEndsInBoundedTime() {
        // A module in transparent mode answers no AT text: every order times out.
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        const TCliRun read =
            RunCli({"read", "--port", sim.Port(), "--model", "1", "--tick-ms", "20", "--json"});
        QCOMPARE(read.iExit, 1);
        // The first query waits out its time and the ones behind it are not sent: VER is timed
        // out, NID unexecuted. Without that stop the waiting time would grow with the number of
        // words.
        const QJsonObject params = QJsonDocument::fromJson(read.Out).object()["params"].toObject();
        QCOMPARE(params["VER"].toObject()["status"].toString(), QString("osRequestTimedOut"));
        QCOMPARE(params["NID"].toObject()["status"].toString(), QString("osUnExecuted"));
        QVERIFY(read.iMs < 10000);
        QCOMPARE(read.Err,
                 QByteArray("orvex-cli: no answer: is the module in configuration mode? (add --enter)\n"));
        // The handshake itself fails when "a" comes too late for the module.
        TModsimProcess strict({"--model", "1", "--handshake-ms", "1"});
        // The two --handshake-ms values belong to different sides: the simulator allows 1 ms,
        // while the program is given 400 ms. The outcome is exit code 2, not 1, because no order
        // was reached.
        const TCliRun enter =
            RunCli({"read", "--port", strict.Port(), "--model", "1", "--enter", "--handshake-ms", "400"});
        QCOMPARE(enter.iExit, 2);
        QVERIFY(enter.Err.contains("did not enter configuration mode"));
        QVERIFY(enter.iMs < 10000);
    }

    // Entering and sending are two processes, so this also shows that configuration mode outlasts
    // the closing of the port between them. The command is sent in small letters and is answered
    // all the same.
    void enterAndSend() {
        TModsimProcess sim({"--model", "2"});
        QVERIFY(sim.Ok());
        const TCliRun enter = RunCli({"enter", "--port", sim.Port()});
        QCOMPARE(enter.iExit, 0);
        QCOMPARE(enter.Out, QByteArray("Enter config mode Succeed   (^_^) \n"));
        const TCliRun send = RunCli({"send", "--port", sim.Port(), "at+ver"}); // the line end is added
        QCOMPARE(send.iExit, 0);
        QVERIFY2(send.Out.contains("+VER:V1.0.5"), send.Out.constData());
    }

    // A value with a line break would start a second command at the module: it is refused before the port is
    // opened. A value read from a file with Windows line ends is trimmed and written.
    void valuesWithControlCharactersAreRefused_data() {
        QTest::addColumn<QString>("pair");
        QTest::newRow("CR LF and a command") << "CH=17\r\nAT+RELD";
        QTest::newRow("LF") << "CH=1\n7";
        QTest::newRow("tab") << "CH=\t17";
    }

    void valuesWithControlCharactersAreRefused() {
        QFETCH(QString, pair);
        // --verbose makes the simulator log what it hears. The check at the end of the test
        // searches that log.
        TModsimProcess sim({"--model", "1", "--verbose"});
        QVERIFY(sim.Ok());
        const TCliRun run = RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", pair});
        QCOMPARE(run.iExit, 2);
        // One line end means that the refused value is not repeated raw in the message: the first
        // row has a line break of its own and would raise the count.
        QCOMPARE(run.Err.count('\n'), 1);
        QVERIFY2(run.Err.contains("control characters"), run.Err.constData());
        // The test looks for something that must be absent, so the simulator gets time to log late
        // input. Checked at once, an empty log would prove little.
        QTest::qWait(100);
        const QByteArray heard = sim.Stderr(); // the module heard nothing, not even the handshake
        QVERIFY2(!heard.contains("+++") && !heard.contains("CH") && !heard.contains("RELD"),
                 heard.constData());
    }

    void valueFromAWindowsFileIsTrimmed() {
        QTemporaryDir dir;
        const QString state = dir.filePath("m.json");
        TModsimProcess sim({"--model", "1", "--state", state});
        QVERIFY(sim.Ok());
        // The line end stands after the value and is cut off. The tab in "CH=\t17" stands before
        // the value and is refused, so trimming must not be extended to the front.
        const TCliRun run = RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", "CH=21\r\n"});
        QCOMPARE(run.iExit, 0);
        QFile f(state);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The simulator is still running here, so the test relies on the state file being up to
        // date by the time the write run has ended.
        QVERIFY(f.readAll().contains("\"CH\": \"21\""));
    }

    // An error answer to a sent text fails the run.
    void sendOfARefusedCommandFails() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        const TCliRun run = RunCli({"send", "--port", sim.Port(), "--enter", "AT+CH=200"});
        QCOMPARE(run.iExit, 1);
        QVERIFY2(run.Out.contains("ERR-3"), run.Out.constData());
    }

    // "enter" on a module already in configuration mode succeeds, also where the module does not take "+++"
    // there: a plain "AT" answered "OK" tells. A module in transparent mode that misses the handshake passes
    // that "AT" on as radio data, and the handshake fails.
    void enterFindsAModuleInConfigurationMode_data() {
        // "options" go to the simulator, "exit" is the program's exit code, and "already" tells
        // whether standard error must say that the module was in configuration mode before.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("already");
        QTest::newRow("transparent") << QStringList{} << 0 << false;
        QTest::newRow("in configuration mode, answers the handshake")
            << QStringList{"--start-in-config"} << 0 << false;
        QTest::newRow("in configuration mode, takes +++ for text")
            << QStringList{"--start-in-config", "--no-handshake-in-config"} << 0 << true;
        // The simulator answers after 1500 ms and the test lets the program wait 400 ms for the
        // handshake, so the answer comes too late.
        QTest::newRow("transparent, answers too late") << QStringList{"--latency", "1500"} << 2 << false;
    }

    void enterFindsAModuleInConfigurationMode() {
        QFETCH(QStringList, options);
        QFETCH(int, exit);
        QFETCH(bool, already);
        TModsimProcess sim(QStringList{"--model", "1", "--verbose"} + options);
        QVERIFY(sim.Ok());
        const TCliRun enter = RunCli({"enter", "--port", sim.Port(), "--handshake-ms", "400"});
        QCOMPARE(enter.iExit, exit);
        // Standard output is compared whole, including the space before the line end. The note
        // about a module already in configuration mode must therefore go to standard error.
        QCOMPARE(enter.Out, (exit == 0 ? QString("Enter config mode Succeed   (^_^) ")
                                       : QString("Enter config mode Failure!   T_T "))
                                    .toUtf8() +
                                "\n");
        QCOMPARE(enter.Err.contains("was already in configuration mode"), already);
        if (exit != 0) {
            // This proves that the plain "AT" was tried and that the module took it for radio
            // data. The log comes from another process and may lag behind the program's exit, so
            // the check is repeated until it holds or times out.
            QTRY_VERIFY(sim.Stderr().contains(R"(transparent data ignored: "\r\nAT\r\n")"));
            return;
        }
        // The module is where the outcome says: it answers a query.
        const TCliRun send = RunCli({"send", "--port", sim.Port(), "AT+VER"});
        QCOMPARE(send.iExit, 0);
        QVERIFY2(send.Out.contains("+VER:V1.0.5"), send.Out.constData());
    }

    // With --json standard output holds the JSON object alone; what went wrong is said on stderr.
    void sendPortsAndVersionForScripts() {
        // The order of the runs matters: the module starts in transparent mode for the silent
        // cases, the run with --enter changes that, and the refused command after it relies on the
        // new mode.
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        const TCliRun silent = RunCli({"send", "--port", sim.Port(), "--wait-ms", "300", "AT+VER"});
        QCOMPARE(silent.iExit, 1);
        QCOMPARE(silent.Out, QByteArray());
        QCOMPARE(silent.Err,
                 QByteArray("orvex-cli: no answer: is the module in configuration mode? (add --enter)\n"));
        // Gives the parsed output, or an empty object when the exit code or the JSON is wrong, so
        // that the comparisons after the call fail. QCOMPARE is not used inside because it leaves
        // a function with a plain return, which does not fit a lambda with a result. Parsing the
        // complete output also catches text before or after the object.
        const auto sendJson = [&](const QStringList& AArgs, int AiExit) {
            const TCliRun run = RunCli(QStringList{"send", "--port", sim.Port(), "--json"} + AArgs);
            if (run.iExit != AiExit) qWarning("%s", run.Err.constData());
            QJsonParseError error;
            const QJsonObject doc = QJsonDocument::fromJson(run.Out, &error).object();
            if (error.error != QJsonParseError::NoError || run.iExit != AiExit) return QJsonObject();
            return doc;
        };
        const QJsonObject none = sendJson({"--wait-ms", "300", "AT+VER"}, 1);
        QCOMPARE(none["status"].toString(), QString("osRequestTimedOut"));
        QCOMPARE(none["answer"].toString(), QString());
        const QJsonObject ok = sendJson({"--enter", "AT+VER"}, 0);
        QCOMPARE(ok["port"].toString(), sim.Port());
        QCOMPARE(ok["sent"].toString(), QString("AT+VER"));
        QCOMPARE(ok["status"].toString(), QString("osSuccess"));
        QVERIFY(ok["answer"].toString().contains("+VER:V1.0.5\r\n"));
        QVERIFY(!ok.contains("error"));
        const QJsonObject refused = sendJson({"AT+CH=200"}, 1);
        QCOMPARE(refused["status"].toString(), QString("osFailure"));
        QCOMPARE(refused["error"].toString(), QString("ERR-3"));

        const TCliRun ports = RunCli({"ports", "--json"}, sim.PortsDir());
        QCOMPARE(ports.iExit, 0);
        const QJsonArray list = QJsonDocument::fromJson(ports.Out).object()["ports"].toArray();
        // The machine's own ports may be listed as well, so the test looks at the last entry,
        // where the simulator's port is expected. The 1 in the name is the model.
        QVERIFY2(!list.isEmpty() && list.last().toString().startsWith(sim.PortsDir() + "/modsim-1-"),
                 ports.Out.constData());

        const TCliRun version = RunCli({"--version"});
        QCOMPARE(version.iExit, 0);
        QVERIFY2(
            QRegularExpression("^orvex-cli \\d+\\.\\d+\\.\\d+\n$").match(QString(version.Out)).hasMatch(),
            version.Out.constData());
    }

    // Why a port does not open: "Port is occupied" with the holder only where another program has the port
    // (its lock, or an exclusive open); otherwise the system's reason, although the pseudo-terminal's far end
    // (a peer without a lock) always has the device open.
    void openFailuresSayWhy_data() {
        // "cause" is a key that the test turns into a condition of the port. "reason" ends with
        // its own line end since the message is compared whole, and %1 to %3 are filled in by the
        // test, as port, process and path are known only when it runs.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason"); // after "cannot open <port>: "; empty: the port opens
        const QString occupied = "Port is occupied\nPort: %1\nProcess ID: %2\nPath: %3\n";
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory\n";
        QTest::newRow("a setting the device refuses")
            << "even parity"
            << "the device refuses parity Even (Invalid argument)\n";
        QTest::newRow("file mode")
            << "mode 000"
            << "Permission denied (the user needs access to the device, usually by "
               "membership of the group 'dialout': sudo usermod -aG dialout $USER, then log "
               "in again)\n";
        QTest::newRow("held by a lock") << "locked" << occupied;
        QTest::newRow("busy: open exclusively without a lock") << "exclusive" << occupied;
        QTest::newRow("open elsewhere without a lock") << "peer" << QString();
    }

    void openFailuresSayWhy() {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        TPtyPair pty;
        QString port = pty.SlavePath();
        // This descriptor is the peer without a lock, open in every case. The mode and the
        // exclusive flag are set through it. O_NOCTTY keeps the pseudo-terminal from becoming the
        // controlling terminal of the test.
        const int peer = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(peer >= 0);
        // A failed QVERIFY or QCOMPARE returns from the middle of the test, so closing is left to
        // a guard.
        const auto closePeer = qScopeGuard([peer] { ::close(peer); });
        QSerialPort holder;
        QStringList args{"enter", "--port", port, "--handshake-ms", "200"};
        if (cause == "missing") {
            port = "/dev/orvex-no-such-port";
            // The arguments were built with the path of the pseudo-terminal; element 2 is the
            // value after --port.
            args[2] = port;
        } else if (cause == "even parity") {
            args << "--parity"
                 << "Even"; // a pseudo-terminal takes no parity
        } else if (cause == "mode 000") {
            // Taking all rights away does not affect the descriptor that is already open; it stops
            // the program's later open.
            QCOMPARE(::fchmod(peer, 0), 0);
        } else if (cause == "locked") {
            holder.setPortName(port);
            QVERIFY(holder.open(QIODevice::ReadWrite));
        } else if (cause == "exclusive") {
            // TIOCEXCL makes further opens of the terminal fail as busy, without any lock that
            // could name the holder.
            QCOMPARE(::ioctl(peer, TIOCEXCL), 0);
        }
        // Root gets past the file mode and an exclusive open: it runs without those powers.
        const TCliRun run = RunCli(args, QString(), HasRootPowers() ? WithoutRootPowers() : QStringList());
        // An empty reason marks the row in which an open descriptor elsewhere must not count as
        // occupation. Exit code 2 comes from the handshake here, so the absence of "cannot open"
        // is what tells the two failures apart.
        if (reason.isEmpty()) { // it opens; nobody answers the handshake on this line
            QCOMPARE(run.iExit, 2);
            QCOMPARE(run.Out, QString("Enter config mode Failure!   T_T ").toUtf8() + "\n");
            QVERIFY2(!run.Err.contains("cannot open"), run.Err.constData());
            return;
        }
        QCOMPARE(run.iExit, 2);
        QCOMPARE(run.Out, QByteArray());
        // In both occupied cases the holder is this test process, so its own process ID and path
        // are expected. With port /dev/pts/5 and process 4242 the text reads "Port: /dev/pts/5",
        // then "Process ID: 4242", then the path of the test program.
        const QString detail =
            reason.contains("%1")
                ? reason.arg(port).arg(getpid()).arg(QCoreApplication::applicationFilePath())
                : reason;
        const QString expected = "orvex-cli: cannot open " + port + ": " + detail;
        QCOMPARE(QString::fromLocal8Bit(run.Err), expected);
    }

    // Each message is a part of what standard error must contain. Several rows name a port such as
    // /x and still expect a complaint about the arguments, which fixes the order: arguments are
    // checked before the port is opened.
    void usageAndPortErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no command") << QStringList{} << QByteArray("usage:");
        QTest::newRow("unknown command") << QStringList{"flash"} << QByteArray("unknown command: flash");
        QTest::newRow("no port") << QStringList{"read", "--model", "1"} << QByteArray("needs --port");
        QTest::newRow("bad model") << QStringList{"read", "--port", "/dev/null", "--model", "9"}
                                   << QByteArray("--model");
        QTest::newRow("not a pair") << QStringList{"write", "--port", "/x", "--model", "1", "CH"}
                                    << QByteArray("not KEY=VALUE: CH");
        QTest::newRow("bad parity") << QStringList{"enter", "--port", "/x", "--parity", "Maybe"}
                                    << QByteArray("--parity");
        QTest::newRow("missing port") << QStringList{"enter", "--port", "/dev/orvex-no-such-port"}
                                      << QByteArray("cannot open /dev/orvex-no-such-port:");
        QTest::newRow("apply without a plan")
            << QStringList{"apply", "--udp"} << QByteArray("apply needs exactly one PLAN file");
        QTest::newRow("apply with neither --udp nor --port")
            << QStringList{"apply", "plan.json"}
            << QByteArray("apply needs --udp (the modules a search finds) or --port P");
        // The complaint is about --parallel and not about the plan, so the range is checked before
        // plan.json is read.
        QTest::newRow("apply --parallel 0") << QStringList{"apply", "plan.json", "--udp", "--parallel", "0"}
                                            << QByteArray("apply: --parallel takes a number from 1 to 4096");
        QTest::newRow("apply of a plan that is not there")
            << QStringList{"apply", "/nonexistent/plan.json", "--udp"}
            << QByteArray("cannot read the plan /nonexistent/plan.json");
        QTest::newRow("plan without --from-read")
            << QStringList{"plan", "--udp"} << QByteArray("plan takes --from-read");
        QTest::newRow("plan of a serial port without a model")
            << QStringList{"plan", "--from-read", "--port", "/x"} << QByteArray("needs --model");
    }

    void usageAndPortErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const TCliRun run = RunCli(args);
        // Standard output must stay empty on these errors, so that a script reading it never takes
        // a message for a result.
        QCOMPARE(run.iExit, 2);
        QVERIFY2(run.Err.contains(message), run.Err.constData());
        QVERIFY(run.Out.isEmpty());
    }

    // upgrade --parallel takes 1 to 64: anything else is a usage error in one line, before the file is read.
    void upgradeParallelRange_data() {
        QTest::addColumn<QString>("parallel");
        QTest::addColumn<bool>("taken");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("65") << "65" << false;
        QTest::newRow("x") << "x" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("64") << "64" << true;
    }
    void upgradeParallelRange() {
        QFETCH(QString, parallel);
        QFETCH(bool, taken);
        const TCliRun run =
            RunCli({"upgrade", "--all", "--file", "/nonexistent/fw.bin", "--parallel", parallel});
        // Both outcomes end with exit code 2 because the file does not exist, so the message alone
        // tells them apart. With 64 the number passes and the missing file is reported; with 65
        // the number itself is.
        QCOMPARE(run.iExit, 2);
        QVERIFY(run.Out.isEmpty());
        if (taken)
            QVERIFY2(run.Err.startsWith("orvex-cli: upgrade: no such file: /nonexistent/fw.bin"),
                     run.Err.constData());
        else
            QCOMPARE(run.Err, QByteArray("orvex-cli: upgrade: --parallel takes a number from 1 to 64\n"));
    }

    // The module on a serial port brought to a plan keyed by its port: a dry run, the run that writes (the
    // module leaves configuration mode at the restart and is entered again for the read-back), a second run
    // with nothing to do.
    void applyPlanOnASerialPort() {
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        TModsimProcess sim({"--model", "1", "--stats", stats});
        QVERIFY(sim.Ok());
        const TCliRun read = RunCli({"plan", "--from-read", "--port", sim.Port(), "--model", "1"});
        QCOMPARE(read.iExit, 0);
        // A plan made from a read uses the port as the key of the module, the same key that apply
        // looks up below.
        const QJsonObject held = QJsonDocument::fromJson(read.Out).object()["modules"].toObject();
        QCOMPARE(held[sim.Port()].toObject()["CH"].toString(), QString("65"));

        const QString plan = dir.filePath("plan.json");
        QFile f(plan);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QJsonDocument(
                QJsonObject{{"modules",
                             QJsonObject{{sim.Port(), QJsonObject{{"model", 1}, {"PWR", 11}, {"CH", 21}}}}}})
                .toJson());
        f.close();
        const TCliRun dry = RunCli({"apply", plan, "--port", sim.Port(), "--dry-run"});
        // Exit code 1 tells a script that there is something to change. That nothing was written
        // shows in the next run, which still starts from CH 65 and PWR 20.
        QCOMPARE(dry.iExit, 1);
        QVERIFY2(dry.Out.startsWith(sim.Port().toUtf8()) &&
                     dry.Out.contains(" to change: CH 65->21, PWR 20->11\n"),
                 dry.Out.constData());
        const TCliRun apply = RunCli({"apply", plan, "--port", sim.Port()});
        QCOMPARE(apply.iExit, 0);
        QVERIFY2(apply.Out.contains(" changed: CH 65->21, PWR 20->11\n"), apply.Out.constData());
        const TCliRun again = RunCli({"apply", plan, "--port", sim.Port(), "--json"});
        QCOMPARE(again.iExit, 0);
        // The plan is compared with what the module holds, so a plan already fulfilled gives
        // "unchanged" and exit code 0.
        QCOMPARE(QJsonDocument::fromJson(again.Out)["modules"][0]["result"].toString(), QString("unchanged"));
        const TCliRun elsewhere = RunCli({"apply", plan, "--port", "/dev/orvex-other"});
        // The message names the plan, not a failed open: a port without an entry in the plan is
        // turned down before it matters whether the device exists.
        QCOMPARE(elsewhere.iExit, 2);
        QVERIFY2(elsewhere.Err.contains("the plan has no module for /dev/orvex-other"),
                 elsewhere.Err.constData());
        // New serial settings: after the restart the port is reopened at them for the read-back.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral(R"({"modules": {"%1": {"model": 1, "UART": "9600,8,2,NONE,NFC"}}})")
                    .arg(sim.Port())
                    .toUtf8());
        f.close();
        const TCliRun uart = RunCli({"apply", plan, "--port", sim.Port()});
        QCOMPARE(uart.iExit, 0);
        QVERIFY2(uart.Out.contains(" changed: UART 115200,8,1,NONE,NFC->9600,8,2,NONE,NFC\n"),
                 uart.Out.constData());

        // The statistics are read after the simulator has been stopped, so no later command can
        // change the counts.
        sim.Stop();
        QFile s(stats);
        QVERIFY(s.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(s.readAll()).object();
        // The file may hold one list of commands at the top or one for each module; both layouts
        // are accepted, and in the second the first module is meant.
        const QJsonObject commands =
            doc.contains("modules") ? doc["modules"][0]["commands"].toObject() : doc["commands"].toObject();
        // The counts cover all runs of this test. Each value was written once, so the dry run and
        // the repeated run sent no writes.
        QCOMPARE(commands["CH="].toInt(), 1);
        QCOMPARE(commands["PWR="].toInt(), 1);
        QCOMPARE(commands["UART="].toInt(), 1);
        // One restart belongs to the run that wrote CH and PWR together and one to the run that
        // wrote UART: 1 + 1 = 2. A restart for each value would give 3.
        QCOMPARE(commands["Z"].toInt(), 2);
    }

    // The plain text form of the listing, with the simulator's directory handed to the run so that
    // its port can be found there.
    void portsListsTheAnnouncedModule() {
        TModsimProcess sim({"--model", "4"});
        QVERIFY(sim.Ok());
        const TCliRun run = RunCli({"ports"}, sim.PortsDir());
        QCOMPARE(run.iExit, 0);
        QVERIFY2(run.Out.contains(sim.PortsDir().toUtf8() + "/modsim-4-"), run.Out.constData());
    }
};

// The tests need an application object, for its file path among other things, but no display. The
// moc file is included below because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
