#include "../common/uCliProcess.h"
#include "../common/uModsimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

class TstCli : public QObject {
    Q_OBJECT
private slots:
    void readAllAsJson_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("RN3X-A") << 1 << QStringList{"VER", "NID",  "WMODE", "RSNUM", "TMODE", "SLOT", "PMODE",
                                                    "WTM", "UART", "SPD",   "CH",    "ADDR",  "FEC",  "PWR"};
        QTest::newRow("RN52-A") << 2 << QStringList{"VER", "NID", "WMODE", "PMODE", "WTM", "UART",
                                                    "SPD", "CH",  "ADDR",  "FEC",   "PWR"};
        QTest::newRow("RN34-B") << 3 << QStringList{"VER", "NID", "AID", "UART", "SPD", "CH", "MCU"};
    }

    void readAllAsJson() {
        QFETCH(int, model);
        QFETCH(QStringList, words);
        TModsimProcess sim({"--model", QString::number(model)});
        QVERIFY(sim.Ok());
        const TCliRun run =
            RunCli({"read", "--port", sim.Port(), "--model", QString::number(model), "--enter", "--json"});
        QCOMPARE(run.iExit, 0);
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(run.Out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc["port"].toString(), sim.Port());
        QCOMPARE(doc["model"].toInt(), model);
        const QJsonObject params = doc["params"].toObject();
        QCOMPARE(params.keys().size(), words.size());
        // Keys in query order: the text itself keeps them in that order.
        qsizetype last = -1;
        for (const QString& w : words) {
            const qsizetype at = run.Out.indexOf("\"" + w.toUtf8() + "\": {");
            QVERIFY2(at > last, qPrintable(w));
            last = at;
            QCOMPARE(params[w].toObject()["status"].toString(), QString("osSuccess"));
            QVERIFY2(!params[w].toObject()["value"].toString().isEmpty(), qPrintable(w));
        }
        QVERIFY(params["VER"].toObject()["value"].toString().startsWith("V"));
    }

    void writeThenReadBack() {
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        {
            TModsimProcess sim({"--model", "1", "--state", state});
            QVERIFY(sim.Ok());
            const TCliRun write =
                RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", "CH=17", "PWR=11"});
            QCOMPARE(write.iExit, 0);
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

    void refusedValueFailsTheRunAndSkipsTheRestart() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        const TCliRun run =
            RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", "--json", "CH=999"});
        QCOMPARE(run.iExit, 1);
        const QJsonObject params = QJsonDocument::fromJson(run.Out).object()["params"].toObject();
        QCOMPARE(params["CH"].toObject()["status"].toString(), QString("osFailure"));
        QCOMPARE(params["Z"].toObject()["status"].toString(), QString("osUnExecuted"));
    }

    void silentModuleEndsInBoundedTime() {
        // A module in transparent mode answers no AT text: every order times out.
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        const TCliRun read =
            RunCli({"read", "--port", sim.Port(), "--model", "1", "--tick-ms", "20", "--json"});
        QCOMPARE(read.iExit, 1);
        const QJsonObject params = QJsonDocument::fromJson(read.Out).object()["params"].toObject();
        QCOMPARE(params["VER"].toObject()["status"].toString(), QString("osRequestTimedOut"));
        QCOMPARE(params["NID"].toObject()["status"].toString(), QString("osUnExecuted"));
        QVERIFY(read.iMs < 10000);
        // The handshake itself fails when "a" comes too late for the module.
        TModsimProcess strict({"--model", "1", "--handshake-ms", "1"});
        const TCliRun enter =
            RunCli({"read", "--port", strict.Port(), "--model", "1", "--enter", "--handshake-ms", "400"});
        QCOMPARE(enter.iExit, 2);
        QVERIFY(enter.Err.contains("did not enter configuration mode"));
        QVERIFY(enter.iMs < 10000);
    }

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
        TModsimProcess sim({"--model", "1", "--verbose"});
        QVERIFY(sim.Ok());
        const TCliRun run = RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", pair});
        QCOMPARE(run.iExit, 2);
        QCOMPARE(run.Err.count('\n'), 1);
        QVERIFY2(run.Err.contains("control characters"), run.Err.constData());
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
        const TCliRun run = RunCli({"write", "--port", sim.Port(), "--model", "1", "--enter", "CH=21\r\n"});
        QCOMPARE(run.iExit, 0);
        QFile f(state);
        QVERIFY(f.open(QIODevice::ReadOnly));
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
    }

    void usageAndPortErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const TCliRun run = RunCli(args);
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
        QCOMPARE(run.iExit, 2);
        QVERIFY(run.Out.isEmpty());
        if (taken)
            QVERIFY2(run.Err.startsWith("orvex-cli: upgrade: cannot read /nonexistent/fw.bin"),
                     run.Err.constData());
        else
            QCOMPARE(run.Err, QByteArray("orvex-cli: upgrade: --parallel takes a number from 1 to 64\n"));
    }

    void portsListsTheAnnouncedModule() {
        TModsimProcess sim({"--model", "4"});
        QVERIFY(sim.Ok());
        const TCliRun run = RunCli({"ports"}, sim.PortsDir());
        QCOMPARE(run.iExit, 0);
        QVERIFY2(run.Out.contains(sim.PortsDir().toUtf8() + "/modsim-4-"), run.Out.constData());
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
