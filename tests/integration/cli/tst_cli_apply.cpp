// orvex-cli apply and plan --from-read against a fleet of simulated modules on another host of a private
// test network (scripts/testnet); the modules' own command counts (--stats) show what reached each one.
#include "../common/uCliProcess.h"
#include "../common/uTestNet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened or parsed gives an empty object, so the caller's comparisons fail
// on missing values.
QJsonObject ReadJson(const QString& AsPath) {
    QFile f(AsPath);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The file is closed, and its buffer written out, when f goes out of scope. The returned path can
// therefore be handed straight to another process.
QString WriteFile(const QTemporaryDir& ADir, const QString& AsName, const QByteArray& AText) {
    const QString path = ADir.filePath(AsName);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(AText);
    return path;
}

// The command counts of each module by MAC.
QMap<QString, QJsonObject> Commands(const QString& AsStats) {
    // Keyed by the MAC in the form the simulator writes, which is also the form Mac() gives, so
    // tests can look a module up directly.
    QMap<QString, QJsonObject> out;
    for (const QJsonValue& m : ReadJson(AsStats)["modules"].toArray())
        out.insert(m.toObject()["mac"].toString(), m.toObject()["commands"].toObject());
    return out;
}

// The result line of the module in the text output.
QString LineOf(const QByteArray& AOut, const QString& AsKey) {
    // section(' ', 1) drops the first field, the key itself, and keeps the rest: "M1 - missing"
    // becomes "- missing". Without a matching line the result is empty, which fails a comparison
    // with an expected text.
    for (const QByteArray& line : AOut.split('\n'))
        if (line.startsWith(AsKey.toUtf8())) return QString::fromUtf8(line).section(' ', 1).trimmed();
    return QString();
}

} // namespace

