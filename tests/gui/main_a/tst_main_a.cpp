#include "../../common/uTestFiles.h"
#include "../../integration/common/uModsimProcess.h"
#include "../common/uWindowFixture.h"
#include "tests/unit/platform/uPtyPair.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uIniFile.h"
#include "infra/uProcessSettings.h"
#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"
#include "workbench/uAppEntry.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uModuleActions.h"
#include "workbench/uSerialMenu.h"
#include "workbench/variant_a/uVariantA.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>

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
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible()); // every set and the restart succeeded
        const QByteArray saved = ReadAll(state);
        QVERIFY2(saved.contains("\"CH\": \"17\""), saved.constData());
        QVERIFY2(saved.contains("\"WMODE\": \"FP\""), saved.constData());
    }

    // A double click on "[Set all parameters]": the second press is refused while the first batch is on
    // its way, and the first batch completes, restart included.
    void doubleSaveIsRefusedAndTheFirstCompletes() {
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        TModsimProcess sim({"--model", "1", "--latency", "150", "--state", state});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        window->Languages()->SelectLanguage(-1);
        EnterConfigMode();
        QueryAll();
        Find<QLineEdit>("cxtxtdtCH")->setText("17");
        auto* btnSet = Find<QPushButton>("btnSet");
        QTest::mouseClick(btnSet, Qt::LeftButton);
        QTest::qWait(30);
        QTest::mouseClick(btnSet, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Set success--[Z]"), 15000);
        QVERIFY(LogText().contains("Please wait a moment !"));
        QCOMPARE(LogText().count("Set success--["), 10); // nine sets and the restart
        QVERIFY(!LogText().contains("Request Timed Out"));
        QVERIFY(!LogText().contains("Set fail"));
        QCOMPARE(LogText().count("AT+Z"), 1);
        const QByteArray saved = ReadAll(state);
        QVERIFY2(saved.contains("\"CH\": \"17\""), saved.constData());
    }

    // One module read whole, then another whose read ends half-way (it stops answering at its fourth
    // query): the panel shows nothing of the first beside the second's values, the warning waits for an
    // edit, and save-all sends the second module only what was read from it or typed since.
    void readCutOffHalfWaySendsNothingOfThePreviousModule() {
        QTemporaryDir dir;
        const QString second = dir.filePath("second.json");
        WriteAll(second, R"({"model": 1, "params": {"CH": "7", "PWR": "11", "ADDR": "42", "SPD": "3"}})");
        TModsimProcess first({"--model", "1"});
        TModsimProcess cutOff(
            {"--model", "1", "--version", "V1.0.3", "--state", second, "--drop-every", "4"});
        QVERIFY(first.Ok() && cutOff.Ok());
        Open(VariantA(), 1, first.Port());
        window->Languages()->SelectLanguage(-1);
        window->Actions()->Send()->SetQueueParams(300, 0); // a query without answer times out at once
        auto* label = Find<QLabel>("cxlblparamchange");
        QTest::qWait(50);
        QVERIFY(!label->isVisible());
        EnterConfigMode();
        QueryAll();
        QCOMPARE(Find<QLineEdit>("cxtxtdtCH")->text(), QString("65"));

        SwitchPort(cutOff.Port());
        Trigger("ActionEnCfg");
        QTRY_COMPARE_WITH_TIMEOUT(LogText().count("Enter config mode Succeed"), 2, 5000);
        QueryAll();
        QVERIFY(LogText().contains("Request Timed Out--[RSNUM]"));
        QVERIFY(!LogText().contains("check if you have entered configuration mode")); // not its first query
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V1.0.3"));
        for (const char* name : {"cxtxtdtCH", "cxtxtdtPWR", "cxtxtdtADDR"})
            QVERIFY2(Find<QLineEdit>(name)->text().isEmpty(), name);
        QVERIFY(Find<QRadioButton>("rbTRANS")->isChecked());
        QVERIFY(!Find<QRadioButton>("rbFECOn")->isChecked());
        QCOMPARE(Find<QComboBox>("cbbBaud")->currentText(), QString());
        QCOMPARE(Find<QComboBox>("cbbSPD")->currentText(), QString());
        QTest::qWait(50);
        QVERIFY(!label->isVisible());
        Shot("main_a_read_cut_off_en.png");

        QTest::keyClicks(Find<QLineEdit>("cxtxtdtCH"), "17");
        QTRY_VERIFY(label->isVisible());
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Set success--[Z]"), 15000);
        QCOMPARE(SentSetWords(), (QStringList{"WMODE", "CH"}));
        QTRY_VERIFY(!label->isVisible());
        QVERIFY(LogText().contains(
            "The module restarts and leaves configuration mode. To read it again: Enter Cfg Mode, then "
            "Query Params."));
        const QByteArray saved = ReadAll(second);
        for (const char* kept : {"\"CH\": \"17\"", "\"PWR\": \"11\"", "\"ADDR\": \"42\"", "\"SPD\": \"3\""})
            QVERIFY2(saved.contains(kept), saved.constData());
    }

    // The editing keys work in the number edits, and what they make is what the module gets: select all
    // and "3" in channel 65 is 3, not 653.
    void editingKeysReachTheModule() {
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        TModsimProcess sim({"--model", "1", "--state", state});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        window->Languages()->SelectLanguage(-1);
        EnterConfigMode();
        QueryAll();
        auto* ch = Find<QLineEdit>("cxtxtdtCH");
        QTest::keySequence(ch, QKeySequence::SelectAll);
        QTest::keyClicks(ch, "3x"); // the letter is refused
        QCOMPARE(ch->text(), QString("3"));
        QTest::keySequence(ch, QKeySequence::Undo);
        QCOMPARE(ch->text(), QString("65"));
        QTest::keySequence(ch, QKeySequence::Redo);
        QCOMPARE(ch->text(), QString("3"));
        auto* pwr = Find<QLineEdit>("cxtxtdtPWR");
        auto* addr = Find<QLineEdit>("cxtxtdtADDR");
        QTest::keySequence(pwr, QKeySequence::SelectAll);
        QTest::keySequence(pwr, QKeySequence::Copy);
        QTest::keySequence(addr, QKeySequence::SelectAll);
        QTest::keySequence(addr, QKeySequence::Paste);
        QCOMPARE(addr->text(), pwr->text());
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Set success--[Z]"), 15000);
        const QByteArray saved = ReadAll(state);
        QVERIFY2(saved.contains("\"CH\": \"3\""), saved.constData());
        QVERIFY2(saved.contains("\"ADDR\": \"20\""), saved.constData());
    }

    // A module that answers nothing: the read's first query times out with a hint at configuration mode,
    // and the failed handshake names the port and its line settings.
    void silentModuleGetsHints() {
        TPtyPair pty;
        Open(VariantA(), 1, pty.SlavePath());
        window->Languages()->SelectLanguage(-1);
        window->Actions()->Send()->SetQueueParams(200, 0);
        window->Actions()->Handshake()->SetDeadlineUnits(3000); // 0.3 s
        QueryAll();
        QVERIFY(LogText().contains("Request Timed Out--[VER]"));
        QVERIFY(LogText().contains("Please try again and check if you have entered configuration mode."));
        Trigger("ActionEnCfg");
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Enter config mode Failure!"), 5000);
        QVERIFY2(
            LogText().contains(QString("No answer from the module on %1 (115200 baud, parity None, data "
                                       "bits 8, stop bits 1): check that the baud rate is the module's and "
                                       "that the module has power.")
                                   .arg(pty.SlavePath())),
            qPrintable(LogText().right(400)));
        Shot("main_a_silent_module_en.png");
    }

    // Nothing empty or impossible leaves for the module: before a read there is nothing to save, and a typed
    // value out of range stops the whole save with a warning naming it.
    void saveSendsNothingEmptyOrImpossible() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        window->Languages()->SelectLanguage(-1);
        EnterConfigMode();
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QVERIFY(LogText().contains("Nothing to save"));
        QueryAll();
        Find<QLineEdit>("cxtxtdtPWR")->setText("199");
        Find<QLineEdit>("cxtxtdtADDR")->setText("466999999");
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTest::qWait(300);
        QVERIFY2(LogText().contains(
                     "Not saved, nothing was sent. Out of range or form: PWR (10-20), ADDR (0-65535)"),
                 qPrintable(LogText().right(300)));
        QCOMPARE(SentSetWords(), QStringList());
        QVERIFY(!LogText().contains("AT+Z"));
    }

    // "Enter Cfg Mode" pressed again while the module answers: the second press is refused and the first
    // exchange ends in success.
    void secondHandshakeWhileOneRunsIsRefused() {
        TModsimProcess sim({"--model", "1", "--latency", "150"});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        Trigger("ActionEnCfg");
        Trigger("ActionEnCfg");
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Enter config mode Succeed   (^_^) "), 5000);
        QVERIFY(LogText().contains("Please wait a moment !"));
        QTest::qWait(200);
        QVERIFY(!LogText().contains("Failure"));
        Trigger("ActionEnCfg"); // once it has ended, pressing again works
        QTRY_COMPARE_WITH_TIMEOUT(LogText().count("Enter config mode Succeed   (^_^) "), 2, 5000);
    }

    // "Enter Cfg Mode" again on a module that, in configuration mode, takes "+++" for text: the handshake
    // gets no answer, but a plain "AT" is answered "OK", so the second press succeeds too and the module
    // reads.
    void secondHandshakeSucceedsThroughTheProbe() {
        TModsimProcess sim({"--model", "1", "--no-handshake-in-config"});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        window->Languages()->SelectLanguage(-1);
        window->Actions()->Handshake()->SetDeadlineUnits(500 * TJobScheduler::UnitsPerMs);
        EnterConfigMode();
        QVERIFY(!LogText().contains("already in config mode"));
        Trigger("ActionEnCfg");
        QTRY_COMPARE_WITH_TIMEOUT(LogText().count("Enter config mode Succeed   (^_^) "), 2, 5000);
        QVERIFY(LogText().contains(
            "No answer to \"+++\", but \"AT\" is answered \"OK\": the module was already in config mode"));
        QVERIFY(!LogText().contains("Failure"));
        Shot("main_enter_cfg_probe.png");
        QueryAll();
        QCOMPARE(LogText().count("Query success--["), 14);
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V1.0.5"));
    }

    // The serial settings come back as they were left, parity, data and stop bits included. Data and stop
    // bits show as numbers and are kept under their names, so a file written earlier still reads.
    void serialCombosComeBack() {
        QFile::remove("SoftCfg.ini");
        {
            TfrmMain first(VariantA(), {});
            const QList<QComboBox*> combos = first.SerialMenu()->Combos();
            for (QComboBox* c : combos) {
                if (c->objectName() == "dxBarComboParity") c->setCurrentText("Odd");
                if (c->objectName() == "dxBarComboByteSize") c->setCurrentText("7");
                if (c->objectName() == "dxBarComboStopBits") c->setCurrentText("1.5");
                if (c->objectName() == "dxBarComboBaud") c->setCurrentText("9600");
            }
        }
        TrOpenCom line;
        {
            TfrmMain second(VariantA(), {});
            line = second.SerialMenu()->LineSettings();
        }
        const QString stored = TIniFile("SoftCfg.ini").ReadString("Combos", "dxBarComboStopBits", QString());
        TIniFile older("SoftCfg.ini");
        older.WriteString("Combos", "dxBarComboByteSize", "_6");
        older.WriteString("Combos", "dxBarComboStopBits", "_2");
        QVERIFY(older.UpdateFile());
        TrOpenCom olderLine;
        {
            TfrmMain third(VariantA(), {});
            olderLine = third.SerialMenu()->LineSettings();
            QCOMPARE(third.findChild<QComboBox*>("dxBarComboStopBits")->currentText(), QString("2"));
        }
        QFile::remove("SoftCfg.ini");
        QCOMPARE(line.Parity, TParity::Odd);
        QCOMPARE(line.ByteSize, TByteSize::_7);
        QCOMPARE(line.StopBits, TStopBits::_1_5);
        QCOMPARE(line.BaudRate, 9600u);
        QCOMPARE(stored, QString("_1_5"));
        QCOMPARE(olderLine.ByteSize, TByteSize::_6);
        QCOMPARE(olderLine.StopBits, TStopBits::_2);
    }

    // The window comes back at the size it was left at; a size no screen has counts as none.
    void windowSizeComesBack() {
        QFile::remove("SoftCfg.ini");
        {
            TfrmMain first(VariantA(), {});
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            first.resize(1333, 777);
            QTRY_COMPARE(first.size(), QSize(1333, 777));
        }
        {
            TfrmMain second(VariantA(), {});
            QCOMPARE(second.size(), QSize(1333, 777));
        }
        TIniFile broken("SoftCfg.ini");
        broken.WriteInteger("Window", "Width", 99999);
        QVERIFY(broken.UpdateFile());
        const QSize designed = TfrmMain(VariantA(), {}).size();
        QVERIFY2(designed.width() < 99999, qPrintable(QString::number(designed.width())));
        QFile::remove("SoftCfg.ini");
    }

    // While a read runs, choosing serial settings again (or other ones) leaves the port open and the read
    // whole; only another port name reopens it. Closing the port opens the serial drop-down.
    void serialSettingsApplyAtTheNextOpen() {
        TModsimProcess sim({"--model", "1", "--latency", "150"});
        QVERIFY(sim.Ok());
        Open(VariantA(), 1, sim.Port());
        sComname = sim.Port();
        window->Languages()->SelectLanguage(-1);
        EnterConfigMode();
        Trigger("ActionUartQuery");
        for (const char* name : {"dxBarComboBaud", "dxBarComboParity"}) {
            auto* combo = Find<QComboBox>(name);
            emit combo->activated(combo->currentIndex());
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
            emit combo->activated(combo->currentIndex());
        }
        QTRY_VERIFY_WITH_TIMEOUT(window->Actions()->Send()->GetCurrentDev()->Queue().IsEmpty(), 15000);
        QCOMPARE(LogText().count("Query success--["), 14);
        QCOMPARE(LogText().count(" Opend "), 1);
        QVERIFY(!LogText().contains("closed"));

        auto* menu = Find<QMenu>("dxBarPopupMenuSerial");
        QVERIFY(!menu->isVisible());
        Trigger("ActionUartClose");
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }

    // The port list is as wide as its longest entry (a simulated port's path is long); the merge-send
    // settings are not on the bar.
    void portListAndBar() {
        QTemporaryDir ports;
        qputenv("ORVEX_PORTS_DIR", ports.path().toLocal8Bit());
        TPtyPair pty;
        const QString link = ports.filePath("modsim-1-with-a-rather-long-name-for-a-port-12345");
        QVERIFY(QFile::link(pty.SlavePath(), link));
        TfrmMain w(VariantA(), {});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* port = w.findChild<QComboBox*>("dxBarComboCommName");
        QTest::mousePress(port, Qt::LeftButton);
        port->hidePopup();
        QVERIFY(port->findText(link) >= 0);
        QVERIFY(port->view()->minimumWidth() > port->fontMetrics().horizontalAdvance(link));
        QVERIFY(!w.findChild<QToolButton*>("dxBarSubItemMerge")->isVisible());
        qunsetenv("ORVEX_PORTS_DIR");
    }

    // Without the mouse: F9 opens the port, F2 enters configuration mode, F5 reads, F6 saves all, F3
    // leaves, F9 closes, F4 opens the serial drop-down on the port; tool tips name the keys; Tab walks
    // through the bar.
    void keyboardReachesTheMainCommands() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        Create(VariantA(), 1);
        window->Languages()->SelectLanguage(-1);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        Find<QComboBox>("dxBarComboCommName")->setEditText(sim.Port());
        auto* bar = Find<QToolBar>("barMain");
        QWidget* enter = bar->widgetForAction(Find<QAction>("ActionEnCfg"));
        enter->setFocus();
        QCOMPARE(Find<QAction>("ActionEnCfg")->toolTip(), QString("Enter Cfg Mode (F2)"));
        QVERIFY(Find<QAction>("ActionUartOpen")->toolTip().startsWith("Open Serial (F9)"));
        QVERIFY(Find<QPushButton>("btnSet")->toolTip().endsWith("(F6)"));

        QTest::keyClick(enter, Qt::Key_F9);
        QVERIFY(window->Actions()->IsActive());
        enter->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), enter);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // to the next enabled button of the bar
        QCOMPARE(QApplication::focusWidget(), bar->widgetForAction(Find<QAction>("ActionEntm")));
        enter->setFocus();
        QTest::keyClick(enter, Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Enter config mode Succeed   (^_^) "), 5000);
        QTest::keyClick(enter, Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().count("Query success--[") == 14, 15000);
        Find<QLineEdit>("cxtxtdtCH")->setText("21");
        enter->setFocus();
        QTest::keyClick(enter, Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Set success--[Z]"), 15000);
        QVERIFY(SentSetWords().contains("CH"));
        QTest::keyClick(enter, Qt::Key_F3);
        QTRY_VERIFY(LogText().contains("AT+ENTM"));
        QTest::keyClick(enter, Qt::Key_F9);
        QVERIFY(!window->Actions()->IsActive());
        auto* menu = Find<QMenu>("dxBarPopupMenuSerial");
        menu->hide(); // closing the port opened it
        QTest::keyClick(enter, Qt::Key_F4);
        QTRY_VERIFY(menu->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(Find<QComboBox>("dxBarComboCommName")));
    }

    // The serial drop-down, the model button and the command list's head follow the language; data and
    // stop bits read as numbers.
    void captionsFollowTheLanguage() {
        Create(VariantA(), 1);
        const auto texts = [this] {
            return QStringList{Find<QLabel>("lblBaud")->text(),
                               Find<QLabel>("lblStopBits")->text(),
                               Find<QToolButton>("dxBarLargeButtonSelect")->text(),
                               Find<QCheckBox>("cxCheckBoxChooseAll")->text(),
                               Find<QLabel>("lblSearchWord")->text(),
                               Find<QAction>("dxBarLargeButtonLvWeb")->text(),
                               Find<QLineEdit>("cxTextEditPos")->text()};
        };
        window->Languages()->SelectLanguage(0);
        QCOMPARE(texts(), (QStringList{"波特率", "停止位", "选择产品型号", "全选指令", "搜索字", "打开网页",
                                       "查找设备 ..."}));
        window->Languages()->SelectLanguage(-1);
        QCOMPARE(texts(), (QStringList{"Baud rate", "Stop bits", "Select model", "Choose all command",
                                       "Search word", "Open web page", "Find device ..."}));
        QCOMPARE(Find<QComboBox>("dxBarComboByteSize")->currentText(), QString("8"));
        QCOMPARE(Find<QComboBox>("dxBarComboStopBits")->currentText(), QString("1"));
        auto* menu = Find<QMenu>("dxBarPopupMenuSerial");
        QCOMPARE(menu->title(), QString("Serial settings"));
        window->ShowSerialMenu();
        QTRY_VERIFY(menu->isVisible());
        QDir().mkpath("screenshots");
        QVERIFY(menu->grab().save("screenshots/serial_menu_en.png"));
        menu->hide();
    }

    // A console text longer than one write of the port reaches the line whole.
    void longConsoleTextReachesTheLineWhole() {
        TPtyPair pty;
        Open(VariantA(), 1, pty.SlavePath());
        auto* send = Find<QPlainTextEdit>("cxRichEditSend");
        const QString text = "AT+DATA=" + QString(70000, QLatin1Char('x'));
        send->setPlainText(text);
        send->setFocus();
        QTRY_VERIFY(send->hasFocus());
        QTest::keyClick(send, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(pty.Received().size(), text.size() + 2, 5000);
        QCOMPARE(pty.Received(), text.toLatin1() + "\r\n");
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
