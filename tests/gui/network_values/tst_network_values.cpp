// The parameter panel in network operation shows one module at a time: reading another row starts from an
// empty panel, and answers of the row read before do not fill it, so save-all never sends one module's
// values to another as if they were read from it.
#include "../../common/uTestFiles.h"
#include "../../integration/common/uTestNet.h"
#include "../common/uWindowFixture.h"

#include "infra/uCommon.h"
#include "infra/uProcessSettings.h"
#include "workbench/uDeviceList.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uOperationMode.h"
#include "workbench/variant_a/uVariantA.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

class TstNetworkValues : public QObject, public TWindowFixture {
    Q_OBJECT

    // Reads the module of that MAC as its row's popup item "读取参数" does.
    void ReadRow(const QString& AsMac) {
        TDeviceList* list = window->DeviceList();
        for (int i = 0; i < list->RowCount(); ++i) {
            if (list->RowDevice(i)->DsMac != AsMac) continue;
            QTreeWidget* view = list->ListView();
            QVERIFY(list->ShowPopup(view->visualItemRect(view->topLevelItem(i)).center()));
            list->PopupMenu()->hide();
            Find<QAction>("dxBarLargeButtonLvQuery")->trigger();
            return;
        }
        QFAIL(qPrintable("no row for " + AsMac));
    }

private slots:
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }
    void cleanup() { CloseWindow(); }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    // A slow module is being read when the technician reads another row, one that answers nothing: the
    // first module's later answers do not fill the panel, the second's time-out leaves it empty, and
    // save-all to the second sends nothing.
    void readingAnotherRowStartsFromAnEmptyPanel() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
        QTemporaryDir dir;
        const QString silentState = dir.filePath("silent.json");
        TModsimUdp answering({"--model", "1", "--addr", TestNet::ModuleIp(0), "--latency", "100"});
        // Every command is taken but none answered: what the state file holds is what arrived.
        TModsimUdp silent(
            {"--model", "1", "--addr", TestNet::ModuleIp(1), "--drop-every", "1", "--state", silentState});
        QVERIFY2(answering.Ok(), answering.Stderr().constData());
        QVERIFY2(silent.Ok(), silent.Stderr().constData());
        Create(VariantA(), 1);
        window->DeviceList()->SetSearchWaitMs(50);
        Trigger("ActionUseUdp");
        QVERIFY(window->OperationMode()->IsNetwork());
        window->Languages()->SelectLanguage(-1);
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(window->DeviceList()->RowCount(), 2, 5000);
        window->Actions()->Send()->SetQueueParams(600, 0); // a query without answer times out at once

        ReadRow(answering.Mac());
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains(
                QString("Query success-%1 %2-[VER]").arg(answering.Mac(), TestNet::ModuleIp(0))),
            5000);
        ReadRow(silent.Mac());
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains(
                QString("Query success-%1 %2-[PWR]").arg(answering.Mac(), TestNet::ModuleIp(0))),
            20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains(
                QString("Request Timed Out-%1 %2-[VER]").arg(silent.Mac(), TestNet::ModuleIp(1))),
            20000);
        QCOMPARE(window->Actions()->Send()->GetCurrentDev()->DsMac, silent.Mac());
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString());
        for (const char* name : {"cxtxtdtCH", "cxtxtdtPWR", "cxtxtdtADDR"})
            QVERIFY2(Find<QLineEdit>(name)->text().isEmpty(), name);
        QVERIFY(!LogText().contains("check if you have entered configuration mode")); // serial only

        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QVERIFY(LogText().contains("Nothing to save"));
        QTest::qWait(300);
        QVERIFY2(!QFile::exists(silentState), ReadAll(silentState).constData());
    }
};

QTEST_MAIN(TstNetworkValues)
#include "tst_network_values.moc"
