/*
 * Runs the variant B window against simulator processes and checks the outcome in four places: the
 * panel's controls, the log text, the list of set words sent, and the module's state file. A test
 * starts its simulator first, because the window is opened on that simulator's port, then enters
 * config mode, and only then reads or saves. The process settings are created once and shared by
 * the whole run, while window and simulators are new for each test. Negative checks wait a fixed
 * time, positive ones poll.
 */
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
#include "workbench/variant_b/uVariantB.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// The variant B window against the simulated module: the real controls, clicked by name.
class TstMainB : public QObject, public TWindowFixture {
    Q_OBJECT

private slots:
    // Removes the language file and SoftCfg.ini so choices saved by an earlier run cannot change
    // what these tests see. Cfg.ini is not removed, so its contents do carry over.
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
        VariantB().RegisterTexts();
    }
    // Qt Test calls this after each test function and each data row, also when a failed check
    // returned early, so no test closes its window itself. The test's local simulators are already
    // destroyed by then.
    void cleanup() { CloseWindow(); }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    void readFillsThePanel_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("queried");
        QTest::addColumn<QString>("nodeId");
        QTest::addColumn<int>("language"); // -1 English, 0 the first language (Chinese)
        // The words stand in the order they are asked, which the test compares too. Model 3 has
        // one query more than model 4: MCU.
        QTest::newRow("RN34-B, Chinese")
            << 3 << QStringList{"VER", "NID", "AID", "UART", "SPD", "CH", "MCU"} << "0003C1D5" << 0;
        QTest::newRow("RN52-B, English")
            << 4 << QStringList{"VER", "NID", "AID", "UART", "SPD", "CH"} << "0004E6F7" << -1;
    }

    void readFillsThePanel() {
        QFETCH(int, model);
        QFETCH(QStringList, queried);
        QFETCH(QString, nodeId);
        QFETCH(int, language);
        TModsimProcess sim({"--model", QString::number(model)});
        QVERIFY(sim.Ok());
        Open(VariantB(), model, sim.Port());
        window->Languages()->SelectLanguage(language);
        EnterConfigMode();
        // Starts from the changed state, so the hidden change label checked further down must be
        // the work of the read and not just the look of an untouched window.
        iParamChanged = 1;
        QueryAll();

        const QString success = language < 0 ? "Query success--[" : "查询成功--[";
        QStringList answered;
        // Collects the word between the brackets of each success line. For "Query success--[VER]"
        // at 0, the prefix is 16 long, so from is 16, the bracket is at 19 and mid(16, 3) gives
        // VER. Repeats are kept, so a word queried twice fails the comparison as surely as a
        // missing or misplaced one.
        for (qsizetype at = LogText().indexOf(success); at >= 0; at = LogText().indexOf(success, at + 1)) {
            const qsizetype from = at + success.size();
            answered.append(LogText().mid(from, LogText().indexOf(']', from) - from));
        }
        QCOMPARE(answered, queried);

        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V2.1.3"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtAID")->text(), QString("00000001"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtID")->text(), nodeId);
        QCOMPARE(Find<QComboBox>("cbbBaud")->currentText(), QString("115200"));
        QCOMPARE(Find<QComboBox>("cbbFlowControl")->currentText(), QString("NFC"));
        QCOMPARE(Find<QComboBox>("cbbSPD")->currentText(), QString("10"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtCH")->text(), QString("65"));
        if (model == 3) {
            QCOMPARE(Find<QLineEdit>("cxtxtdtMCU")->text(), QString("55AA"));
            QCOMPARE(Find<QComboBox>("cbbMCUtype")->currentText(), QString("hex"));
        }
        // The MCU edit exists in the window for both models; for model 4 it is only hidden.
        QCOMPARE(Find<QLineEdit>("cxtxtdtMCU")->isVisible(), model == 3);
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible());

        const QString version = GetFileVersionText(QCoreApplication::applicationFilePath());
        // The two titles differ in more than the model: RN34-B has two spaces before the V, RN52-B
        // one.
        QCOMPARE(window->windowTitle(), model == 3 ? QString("Orvex-RN34-B  V%1").arg(version)
                                                   : QString("Orvex-RN52-B V%1").arg(version));
        QCOMPARE(Find<QAction>("ActionSet")->text(), QString(language < 0 ? "Save params" : "保存配置"));
        Shot(QString("main_b_model%1_%2.png").arg(model).arg(language < 0 ? "en" : "zh"));
    }

    // Started without a model, the tool reads what every variant B module has: no variant A words.
    void withoutAModelReadsTheGeneralList() {
        TModsimProcess sim({"--model", "4", "--latency", "150"});
        QVERIFY(sim.Ok());
        Open(VariantB(), 0, sim.Port());
        window->Languages()->SelectLanguage(-1);
        EnterConfigMode();
        QueryAll();
        // Six is the length of the RN52-B list above, without MCU, although the window was opened
        // with model 0.
        QCOMPARE(LogText().count("Query success--["), 6);
        QVERIFY(!LogText().contains("Query error"));
        QVERIFY(!LogText().contains("WMODE"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtAID")->text(), QString("00000001"));
    }

    // One module read whole, then another that stops answering at its fourth query: save-all sends the
    // second module only what was read from it or typed since, and the editing keys work in the ID edits.
    void readCutOffHalfWaySendsNothingOfThePreviousModule() {
        QTemporaryDir dir;
        const QString second = dir.filePath("second.json");
        WriteAll(second, R"({"model": 3, "params": {"AID": "0000ABCD", "CH": "7", "MCU": "wake,ascii"}})");
        TModsimProcess first({"--model", "3"});
        // The read asks VER, NID, AID, UART, so the fourth query, left unanswered, is UART: AID is
        // already the second module's, while CH and MCU are never reached.
        TModsimProcess cutOff({"--model", "3", "--state", second, "--drop-every", "4"});
        QVERIFY(first.Ok() && cutOff.Ok());
        Open(VariantB(), 3, first.Port());
        window->Languages()->SelectLanguage(-1);
        window->Actions()->Send()->SetQueueParams(300, 0); // a query without answer times out at once
        EnterConfigMode();
        QueryAll();
        // Proves the panel held the first module's value; without this, the empty edits checked
        // later would show nothing.
        QCOMPARE(Find<QLineEdit>("cxtxtdtMCU")->text(), QString("55AA"));

        SwitchPort(cutOff.Port());
        Trigger("ActionEnCfg");
        // Waits for a count of 2 because the first module's line is still in the log; looking for
        // the text alone would pass at once.
        QTRY_COMPARE_WITH_TIMEOUT(LogText().count("Enter config mode Succeed"), 2, 5000);
        QueryAll();
        QVERIFY(LogText().contains("Request Timed Out--[UART]"));
        QCOMPARE(Find<QLineEdit>("cxtxtdtAID")->text(), QString("0000ABCD"));
        for (const char* name : {"cxtxtdtCH", "cxtxtdtMCU"})
            QVERIFY2(Find<QLineEdit>(name)->text().isEmpty(), name);
        QCOMPARE(Find<QComboBox>("cbbBaud")->currentText(), QString());
        auto* label = Find<QLabel>("cxlblparamchange");
        QTest::mouseClick(Find<QLineEdit>("cxtxtdtCH"), Qt::LeftButton); // a click is no edit
        // An absent label cannot be polled for, so this leaves it time to appear wrongly.
        QTest::qWait(50);
        QVERIFY(!label->isVisible());

        auto* aid = Find<QLineEdit>("cxtxtdtAID");
        // The shortcut has to reach the edit: only with 0000ABCD selected do the typed keys
        // replace it and leave AB alone.
        QTest::keySequence(aid, QKeySequence::SelectAll);
        QTest::keyClicks(aid, "AGB"); // G is no hex digit
        QCOMPARE(aid->text(), QString("AB"));
        QTRY_VERIFY(label->isVisible());
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Set success--[Z]"), 15000);
        // NID was read from this module and AID typed; UART, SPD, CH and MCU are blank and must
        // not be sent.
        QCOMPARE(SentSetWords(), (QStringList{"AID", "NID"}));
        QTRY_VERIFY(!label->isVisible());
        // AID is stored as typed, without padding, and CH and MCU still hold what the file was
        // created with.
        const QString saved = QString::fromUtf8(ReadAll(second));
        for (const char* kept : {"\"AID\": \"AB\"", "\"CH\": \"7\"", "\"MCU\": \"wake,ascii\""})
            QVERIFY2(saved.contains(kept), qPrintable(saved));
    }

    // A pasted two-line wake-up text would be two commands: the save is refused and nothing is sent.
    void lineBreakInAValueStopsTheSave() {
        TModsimProcess sim({"--model", "3"});
        QVERIFY(sim.Ok());
        Open(VariantB(), 3, sim.Port());
        window->Languages()->SelectLanguage(-1);
        EnterConfigMode();
        QueryAll();
        Find<QLineEdit>("cxtxtdtMCU")->setText("wake\r\nAT+RELD");
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTest::qWait(300);
        QVERIFY2(LogText().contains("Not saved, nothing was sent. Out of range or form: MCU ("),
                 qPrintable(LogText().right(300)));
        QCOMPARE(SentSetWords(), QStringList());
        // The whole log is searched, so the refusal message must not repeat the refused text
        // either.
        QVERIFY(!LogText().contains("RELD"));
    }

    // Edits three controls in different ways and follows the save to the state file. No language
    // is selected here, so the success line is accepted in English or Chinese.
    void saveFromTheButtonOnRn34b() {
        QTemporaryDir dir;
        const QString state = dir.filePath("module.json");
        TModsimProcess sim({"--model", "3", "--state", state});
        QVERIFY(sim.Ok());
        Open(VariantB(), 3, sim.Port());
        EnterConfigMode();
        QueryAll();
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible());

        auto* ch = Find<QLineEdit>("cxtxtdtCH");
        // Selecting first makes 17 replace the 65 that was read instead of being added to it.
        ch->selectAll();
        QTest::keyClicks(ch, "17");
        QTRY_VERIFY(Find<QLabel>("cxlblparamchange")->isVisible());
        Find<QLineEdit>("cxtxtdtMCU")->setText("wake");
        Find<QComboBox>("cbbMCUtype")->setCurrentText("ascii");

        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains("Set success--[Z]") || LogText().contains("设置成功--[Z]"), 15000);
        // The order is part of the check and depends on the model: RN34-B sends UART first, RN52-B
        // sends it after AID and NID.
        QCOMPARE(SentSetWords(), (QStringList{"UART", "AID", "NID", "SPD", "CH", "MCU"}));
        QVERIFY(LogText().contains("AT+Z"));
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible()); // every set and the restart succeeded
        const QString saved = QString::fromUtf8(ReadAll(state));
        QVERIFY2(saved.contains("\"CH\": \"17\""), qPrintable(saved));
        QVERIFY2(saved.contains("wake"), qPrintable(saved));
    }

    // Saves through ActionSet instead of the button, on the model without MCU, so five words are
    // expected and not six.
    void saveFromTheActionOnRn52b() {
        TModsimProcess sim({"--model", "4"});
        QVERIFY(sim.Ok());
        Open(VariantB(), 4, sim.Port());
        EnterConfigMode();
        QueryAll();
        // Key Up picks the entry above the one read, as a user would. It needs such an entry: on
        // the first one nothing would change and the label would stay hidden.
        QTest::keyClick(Find<QComboBox>("cbbSPD"), Qt::Key_Up);
        QTRY_VERIFY(Find<QLabel>("cxlblparamchange")->isVisible());

        Trigger("ActionSet");
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains("Set success--[Z]") || LogText().contains("设置成功--[Z]"), 15000);
        QCOMPARE(SentSetWords(), (QStringList{"AID", "NID", "UART", "SPD", "CH"}));
        QTRY_VERIFY(!Find<QLabel>("cxlblparamchange")->isVisible()); // every set and the restart succeeded
    }
};

// Supplies main with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstMainB)
#include "tst_main_b.moc"
