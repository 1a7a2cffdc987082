// "升级固件" with several modules checked in the real main window, against a fleet of simulated modules on
// another host of a private test network (scripts/testnet): all of them with one file, each row's step and
// result, the new versions, the summary, a module that fails with its reason, a stop half-way, a plan being
// applied meanwhile, and one module's own dialog when the user picks that.
#include "../../integration/common/uTestNet.h"
#include "../common/uDeviceListFixture.h"

#include "infra/uCommon.h"
#include "infra/uProcessSettings.h"
#include "reflash/uDevReflo.h"
#include "reflash/uFleetReflo.h"
#include "reflash/uIniReflo.h"
#include "workbench/uDeviceList.h"
#include "workbench/uFleetUpgrade.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uPlanActions.h"
#include "workbench/variant_a/uVariantA.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUdpSocket>

namespace {
const QString Sample = QStringLiteral(ORVEX_SOURCE_DIR "/tools/modsim/firmware/RN3X-A_V1.1.0.fw");

// The MAC the simulator gives the module at the AiIndex-th address.
QString MacAt(int AiIndex) {
    return QStringLiteral("0200%1")
        .arg(QHostAddress(TestNet::ModuleIp(AiIndex)).toIPv4Address(), 8, 16, QLatin1Char('0'))
        .toUpper();
}
} // namespace

class TstFleetWindow : public QObject, public TDeviceListFixture {
    Q_OBJECT

    int scope = 2; // what the scope question answers: all, only this one, neither
    int scopeAsked = 0;
    QTemporaryDir dir;
    QStringList messages;

    bool ListFleet(int AiModules, const QStringList& AExtra = {}) {
        TfrmMain::THooks hooks;
        hooks.AskUpgradeScope = [this](int) {
            ++scopeAsked;
            return scope;
        };
        hooks.AskPlanFile = [this](const QString&) { return dir.filePath("plan.json"); };
        hooks.AskApply = [](const QString&) { return int(TPlanActions::TApplyChoice::acApply); };
        hooks.Message = [this](const QString& AsText) { messages.append(AsText); };
        hooks.RefloTiming = {TRefloTiming::DefaultStepSeconds, 40}; // a step times out after 1.24 s
        hooks.iRebootMs = 100;
        return TDeviceListFixture::ListFleet(AiModules, AExtra, hooks);
    }

    // "升级固件" from the row's popup.
    void UpgradeFromThePopup(int AiRow) {
        const QPoint at = View()->visualItemRect(View()->topLevelItem(AiRow)).center();
        QVERIFY(List()->ShowPopup(at));
        Trigger("dxBarLargeButtonLvReflo");
        List()->PopupMenu()->hide();
    }

    TFrmFleetReflo* FleetDialog() { return window->FleetUpgrade()->Dialog(); }
    template <class T> T* InDialog(const char* AsName) { return FleetDialog()->findChild<T*>(AsName); }

private slots:
    void initTestCase() { FreshSettings(); }
    void init() {
        if (!gIniReflo) gIniReflo = std::make_unique<TIniReflo>();
        gIniReflo->SetRefloPath(Sample);
        gIniReflo->SetFleetParallel(TRefloFleet::DefaultParallel);
        scope = 2;
        scopeAsked = 0;
        messages.clear();
    }
    void cleanup() {
        CloseWindow();
        sim.reset();
    }
    void cleanupTestCase() {
        SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini"));
        gIniReflo.reset();
    }

    // 200 checked modules with one file, one of them refusing to fetch it: every other one reports the new
    // version in its row, the faulty one says why, the log has every line and the summary.
    void twoHundredCheckedModules() {
        const QString faulty = MacAt(7);
        QVERIFY(ListFleet(200, {"--fault-mac", faulty, "--upgrade-fault", "no-fetch"}));
        List()->SelectAll();
        UpgradeFromThePopup(3);
        QCOMPARE(scopeAsked, 1);
        QVERIFY(FleetDialog());
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 0);
        QCOMPARE(InDialog<QLineEdit>("cxButtonEditFile")->text(), Sample);
        QTest::mouseClick(InDialog<QPushButton>("cxButtonStartUp"), Qt::LeftButton);
        QVERIFY(FleetDialog()->IsRunning());
        QVERIFY(!InDialog<QPushButton>("cxButtonStartUp")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!FleetDialog()->IsRunning(), 60000);

