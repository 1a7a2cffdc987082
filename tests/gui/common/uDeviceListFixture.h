#pragma once
// The main window in network operation against a fleet of simulated model 1 modules in the test network
// (scripts/testnet), and its device list as a window test reads it: its rows' texts and result tool tips.

#include "../../integration/common/uTestNet.h"
#include "uWindowFixture.h"

#include "infra/uCommon.h"
#include "infra/uProcessSettings.h"
#include "workbench/uDeviceList.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/variant_a/uVariantA.h"

#include <QTreeWidget>

class TDeviceListFixture : public TWindowFixture {
protected:
    enum TListColumn { colSel = 0, colIp = 1, colName = 2, colMac = 3, colVer = 4, colResult = 6 };

    TDeviceList* List() { return window->DeviceList(); }
    QTreeWidget* View() { return List()->ListView(); }
    QString Cell(int AiRow, int AiColumn) { return View()->topLevelItem(AiRow)->text(AiColumn); }
    // The result column's tool tip: the reason, or what was done.
    QString Tip(int AiRow) { return View()->topLevelItem(AiRow)->toolTip(colResult); }
    int RowOf(const QString& AsMac) {
        for (int i = 0; i < List()->RowCount(); ++i)
            if (Cell(i, colMac) == AsMac) return i;
        return -1;
    }

    // Settings of the test's own, in its folder.
    static void FreshSettings() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }

    // AiModules simulated modules (AArgs added to the simulator's options), and the window in network
    // operation, in English, with them listed. False when the test cannot go on (skipped outside the test
    // network, or failed).
    bool ListFleet(int AiModules, const QStringList& AArgs, TfrmMain::THooks AHooks) {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) {
            QTest::qSkip(qPrintable(reason), __FILE__, __LINE__);
            return false;
        }
        sim = std::make_unique<TModsimUdp>(QStringList{"--model", "1", "--fleet", QString::number(AiModules),
                                                       "--addr", TestNet::ModuleIp()} +
                                               AArgs,
                                           AiModules);
        if (!sim->Ok()) return false;
        Create(VariantA(), 1, std::move(AHooks));
        window->resize(1600, 780);
        List()->SetSearchWaitMs(50);
        Trigger("ActionUseUdp");
        window->Languages()->SelectLanguage(-1);
        Trigger("ActionSearch");
        return QTest::qWaitFor([&] { return List()->RowCount() == AiModules; }, 5000);
    }

    std::unique_ptr<TModsimUdp> sim;
};
