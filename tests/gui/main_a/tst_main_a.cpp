#include "../../common/uTestFiles.h"
#include "../../integration/common/uModsimProcess.h"
#include "../common/uWindowFixture.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uProcessSettings.h"
#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"
#include "workbench/uAppEntry.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uModuleActions.h"
#include "workbench/uSerialMenu.h"
#include "workbench/variant_a/uVariantA.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

// The variant A window against the simulated module: the real controls, clicked by name.
class TstMainA : public QObject, public TWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }
    void cleanup() { CloseWindow(); }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    void readFillsThePanel_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("queries");
        QTest::addColumn<int>("language"); // -1 English, 0 the first language (Chinese)
        QTest::newRow("RN3X-A, Chinese") << 1 << 14 << 0;
        QTest::newRow("RN52-A, English") << 2 << 11 << -1;
    }

    void readFillsThePanel() {
        QFETCH(int, model);
        QFETCH(int, queries);
        QFETCH(int, language);
        TModsimProcess sim({"--model", QString::number(model)});
        QVERIFY(sim.Ok());
        Open(VariantA(), model, sim.Port());
        window->Languages()->SelectLanguage(language);
        EnterConfigMode();
        QueryAll();
        QCOMPARE(LogText().count(language < 0 ? "Query success--[" : "查询成功--["), queries);
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V1.0.5"));
        QVERIFY(!Find<QLabel>("cxLabelIDValue")->text().isEmpty());
        QVERIFY(Find<QRadioButton>("rbTRANS")->isChecked());
        QVERIFY(Find<QRadioButton>("rbRun")->isChecked());
        QVERIFY(Find<QRadioButton>("rbFECOn")->isChecked());
        QCOMPARE(Find<QComboBox>("cbbBaud")->currentText(), QString("115200"));
        QCOMPARE(Find<QComboBox>("cbbSPD")->currentText(), QString("10"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtCH")->text(), QString("65"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtPWR")->text(), QString("20"));
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible());
        const QString title = window->windowTitle();
        QCOMPARE(title, model == 1 ? QString("Orvex-RN3X-A  V%1")
                                         .arg(GetFileVersionText(QCoreApplication::applicationFilePath()))
                                   : QString("Orvex-RN52-A V%1")
                                         .arg(GetFileVersionText(QCoreApplication::applicationFilePath())));
        QCOMPARE(Find<QAction>("ActionUartQuery")->text(),
                 QString(language < 0 ? "Query Params" : "读取参数"));
        Shot(QString("main_model%1_%2.png").arg(model).arg(language < 0 ? "en" : "zh"));
    }

    void saveAllSendsTheSetOrdersThenRestart() {
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        TModsimProcess sim({"--model", "1", "--state", state});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        EnterConfigMode();
        QueryAll();
        Find<QLineEdit>("cxtxtdtCH")->setText("17");
        QTest::mouseClick(Find<QRadioButton>("rbFP"), Qt::LeftButton);
        QTRY_VERIFY(Find<QLabel>("cxlblparamchange")->isVisible());
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains("Set success--[Z]") || LogText().contains("设置成功--[Z]"), 15000);
        // The set orders went out in their order, then the restart.
        QCOMPARE(SentSetWords(), (QStringList{"WMODE", "PMODE", "UART", "SPD", "CH", "FEC", "PWR", "ADDR"}));
        QVERIFY(LogText().contains("AT+Z"));
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible()); // the FEC set cleared the flag
        const QByteArray saved = ReadAll(state);
        QVERIFY2(saved.contains("\"CH\": \"17\""), saved.constData());
        QVERIFY2(saved.contains("\"WMODE\": \"FP\""), saved.constData());
    }

    void secondReadWhileBusyAndFactoryReset() {
        TModsimProcess sim({"--model", "2", "--latency", "50"});
        QVERIFY(sim.Ok());
        Open(VariantA(), 2, sim.Port());
        EnterConfigMode();
        Trigger("ActionUartQuery");
        Trigger("ActionUartQuery");
        QVERIFY(LogText().contains("Please wait a moment !"));
        QTRY_VERIFY_WITH_TIMEOUT(window->Actions()->Send()->GetCurrentDev()->Queue().IsEmpty(), 15000);

        confirmAnswer = false;
        QTest::mouseClick(Find<QPushButton>("ButtonRecover"), Qt::LeftButton);
        QCOMPARE(confirmations.size(), 1);
        QVERIFY(!LogText().contains("AT+RELD"));
        confirmAnswer = true;
        QTest::mouseClick(Find<QPushButton>("ButtonRecover"), Qt::LeftButton);
        QTRY_VERIFY(LogText().contains("AT+RELD"));
    }

    void closingThePortEmptiesTheQueue() {
        TModsimProcess sim({"--model", "1", "--latency", "100"});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        EnterConfigMode();
        Trigger("ActionUartQuery");
        QVERIFY(!window->Actions()->Send()->GetCurrentDev()->Queue().IsEmpty());
        Trigger("ActionUartClose");
        QVERIFY(window->Actions()->Send()->GetCurrentDev()->Queue().IsEmpty());
        QVERIFY(!window->Actions()->IsActive());
        QVERIFY(!Find<QAction>("ActionUartQuery")->isEnabled());
    }
};

QTEST_MAIN(TstMainA)
#include "tst_main_a.moc"
