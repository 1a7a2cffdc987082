// "Export parameters…" and "Apply plan…" in the window: against simulated modules on another host of a
// private test network (scripts/testnet) in network operation, and against a simulated module on a
// pseudo-terminal in serial operation. The modules' own command counts (--stats) and state files show what
// reached them.
#include "../../integration/common/uModsimProcess.h"
#include "../../integration/common/uTestNet.h"
#include "../common/uDeviceListFixture.h"

#include "infra/uCommon.h"
#include "infra/uProcessSettings.h"
#include "infra/uResStrings.h"
#include "link/uPlanRunner.h"
#include "platform/uJobScheduler.h"
#include "tests/unit/platform/uPtyPair.h"
#include "workbench/uDeviceList.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uOperationMode.h"
#include "workbench/uPlanActions.h"
#include "workbench/variant_a/uVariantA.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace {

QJsonObject ReadJson(const QString& AsPath) {
    QFile f(AsPath);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

void WriteFile(const QString& AsPath, const QByteArray& AText) {
    QFile f(AsPath);
    f.open(QIODevice::WriteOnly);
    f.write(AText);
}

// The command counts of each module by MAC.
QMap<QString, QJsonObject> Commands(const QString& AsStats) {
    QMap<QString, QJsonObject> out;
    for (const QJsonValue& m : ReadJson(AsStats)["modules"].toArray())
        out.insert(m.toObject()["mac"].toString(), m.toObject()["commands"].toObject());
    return out;
}
} // namespace

class TstPlanWindow : public QObject, public TDeviceListFixture {
    Q_OBJECT

    QTemporaryDir dir;
    QString planFile;   // what the plan dialog "chooses"
    QString exportFile; // what the export dialog "chooses"
    int choice = int(TPlanActions::TApplyChoice::acApply);
    QStringList questions;
    QStringList messages;
    QString stats;

    TfrmMain::THooks Hooks() {
        TfrmMain::THooks hooks;
        hooks.AskPlanFile = [this](const QString&) { return planFile; };
        hooks.AskExportFile = [this](const QString&) { return exportFile; };
        hooks.AskApply = [this](const QString& AsQuestion) {
            questions.append(AsQuestion);
            return choice;
        };
        hooks.Message = [this](const QString& AsText) { messages.append(AsText); };
        return hooks;
    }

    // A fleet of model 1 modules found by the window in network operation, in English.
    bool ListFleet(int AiModules, const QStringList& AExtra = {}) {
        stats = dir.filePath(QStringLiteral("stats-%1.json").arg(QTest::currentTestFunction()));
        return TDeviceListFixture::ListFleet(AiModules, QStringList{"--stats", stats} + AExtra, Hooks());
    }

    // Every module of the list gets CH 21 (it has 65), the one given keeps 65.
    QByteArray PlanChangingAllBut(const QString& AsKept) {
        QJsonObject modules;
        for (int i = 0; i < List()->RowCount(); ++i)
            modules.insert(Cell(i, colMac),
                           QJsonObject{{"model", 1}, {"CH", Cell(i, colMac) == AsKept ? 65 : 21}});
        return QJsonDocument(QJsonObject{{"modules", modules}}).toJson();
    }

    // The window in serial operation, in English, with the port open, and a plan giving its module CH 33.
    bool OpenSerialWithPlan(const QString& AsPort) {
        Create(VariantA(), 1, Hooks());
        window->Languages()->SelectLanguage(-1);
        Find<QComboBox>("dxBarComboCommName")->setEditText(AsPort);
        Trigger("ActionUartOpen");
        WriteFile(planFile,
                  QStringLiteral(R"({"modules": {"%1": {"model": 1, "CH": 33}}})").arg(AsPort).toUtf8());
        return window->Actions()->IsActive();
    }