class TstCliApply : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip in initTestCase skips all tests of the class, so a machine without the test
        // network reports them as skipped, not as failed.
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
    }

    // A dry run, the run that writes, and a second run that finds nothing to do: only the module whose
    // values differ gets sets and a restart, each differing value once.
    void dryRunApplyAndApplyAgain() {
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        TModsimUdp sim({"--model", "1", "--fleet", "3", "--addr", TestNet::ModuleIp(), "--stats", stats}, 3);
        QVERIFY(sim.Ok());
        const QString changing = sim.Mac(0), same = sim.Mac(1), other = sim.Mac(2);
        // The model entry gives FEC and PWR values the modules already hold, so they must cause no
        // set. The lower-case MAC and the channel "065" check that keys match in either case and
        // that values compare as numbers: 065 equals the 65 in the module.
        const QString plan = WriteFile(dir, "plan.json",
                                       QStringLiteral(R"({"models": {"1": {"FEC": "on", "PWR": 20}},
                          "modules": {"%1": {"model": 1, "ADDR": 9, "CH": 21},
                                      "%2": {"model": 1, "CH": "065"}}})")
                                           .arg(changing.toLower(), same)
                                           .toUtf8());

        const TCliRun dry = RunCli({"apply", plan, "--udp", "--dry-run"});
        QCOMPARE(dry.iExit, 1); // modules differ from the plan
        // The address is padded to 15 characters, the longest dotted IPv4 form, which the -15
        // reproduces. CH comes before ADDR although the plan names ADDR first.
        QCOMPARE(LineOf(dry.Out, changing),
                 QString("%1 to change: CH 65->21, ADDR 0->9").arg(TestNet::ModuleIp(0), -15));
        QVERIFY2(LineOf(dry.Out, same).endsWith(" unchanged"), dry.Out.constData());
        QVERIFY2(LineOf(dry.Out, other).endsWith(" unplanned"), dry.Out.constData());
        // The two planned modules split into one to change and one unchanged; the third is counted
        // apart and does not add to the planned ones.
        QVERIFY2(
            dry.Out.endsWith(
                "2 planned: 1 to change, 1 unchanged, 0 failed, 0 missing; 1 unplanned (dry run: nothing "
                "written)\n"),
            dry.Out.constData());

        const TCliRun apply = RunCli({"apply", plan, "--udp", "--json"});
        QCOMPARE(apply.iExit, 0);
        const QJsonObject doc = QJsonDocument::fromJson(apply.Out).object();
        const QJsonArray modules = doc["modules"].toArray();
        QCOMPARE(modules.size(), 3);
        // The results are checked by position, so the list has to follow the order of the fleet:
        // changing, same, other.
        QCOMPARE(modules[0].toObject()["module"].toString(), changing);
        QCOMPARE(modules[0].toObject()["result"].toString(), QString("changed"));
        QCOMPARE(modules[0].toObject()["line"].toString(), QString("changed: CH 65->21, ADDR 0->9"));
        // Entry 1 is ADDR, after CH. The value is text, although the plan gave the number 9.
        QCOMPARE(modules[0].toObject()["changes"].toArray()[1].toObject()["to"].toString(), QString("9"));
        QCOMPARE(modules[1].toObject()["result"].toString(), QString("unchanged"));
        QCOMPARE(modules[2].toObject()["result"].toString(), QString("unplanned"));
        QCOMPARE(doc["summary"].toObject()["changed"].toInt(), 1);
        QVERIFY(doc["as_planned"].toBool());

        const TCliRun again = RunCli({"apply", plan, "--udp"});
        QCOMPARE(again.iExit, 0);
        QVERIFY2(LineOf(again.Out, changing).endsWith(" unchanged"), again.Out.constData());
        QVERIFY2(again.Out.endsWith("2 planned: 0 changed, 2 unchanged, 0 failed, 0 missing; 1 unplanned\n"),
                 again.Out.constData());

        // The simulator has to end before its counts are read, or they might not cover the last
        // run.
        QVERIFY(sim.Stop());
        const QMap<QString, QJsonObject> commands = Commands(stats);
        QCOMPARE(commands.size(), 3);
        const QJsonObject c = commands[changing];
        QCOMPARE(c["CH="].toInt(), 1);
        QCOMPARE(c["ADDR="].toInt(), 1);
        QCOMPARE(c["Z"].toInt(), 1);
        // One read each for the dry run, the apply and the second apply, and one more to verify
        // what was written: 3 + 1 = 4.
        QCOMPARE(c["CH"].toInt(), 4); // three reads and the read-back
        // Each name ending in "=" is a set. Allowing just these two proves that FEC and PWR from
        // the model entry were compared but not written.
        for (const QString& key : c.keys())
            QVERIFY2(!key.endsWith('=') || key == "CH=" || key == "ADDR=", qPrintable(key));
        const QJsonObject s = commands[same];
        // One read in each of the three runs; nothing was written, so there is no read-back.
        QCOMPARE(s["CH"].toInt(), 3);
        for (const QString& key : s.keys())
            QVERIFY2(!key.endsWith('=') && key != "Z", qPrintable(key));
        // The size check above matters here: looking up an unknown MAC would give an empty object
        // as well and let this pass.
        QVERIFY2(commands[other].isEmpty(), "an unplanned module is not even read");
    }

    // A module that loses power while its set is on the way fails alone, not restarted; the others are
    // changed. The next run finishes it and leaves the others alone: no set and no restart for them.
    void moduleFailingMidApplyIsFinishedByTheNextRun() {
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        const QString faulty = "02000000AA02";
        // Its first 14 lines (the read) are answered; the set and its three resends are lost.
        TModsimUdp sim({"--model", "1", "--fleet", "3", "--addr", TestNet::ModuleIp(), "--mac",
                        "02000000AA01", "--fault-mac", faulty, "--outage", "14:4", "--stats", stats},
                       3);
        QVERIFY(sim.Ok());
        QCOMPARE(sim.Mac(1), faulty);
        const QString plan = WriteFile(dir, "plan.json", R"({"models": {"1": {"CH": 21}},
            "modules": {"02000000AA01": {"model": 1}, "02000000AA02": {"model": 1},
                        "02000000AA03": {"model": 1}}})");
        // A short send interval: the lost set times out after four sends, 100 ms apart.
        const QStringList apply{"apply", plan, "--udp", "--tick-ms", "100"};

        const TCliRun first = RunCli(apply);
        QCOMPARE(first.iExit, 1);
        QCOMPARE(LineOf(first.Out, faulty),
                 QString("%1 failed: writing CH=21: no answer").arg(TestNet::ModuleIp(1), -15));
        for (int i : {0, 2})
            QCOMPARE(LineOf(first.Out, sim.Mac(i)),
                     QString("%1 changed: CH 65->21").arg(TestNet::ModuleIp(i), -15));
        QVERIFY2(first.Out.endsWith("3 planned: 2 changed, 0 unchanged, 1 failed, 0 missing; 0 unplanned\n"),
                 first.Out.constData());

        const TCliRun second = RunCli(apply);
        QCOMPARE(second.iExit, 0);
        QVERIFY2(LineOf(second.Out, faulty).endsWith(" changed: CH 65->21"), second.Out.constData());
        for (int i : {0, 2})
            QVERIFY2(LineOf(second.Out, sim.Mac(i)).endsWith(" unchanged"), second.Out.constData());
        QVERIFY2(second.Out.endsWith("3 planned: 1 changed, 2 unchanged, 0 failed, 0 missing; 0 unplanned\n"),
                 second.Out.constData());

        QVERIFY(sim.Stop());
        const QMap<QString, QJsonObject> commands = Commands(stats);
        for (int i : {0, 2}) {
            QCOMPARE(commands[sim.Mac(i)]["CH="].toInt(), 1);
            QCOMPARE(commands[sim.Mac(i)]["Z"].toInt(), 1);
        }
        // The four lost sends count as received; the restart was never sent to it before the second run.
        QCOMPARE(commands[faulty]["CH="].toInt(), 5);
        QCOMPARE(commands[faulty]["Z"].toInt(), 1);
    }

    // A plan with an impossible value or an unknown parameter is refused whole, naming every entry, before
    // the search.
    void impossiblePlanIsRefusedAndNothingSent() {
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--stats", stats});
        QVERIFY(sim.Ok());
        // The second module is not part of the simulated fleet. Its PWR=9 is reported all the
        // same, so the values are judged from the plan alone.
        const QString plan = WriteFile(dir, "plan.json",
                                       QStringLiteral(R"({"modules": {"%1": {"model": 1, "CH": 200, "FOO": 1},
                                           "0200000000FF": {"model": 1, "PWR": 9}}})")
                                           .arg(sim.Mac())
                                           .toUtf8());
        const TCliRun run = RunCli({"apply", plan, "--udp"});
        QCOMPARE(run.iExit, 2);
        QVERIFY(run.Out.isEmpty());
        const QString err = QString::fromLocal8Bit(run.Err);
        QVERIFY2(err.contains("is refused, nothing was sent") && err.contains("0200000000FF PWR=9 (10-20)") &&
                     err.contains(sim.Mac() + " CH=200 (0-127)") &&
                     err.contains(sim.Mac() + " FOO: not a parameter"),
                 qPrintable(err));
        QVERIFY(sim.Stop());
        const QJsonObject m = ReadJson(stats)["modules"].toArray()[0].toObject();
        // Not even a search reached the module, which shows that the plan is checked before any
        // traffic.
        QCOMPARE(m["searches"].toInt(), 0);
        QVERIFY(m["commands"].toObject().isEmpty());
    }

    // plan --from-read gives a plan that applies as it is; a planned module that is not there is missing
    // and fails the run.
    void planFromReadAppliesUnchangedAndMissingIsReported() {
        QTemporaryDir dir;
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        const TCliRun read = RunCli({"plan", "--from-read", "--udp"});
        QCOMPARE(read.iExit, 0);
        QJsonObject plan = QJsonDocument::fromJson(read.Out).object();
        QJsonObject modules = plan["modules"].toObject();
        QCOMPARE(modules.size(), 2);
        const QJsonObject first = modules[sim.Mac(0)].toObject();
        QCOMPARE(first["model"].toInt(), 1);
        QCOMPARE(first["CH"].toString(), QString("65"));
        QCOMPARE(first["UART"].toString(), QString("115200,8,1,NONE,NFC"));
        QVERIFY(!first.contains("VER") && !first.contains("NID")); // read-only words are not planned

        // No simulated module has this MAC, so the search cannot find it.
        modules.insert("0200000000FF", QJsonObject{{"model", 1}, {"CH", "3"}});
        plan["modules"] = modules;
        const QString path = WriteFile(dir, "plan.json", QJsonDocument(plan).toJson());
        const TCliRun apply = RunCli({"apply", path, "--udp", "--parallel", "1"});
        QCOMPARE(apply.iExit, 1);
        // A module that was not found has no address, and a dash padded to the same 15 characters
        // fills that column.
        QCOMPARE(LineOf(apply.Out, "0200000000FF"), QString("%1 missing").arg("-", -15));
        QVERIFY2(LineOf(apply.Out, sim.Mac(1)).endsWith(" unchanged"), apply.Out.constData());
        // The missing module does not stop the others: 2 unchanged and 1 missing make up the 3
        // planned, and the one missing is enough for status 1.
        QVERIFY2(apply.Out.endsWith("3 planned: 0 changed, 2 unchanged, 0 failed, 1 missing; 0 unplanned\n"),
                 apply.Out.constData());

        // The module rows of a spreadsheet serve as well.
        const QString csv =
            WriteFile(dir, "rows.csv",
                      QStringLiteral("module,model,CH,UART\r\n%1,1,065,\"115200,8,1,NONE,NFC\"\r\n")
                          .arg(sim.Mac(0))
                          .toUtf8());
        // The UART value contains commas and is therefore quoted in the rows. They name only one
        // of the two modules; the unplanned one does not affect the status, so a dry run without
        // differences ends with 0.
        const TCliRun rows = RunCli({"apply", csv, "--udp", "--dry-run"});
        QCOMPARE(rows.iExit, 0);
        QVERIFY2(LineOf(rows.Out, sim.Mac(0)).endsWith(" unchanged"), rows.Out.constData());
    }
};

QTEST_GUILESS_MAIN(TstCliApply)
#include "tst_cli_apply.moc"