        for (int i = 0; i < 200; ++i) {
            if (Cell(i, colMac) == faulty) continue;
            QCOMPARE(Cell(i, colResult), QString("success"));
            QCOMPARE(Cell(i, colVer), QString("V1.1.0"));
        }
        const int bad = RowOf(faulty);
        QCOMPARE(Cell(bad, colResult), QString("failure"));
        QVERIFY2(Tip(bad).contains("2. Verify upgrade info(Timeout30s,failure)"), qPrintable(Tip(bad)));
        QCOMPARE(Cell(bad, colVer), QString("V1.0.5"));
        const QString summary = "Upgraded 199 of 200 modules to V1.1.0; failed: 1 (";
        QVERIFY2(LogText().contains(summary), qPrintable(LogText().right(800)));
        QVERIFY(InDialog<QLabel>("cxLabelProgress")->text().startsWith(summary));
        QVERIFY(
            LogText().contains(QStringLiteral("%1 %2 success: V1.1.0").arg(MacAt(0), TestNet::ModuleIp(0))));
        FleetDialog()->raise();
        Shot("fleet_upgraded.png");
        QVERIFY(FleetDialog()->grab().save("screenshots/fleet_dialog.png"));
        // "Check failed" takes exactly the faulty one for the next try.
        Find<QPushButton>("cxButtonCheckFailed")->click();
        QCOMPARE(List()->RowDevice(bad)->DbChecked, true);
        int checked = 0;
        for (int i = 0; i < 200; ++i)
            checked += List()->RowDevice(i)->DbChecked ? 1 : 0;
        QCOMPARE(checked, 1);
    }

    // Stopped half-way, one at a time, while the third module ignores the upgrade-mode packet: the two
    // upgraded stay so, the one at work and those not begun say they were cancelled. The window closed with
    // a running fleet asks once and ends it, and the upgrade server is gone with it.
    void stopHalfWayAndCloseWhileRunning() {
        QVERIFY(ListFleet(5, {"--fault-mac", MacAt(2), "--upgrade-fault", "silent"}));
        List()->SelectAll();
        UpgradeFromThePopup(0);
        InDialog<QSpinBox>("cxSpinEditParallel")->setValue(1);
        QTest::mouseClick(InDialog<QPushButton>("cxButtonStartUp"), Qt::LeftButton);
        QCOMPARE(gIniReflo->FleetParallel(), 1); // the next dialog starts with it
        QTRY_COMPARE_WITH_TIMEOUT(Cell(1, colResult), QString("success"), 20000);
        QCOMPARE(Cell(2, colResult), QString("1/3")); // it waits for the module's request
        QTest::mouseClick(InDialog<QPushButton>("cxButtonStop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!FleetDialog()->IsRunning(), 5000);
        QCOMPARE(Cell(0, colResult), QString("success"));
        QCOMPARE(Cell(1, colResult), QString("success"));
        for (int i : {2, 3, 4}) {
            QCOMPARE(Cell(i, colResult), QString("cancelled"));
            QCOMPARE(Tip(i), QString("cancelled"));
            QCOMPARE(Cell(i, colVer), QString("V1.0.5"));
        }
        QVERIFY(LogText().contains("Upgraded 2 of 5 modules to V1.1.0"));

        // Esc while it runs asks; a no keeps it running.
        QStringList asked;
        bool stop = false;
        window->FleetUpgrade()->Dialog()->SetAskStop([&](const QString&, const QString& AsText) {
            asked.append(AsText);
            return stop;
        });
        QTest::mouseClick(InDialog<QPushButton>("cxButtonStartUp"), Qt::LeftButton);
        QTest::keyClick(FleetDialog(), Qt::Key_Escape);
        QCOMPARE(asked.size(), 1);
        QVERIFY(FleetDialog() && FleetDialog()->IsRunning() && FleetDialog()->isVisible());
        QTest::mouseClick(InDialog<QPushButton>("cxButtonStop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!FleetDialog()->IsRunning(), 5000);

        // A second start goes on with the same modules; the window closing asks once and stops it.
        QTest::mouseClick(InDialog<QPushButton>("cxButtonStartUp"), Qt::LeftButton);
        QVERIFY(FleetDialog()->IsRunning());
        confirmations.clear();
        confirmAnswer = true;
        window->close();
        QCOMPARE(confirmations.size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window->FleetUpgrade()->Dialog());
        CloseWindow();
        QUdpSocket port67; // the server went with the window
        QVERIFY(port67.bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));
    }

    // A plan's writes and restarts would cut transfers off: while a plan is applied the fleet does not
    // start (the dialog says why), and while a fleet upgrade runs no plan is applied; each goes once the
    // other has ended.
    void aPlanAndAFleetUpgradeDoNotRunAtOnce() {
        QVERIFY(ListFleet(3, {"--latency", "80"}));
        QFile plan(dir.filePath("plan.json"));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3; ++i)
            plan.write((i ? ", \"" : "{\"modules\": {\"") + Cell(i, colMac).toLatin1() + "\": {\"CH\": 21}");
        plan.write("}}");
        plan.close();
        List()->SelectAll();
        gIniReflo->SetFleetParallel(2); // as a start in an earlier session left it
        UpgradeFromThePopup(0);
        QVERIFY(FleetDialog());
        QCOMPARE(InDialog<QSpinBox>("cxSpinEditParallel")->value(), 2);

        Trigger("ActionPlanApply");
        QVERIFY(window->PlanActions()->IsApplying());
        QVERIFY(!FleetDialog()->StartFleet());
        QCOMPARE(InDialog<QLabel>("cxLabelStartHint")->toolTip(),
                 QString("A plan is being applied: let it end or cancel it first."));
        QVERIFY(!FleetDialog()->IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window->PlanActions()->IsBusy(), 10000);
        QCOMPARE(Cell(0, colResult), QString("changed"));

        QVERIFY(FleetDialog()->StartFleet());
        QCOMPARE(InDialog<QLabel>("cxLabelStartHint")->toolTip(), QString());
        Trigger("ActionPlanApply");
        QVERIFY(!window->PlanActions()->IsBusy());
        QCOMPARE(messages,
                 QStringList{"A firmware upgrade of the modules runs: let it end or stop it first."});
        QTRY_VERIFY_WITH_TIMEOUT(!FleetDialog()->IsRunning(), 20000);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Cell(i, colResult), QString("success"));
    }

    // One module checked, or "only this one": the module's own dialog, as before; "neither": nothing.
    void oneModuleKeepsItsOwnDialog() {
        QVERIFY(ListFleet(3));
        List()->SetRowChecked(1, true);
        UpgradeFromThePopup(1);
        QCOMPARE(scopeAsked, 0);
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 1);
        List()->SelectAll();
        scope = 1;
        UpgradeFromThePopup(2);
        QCOMPARE(scopeAsked, 1);
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 2);
        QVERIFY(!FleetDialog());
        scope = 0;
        UpgradeFromThePopup(2);
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 2);
        QVERIFY(!FleetDialog());
    }
};

QTEST_MAIN(TstFleetWindow)
#include "tst_fleet_window.moc"