    bool WaitIdle(int AiMs = 20000) {
        return QTest::qWaitFor([&] { return !window->PlanActions()->IsBusy(); }, AiMs);
    }

private slots:
    void initTestCase() { FreshSettings(); }
    void init() {
        planFile = dir.filePath("plan.json");
        exportFile = dir.filePath("export.json");
        QFile::remove(exportFile);
        choice = int(TPlanActions::TApplyChoice::acApply);
        questions.clear();
        messages.clear();
    }
    void cleanup() {
        CloseWindow();
        sim.reset();
    }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    // The checked modules are brought to the plan; a listed module that is not checked is left alone even
    // though the plan has it. Each row shows its result with the line as its tool tip, the log every line
    // and the summary, and the window answers throughout.
    void applyToTheCheckedModules() {
        QVERIFY(ListFleet(4, {"--latency", "20"}));
        const QString kept = Cell(2, colMac), unchecked = Cell(3, colMac);
        WriteFile(planFile, PlanChangingAllBut(kept));
        for (int row : {0, 1, 2})
            List()->SetRowChecked(row, true);

        QElapsedTimer sinceEvent;
        qint64 longest = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceEvent.restart()); });
        sinceEvent.start();
        probe.start(5);
        Trigger("ActionPlanApply");
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("to 3 modules (3 of them in the plan)"), qPrintable(questions[0]));
        QVERIFY(window->PlanActions()->IsBusy());
        QVERIFY(!Find<QAction>("ActionPlanApply")->isEnabled());
        QVERIFY(Find<QAction>("ActionPlanCancel")->isEnabled());
        QVERIFY(WaitIdle());
        probe.stop();
        QVERIFY2(longest < 250, qPrintable(QString::number(longest)));

        for (int row : {0, 1}) {
            QCOMPARE(Cell(row, colResult), QString("changed"));
            QCOMPARE(Tip(row), QString("changed: CH 65->21"));
        }
        QCOMPARE(Cell(2, colResult), QString("unchanged"));
        QCOMPARE(Cell(3, colResult), QString());
        QVERIFY(
            LogText().contains(QStringLiteral("%1 %2 changed: CH 65->21").arg(Cell(0, colMac), Cell(0, 1))));
        QVERIFY2(LogText().contains("Plan plan.json: 3 planned: 2 changed, 1 unchanged, 0 failed, 0 missing; "
                                    "0 unplanned"),
                 qPrintable(LogText().right(600)));
        QVERIFY(Find<QAction>("ActionPlanApply")->isEnabled());
        Shot("plan_applied.png");

        QVERIFY(sim->Stop());
        const QMap<QString, QJsonObject> commands = Commands(stats);
        QVERIFY2(commands[unchecked].isEmpty(), "the unchecked module heard nothing");
        QCOMPARE(commands[kept]["Z"].toInt(), 0);
        QCOMPARE(commands[Cell(0, colMac)]["CH="].toInt(), 1);
    }

    // Cancelled half-way (the modules answer after 60 ms): every row ends with a result, the log says it was
    // cancelled and what each module got, and a second apply finishes the job.
    void cancelHalfWayThenApplyAgain() {
        QVERIFY(ListFleet(5, {"--latency", "60"}));
        WriteFile(planFile, PlanChangingAllBut(QString()));
        Trigger("ActionPlanApply"); // none checked: every listed module
        QTRY_VERIFY_WITH_TIMEOUT(Cell(0, colResult) == QString("reading"), 2000);
        QTest::qWait(200);
        Trigger("ActionPlanCancel");
        QVERIFY(WaitIdle(2000));
        QVERIFY(LogText().contains("(cancelled)"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(Cell(i, colResult), QString("cancelled"));
            QVERIFY2(Tip(i).startsWith("cancelled: "), qPrintable(Tip(i)));
        }
        QVERIFY(window->PlanActions()->LastRun()->IsCancelled());

        QTest::qWait(300); // answers still on their way when the run stopped
        Trigger("ActionPlanApply");
        QVERIFY(WaitIdle());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(Cell(i, colResult), QString("changed"));
    }

    // Cut off by the user in other ways: closing the window asks first (a no keeps the apply running), and
    // switching to serial operation stops it at once, with every module's line in the log.
    void closeAndModeSwitchWhileApplying() {
        QVERIFY(ListFleet(3, {"--latency", "80"}));
        WriteFile(planFile, PlanChangingAllBut(QString()));
        Trigger("ActionPlanApply");
        QVERIFY(window->PlanActions()->IsBusy());
        confirmAnswer = false;
        window->close();
        QCOMPARE(confirmations, QStringList{"A plan is being applied. Stop it and close?"});
        QVERIFY(window->isVisible());
        QVERIFY(window->PlanActions()->IsBusy());
        Trigger("ActionUseUart");
        QVERIFY(!window->PlanActions()->IsBusy());
        QVERIFY2(LogText().contains("3 cancelled") && LogText().contains("(cancelled)"),
                 qPrintable(LogText().right(800)));
        QVERIFY(Find<QAction>("ActionPlanApply")->isEnabled() == window->Actions()->IsActive());
    }

    // A plan with a value its model does not take is refused whole, nothing sent, every entry named.
    void aRefusedPlanSendsNothing() {
        QVERIFY(ListFleet(2));
        WriteFile(planFile, QStringLiteral(R"({"modules": {"%1": {"CH": 200}, "%2": {"PWR": 9, "FOO": 1}}})")
                                .arg(Cell(0, colMac), Cell(1, colMac))
                                .toUtf8());
        Trigger("ActionPlanApply");
        QVERIFY(questions.isEmpty());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("is refused, nothing was sent") &&
                     messages[0].contains("CH=200 (0-127)") && messages[0].contains("PWR=9 (10-20)") &&
                     messages[0].contains("FOO: not a parameter"),
                 qPrintable(messages[0]));
        QVERIFY(!window->PlanActions()->IsBusy());
        QVERIFY(sim->Stop());
        for (const QJsonObject& c : Commands(stats))
            QVERIFY(c.isEmpty());
    }

    // "Compare only" writes nothing and shows what differs.
    void compareOnly() {
        QVERIFY(ListFleet(2));
        WriteFile(planFile, PlanChangingAllBut(Cell(1, colMac)));
        choice = int(TPlanActions::TApplyChoice::acCompare);
        Trigger("ActionPlanApply");
        QVERIFY(WaitIdle());
        QCOMPARE(Cell(0, colResult), QString("to change"));
        QCOMPARE(Tip(0), QString("to change: CH 65->21"));
        QCOMPARE(Cell(1, colResult), QString("unchanged"));
        QVERIFY(sim->Stop());
        for (const QJsonObject& c : Commands(stats))
            QCOMPARE(c["Z"].toInt(), 0);
    }

    // The panel's values of the module just read become its entry; then the checked modules are read and
    // join it in the same file; applying that file changes nothing.
    void exportThenApplyChangesNothing() {
        QVERIFY(ListFleet(3));
        window->Actions()->QueryDevice(List()->RowDevice(0));
        window->Actions()->Send()->SetCurrentDev(List()->RowDevice(0));
        QTRY_VERIFY_WITH_TIMEOUT(List()->RowDevice(0)->Queue().IsEmpty(), 5000);
        Trigger("ActionPlanExport");
        QJsonObject modules = ReadJson(exportFile)["modules"].toObject();
        QCOMPARE(modules.size(), 1);
        QJsonObject first = modules[Cell(0, colMac)].toObject();
        QCOMPARE(first["model"].toInt(), 1);
        QCOMPARE(first["CH"].toString(), QString("65"));
        QCOMPARE(first["UART"].toString(), QString("115200,8,1,NONE,NFC"));

        for (int row : {1, 2})
            List()->SetRowChecked(row, true);
        Trigger("ActionPlanExport");
        QVERIFY(WaitIdle(5000));
        modules = ReadJson(exportFile)["modules"].toObject();
        QCOMPARE(modules.size(), 3);
        QCOMPARE(modules[Cell(2, colMac)].toObject()["PWR"].toString(), QString("20"));
        QVERIFY(LogText().contains("2 modules exported to"));

        // A file that is no plan is not written over.
        WriteFile(exportFile, "notes of the site survey");
        Trigger("ActionPlanExport");
        QVERIFY(WaitIdle(5000));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("is no plan file"), qPrintable(messages[0]));
        QFile notes(exportFile);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("notes of the site survey"));

        // A file that cannot be written is said so; nothing else changes.
        messages.clear();
        exportFile = dir.filePath("no-such-folder/plan.json");
        Trigger("ActionPlanExport");
        QVERIFY(WaitIdle(5000));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("cannot be written"), qPrintable(messages[0]));

        WriteFile(planFile, QJsonDocument(QJsonObject{{"modules", modules}}).toJson());
        List()->SelectAll();
        Trigger("ActionPlanApply");
        QVERIFY(WaitIdle());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Cell(i, colResult), QString("unchanged"));
    }

    // The menu and the apply question in Chinese, as a technician on a Chinese system sees them.
    void menuInChinese() {
        Create(VariantA(), 1, Hooks());
        window->Languages()->SelectLanguage(0);
        QCOMPARE(Find<QToolButton>("dxBarLargeButtonPlan")->text(), QString("方案"));
        QCOMPARE(Find<QAction>("ActionPlanExport")->text(), QString("导出参数…"));
        QCOMPARE(Find<QAction>("ActionPlanApply")->text(), QString("应用方案…"));
        QCOMPARE(Find<QAction>("ActionPlanCancel")->text(), QString("取消应用"));
        QMenu* menu = Find<QMenu>("dxBarPopupMenuPlan");
        menu->popup(Find<QToolButton>("dxBarLargeButtonPlan")->mapToGlobal(QPoint(0, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(menu->grab().save("screenshots/plan_menu_zh.png"));
        menu->hide();
        window->Languages()->SelectLanguage(-1);
    }

    // In serial operation the module on the port is planned under the port's name: configuration mode is
    // entered, the value written, and entered again after the restart for the read-back.
    void applyOnTheSerialPort() {
        const QString state = dir.filePath("serial-state.json");
        TModsimProcess serial({"--model", "1", "--state", state});
        QVERIFY(serial.Ok());
        QVERIFY(OpenSerialWithPlan(serial.Port()));
        Trigger("ActionPlanApply");
        QVERIFY(WaitIdle(30000));
        QVERIFY2(LogText().contains(QStringLiteral("%1 %1 changed: CH 65->33").arg(serial.Port())),
                 qPrintable(LogText().right(1500)));
        QVERIFY(LogText().contains("1 planned: 1 changed"));
        QFile saved(state);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("\"CH\": \"33\""));

        // New serial settings: the port is opened at them for the read-back, and the drop-down shows them.
        WriteFile(planFile,
                  QStringLiteral(R"({"modules": {"%1": {"model": 1, "UART": "9600,8,2,NONE,NFC"}}})")
                      .arg(serial.Port())
                      .toUtf8());
        Trigger("ActionPlanApply");
        QVERIFY(WaitIdle(30000));
        QVERIFY2(LogText().contains("changed: UART 115200,8,1,NONE,NFC->9600,8,2,NONE,NFC"),
                 qPrintable(LogText().right(1500)));
        QVERIFY(LogText().contains("The port is open again at the module's new serial settings."));
        QCOMPARE(Find<QComboBox>("dxBarComboBaud")->currentText(), QString("9600"));
        QCOMPARE(Find<QComboBox>("dxBarComboStopBits")->currentText(), QString("2"));

        // A plan without an entry for this port says so.
        WriteFile(planFile, R"({"modules": {"/dev/ttyUSB7": {"model": 1, "CH": 33}}})");
        Trigger("ActionPlanApply");
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("has no module for the port"), qPrintable(messages[0]));
    }

    // A module on the port that does not answer: the apply ends without a word sent, and so does one
    // cancelled while configuration mode is being entered; the next apply can begin after each.
    void aSilentSerialModuleIsNotApplied() {
        TPtyPair pty;
        QVERIFY(pty.IsValid());
        QVERIFY(OpenSerialWithPlan(pty.SlavePath()));
        window->PlanActions()->SetHandshakeDeadlineUnits(300 * TJobScheduler::UnitsPerMs);
        auto* apply = window->findChild<QAction*>("ActionPlanApply");

        Trigger("ActionPlanApply");
        QVERIFY(window->PlanActions()->IsBusy());
        QVERIFY(!apply->isEnabled());
        QVERIFY(WaitIdle(5000));
        QVERIFY2(LogText().contains("The plan was not applied: the module did not enter configuration mode."),
                 qPrintable(LogText().right(800)));
        QVERIFY(apply->isEnabled());

        Trigger("ActionPlanApply");
        QVERIFY(window->PlanActions()->IsBusy());
        Trigger("ActionPlanCancel");
        QVERIFY(!window->PlanActions()->IsBusy());
        QVERIFY(LogText().contains("The plan was cancelled before anything was sent."));
        // The handshake still runs out; nothing more is said of that apply.
        QTRY_COMPARE_WITH_TIMEOUT(LogText().count("Enter config mode Failure!"), 2, 5000);
        QCOMPARE(LogText().count("The plan was not applied"), 1);
        QVERIFY(!pty.Received().contains("AT+CH=33"));
        QVERIFY(apply->isEnabled());
    }
};

QTEST_MAIN(TstPlanWindow)
#include "tst_plan_window.moc"
