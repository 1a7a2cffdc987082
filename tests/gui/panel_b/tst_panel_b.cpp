/*
 * Tests the variant B parameter panel by building it for a model, feeding it module replies and
 * then typing, pasting or choosing entries. Each case compares the texts of controls, looked up by
 * object name, or the save commands built from them. A slot ending in _data fills the rows for the
 * slot of the same name. Two things are followed throughout: what the controls show, and
 * iParamChanged, which must stay 0 after a read and become 1 after an edit. The panel, the
 * counters and the active language texts are shared between cases, so cleanup resets them.
 */
#include "../common/uPanelFixture.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "workbench/variant_b/uPanelB.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// One complete read of an RN34-B module, in query order.
const TReplies FullReadModel3 = {
    {"VER", "V2.1.3"}, {"NID", "0003C1D5"}, {"AID", "00000001"}, {"UART", "115200,8,1,NONE,NFC"},
    {"SPD", "10"},     {"CH", "65"},        {"MCU", "55AA,hex"},
};

} // namespace

// QObject has to stand first among the bases, because moc accepts it in no other place; the
// fixture template follows as a plain second base.
class TstPanelB : public QObject, public TPanelFixture<TPanelB> {
    Q_OBJECT

private slots:
    // Qt Test calls this after each case and each data row, including failed ones, so every row
    // counts its changes from 0.
    void cleanup() {
        FPanel.reset();
        // A failed compare in captionsFollowTheLanguage leaves that slot early, with the Chinese
        // texts still active; without this line they would carry over into the next case.
        SetActiveResTexts({});
        iSelect = 0;
        iParamChanged = 0;
    }

    // Before any reply the combo boxes listed here show nothing, except the wake-up data type,
    // which starts at ascii. Later rows such as "MCU HEX keeps ascii" build on that.
    void startStates() {
        MakePanel(3);
        CompareStates({{"cbbBaud", ""},
                       {"cbbParity", ""},
                       {"cbbFlowControl", ""},
                       {"cbbSPD", ""},
                       {"cbbMCUtype", "ascii"},
                       {"cxtxtdtAID", ""},
                       {"cxtxtdtMCU", ""},
                       {"cxlblVerValue", ""}});
        // The range in the placeholder is the one the editKeys rows hold the edit to: 127 stays,
        // 128 is cleared.
        QCOMPARE(W<QLineEdit>("cxtxtdtCH")->placeholderText(), QString("[ 0-127 ]"));
        QCOMPARE(W<QLineEdit>("cxtxtdtID")->toolTip(), QString("(Hex) 8bytes"));
    }

    // "before" holds replies applied first, "word" and "text" the reply under test, and "expected"
    // names just the controls the row is about.
    void replyApplication_data() {
        QTest::addColumn<TReplies>("before");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TStates>("expected");

        QTest::newRow("VER shown") << TReplies{} << "VER"
                                   << "V2.1.3" << TStates{{"cxlblVerValue", "V2.1.3"}};
        // The two ID edits have similar names, so this row and the next also check that the other
        // edit stays empty.
        QTest::newRow("AID shown") << TReplies{} << "AID"
                                   << "00000001" << TStates{{"cxtxtdtAID", "00000001"}, {"cxtxtdtID", ""}};
        QTest::newRow("NID shown") << TReplies{} << "NID"
                                   << "0003C1D5" << TStates{{"cxtxtdtID", "0003C1D5"}, {"cxtxtdtAID", ""}};
        // An empty channel reply is taken as a value and clears the edit, unlike the empty MCU
        // reply further down, which is ignored.
        QTest::newRow("CH empty text empties") << TReplies{{"CH", "65"}} << "CH"
                                               << "" << TStates{{"cxtxtdtCH", ""}};
        // The reply has a blank after each comma, yet the entries are found: " 7" has to end up as
        // "7".
        QTest::newRow("UART entries and shown values") << TReplies{} << "UART"
                                                       << "200, 7, 2, EVEN, RTS"
                                                       << TStates{{"cbbBaud", "200"},
                                                                  {"cbbData", "7"},
                                                                  {"cbbStop", "2"},
                                                                  {"cbbParity", "EVEN"},
                                                                  {"cbbFlowControl", "RTS"}};
        // A reply with too few fields is dropped whole. Its first field, 9600, differs from the
        // 115200 shown before, so a partial update would be seen.
        QTest::newRow("UART four fields change nothing")
            << TReplies{{"UART", "115200,8,1,NONE,NFC"}} << "UART"
            << "9600,8,1,ODD" << TStates{{"cbbBaud", "115200"}, {"cbbParity", "NONE"}};
        // The row compares the shown text, so an index off by one would show up as something other
        // than "10".
        QTest::newRow("SPD n selects entry n-1") << TReplies{} << "SPD"
                                                 << "10" << TStates{{"cbbSPD", "10"}};
        QTest::newRow("SPD not a number") << TReplies{{"SPD", "3"}} << "SPD"
                                          << "x" << TStates{{"cbbSPD", "3"}};
        QTest::newRow("MCU hex") << TReplies{} << "MCU"
                                 << "x,hex" << TStates{{"cxtxtdtMCU", "x"}, {"cbbMCUtype", "hex"}};
        QTest::newRow("MCU ascii after hex")
            << TReplies{{"MCU", "55AA,hex"}} << "MCU"
            << "wake,ascii" << TStates{{"cxtxtdtMCU", "wake"}, {"cbbMCUtype", "ascii"}};
        // The kind is compared with its case, while the data is taken either way. Starting from
        // hex makes this visible: if "ASCII" were accepted, the box would change to ascii.
        QTest::newRow("MCU kind in upper case keeps the kind")
            << TReplies{{"MCU", "55AA,hex"}} << "MCU"
            << "x,ASCII" << TStates{{"cxtxtdtMCU", "x"}, {"cbbMCUtype", "hex"}};
        // The mirror of the row above: the fresh panel stands at ascii, so an accepted "HEX" would
        // change it.
        QTest::newRow("MCU HEX keeps ascii")
            << TReplies{} << "MCU"
            << "x,HEX" << TStates{{"cxtxtdtMCU", "x"}, {"cbbMCUtype", "ascii"}};
        // Data and kind are taken together or not at all: the kind here is valid, but the box
        // still keeps hex.
        QTest::newRow("MCU data with a space changes nothing")
            << TReplies{{"MCU", "55AA,hex"}} << "MCU"
            << "wake up,ascii" << TStates{{"cxtxtdtMCU", "55AA"}, {"cbbMCUtype", "hex"}};
        QTest::newRow("MCU empty text changes nothing")
            << TReplies{{"MCU", "55AA,hex"}} << "MCU"
            << "" << TStates{{"cxtxtdtMCU", "55AA"}, {"cbbMCUtype", "hex"}};
        QTest::newRow("variant A word ignored") << TReplies{} << "FEC"
                                                << "ON" << TStates{{"cxtxtdtCH", ""}};
    }

    void replyApplication() {
        QFETCH(TReplies, before);
        QFETCH(QString, word);
        QFETCH(QString, text);
        QFETCH(TStates, expected);
        MakePanel(3);
        // Rows that expect nothing to change need something to keep, so their earlier replies go
        // in first. An empty list leaves the panel as it was built.
        Apply(before);
        FPanel->ApplyReply(word, text);
        CompareStates(expected);
        QCOMPARE(iParamChanged, 0); // a read is no edit
    }

    // A typed character that is taken marks the panel unsaved.
    void editKeys_data() {
        // "edit" is the object name of the line edit, "typed" goes in one key at a time, and
        // "result" is the text left after the last key.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("AID hex digits, either case, and dot") << "cxtxtdtAID"
                                                              << "0aF.9"
                                                              << "0aF.9";
        // G, z and - are dropped one by one while the digits around them stay, which leaves 124.
        QTest::newRow("AID other characters dropped") << "cxtxtdtAID"
                                                      << "12G4z-"
                                                      << "124";
        QTest::newRow("NID eight characters stay") << "cxtxtdtID"
                                                   << "0003C1D5"
                                                   << "0003C1D5";
        // The ninth character is not refused but empties the edit: eight digits stand there until
        // the final A arrives.
        QTest::newRow("NID ninth character empties it") << "cxtxtdtID"
                                                        << "0003C1D5A"
                                                        << "";
        // The limit is checked as the number grows: 1 and 12 pass, and the 8 that makes it 128
        // clears the edit.
        QTest::newRow("CH 128 cleared") << "cxtxtdtCH"
                                        << "128"
                                        << "";
        QTest::newRow("CH 127 stays") << "cxtxtdtCH"
                                      << "127"
                                      << "127";
        QTest::newRow("CH letters dropped") << "cxtxtdtCH"
                                            << "1a2"
                                            << "12";
        QTest::newRow("wake-up data unfiltered") << "cxtxtdtMCU"
                                                 << "Hello, world!"
                                                 << "Hello, world!";
    }

    void editKeys() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        MakePanel(3);
        auto* e = W<QLineEdit>(edit);
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), result);
        // The value is 1 even after the thirteen characters of "Hello, world!", so it acts as a
        // mark and not as a count of keys. It is also set when the typed text ends up cleared.
        QCOMPARE(iParamChanged, 1);
    }

    // Lengths run 4, 8, then 7 after the backspace, and the last paste of two would make 9. The
    // whole text goes then, instead of being cut to eight.
    void pastedIdLongerThanEightIsCleared() {
        MakePanel(3);
        auto* aid = W<QLineEdit>("cxtxtdtAID");
        QGuiApplication::clipboard()->setText("ABCD");
        QTest::keyClick(aid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(aid->text(), QString("ABCD"));
        QTest::keyClick(aid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(aid->text(), QString("ABCDABCD"));
        QTest::keyClick(aid, Qt::Key_Backspace);
        QCOMPARE(aid->text(), QString("ABCDABC"));
        QGuiApplication::clipboard()->setText("12");
        QTest::keyClick(aid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(aid->text(), QString());
    }

    // Pasting takes only what typing takes.
    void pasteHeldToTheKeys() {
        MakePanel(3);
        for (const char* name : {"cxtxtdtAID", "cxtxtdtID", "cxtxtdtCH"}) {
            auto* e = W<QLineEdit>(name);
            // "1" is valid in all three edits, and none of x, y and z is, so a filtered paste must
            // leave exactly "1".
            e->setText("1");
            QGuiApplication::clipboard()->setText("xyz");
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(e->text(), QString("1"));
        }
    }

    // The warning follows an edit, not a click: a click into a control changes nothing, a typed character
    // or a chosen entry does. (The data bits have one entry only: nothing to change.)
    void editsMarkUnsaved_data() {
        QTest::addColumn<QString>("control");
        for (const char* name : {"cxtxtdtAID", "cxtxtdtID", "cxtxtdtCH", "cxtxtdtMCU", "cbbSPD", "cbbMCUtype",
                                 "cbbBaud", "cbbParity", "cbbStop", "cbbFlowControl"})
            QTest::newRow(name) << QString(name);
    }

    void editsMarkUnsaved() {
        QFETCH(QString, control);
        MakePanel(3);
        // A full read fills the edits and gives the combo boxes a current entry to move away from.
        Apply(FullReadModel3);
        QWidget* w = W<QWidget>(control);
        QTest::mouseClick(w, Qt::LeftButton);
        auto* combo = qobject_cast<QComboBox*>(w);
        // The click opens the list of a combo box. It has to be closed again, or the key below
        // would go to the list and not to the box.
        if (combo) combo->hidePopup();
        QCOMPARE(iParamChanged, 0);
        // Down does nothing on the last entry, so Up is used there: with index 9 of 10 entries, 10
        // < 10 is false. For the edits, 1 is a character all four accept; where it makes the text
        // too long or the channel too large, the clearing counts as an edit too.
        if (combo)
            QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
        else
            QTest::keyClick(w, Qt::Key_1);
        QCOMPARE(iParamChanged, 1);
    }

    // A read starts from an empty panel: nothing of the module read before is left to be saved.
    void clearedPanelHoldsNothingToSave() {
        MakePanel(3);
        Apply(FullReadModel3);
        // The edit comes first so that ClearValues has an unsaved mark to take back, not only
        // texts to empty.
        QTest::keyClick(W<QLineEdit>("cxtxtdtCH"), Qt::Key_1);
        QCOMPARE(iParamChanged, 1);
        FPanel->ClearValues();
        QCOMPARE(iParamChanged, 0);
        // This is the same list as in the "model 3 nothing read" row of saveAll, so a cleared
        // panel saves like a new one. The four commas are five empty UART fields.
        QCOMPARE(SetTexts(FPanel->BuildSaveAll(3, false)),
                 (QStringList{"UART=,,,,", "AID=", "NID=", "SPD=", "CH=", "MCU=,ascii"}));
        CompareStates({{"cxlblVerValue", ""}, {"cbbBaud", ""}, {"cbbMCUtype", "ascii"}});
    }

    // fromAction changes only the order: the button sends UART first, the action sends it after
    // the two IDs. The lists are compared in order.
    void saveAll_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("fromAction");
        QTest::addColumn<TReplies>("replies");
        QTest::addColumn<QStringList>("sets");
        const QString uart = "UART=115200,8,1,NONE,NFC";
        QTest::newRow("model 3 button")
            << 3 << false << FullReadModel3
            << QStringList{uart, "AID=00000001", "NID=0003C1D5", "SPD=10", "CH=65", "MCU=55AA,hex"};
        QTest::newRow("model 3 action")
            << 3 << true << FullReadModel3
            << QStringList{"AID=00000001", "NID=0003C1D5", uart, "SPD=10", "CH=65", "MCU=55AA,hex"};
        // The replies still include the MCU one, so the missing command follows from the model and
        // not from missing data.
        QTest::newRow("model 4 button, no MCU")
            << 4 << false << FullReadModel3
            << QStringList{uart, "AID=00000001", "NID=0003C1D5", "SPD=10", "CH=65"};
        QTest::newRow("model 4 action, no MCU")
            << 4 << true << FullReadModel3
            << QStringList{"AID=00000001", "NID=0003C1D5", uart, "SPD=10", "CH=65"};
        QTest::newRow("model 3 nothing read")
            << 3 << false << TReplies{}
            << QStringList{"UART=,,,,", "AID=", "NID=", "SPD=", "CH=", "MCU=,ascii"};
    }

    void saveAll() {
        QFETCH(int, model);
        QFETCH(bool, fromAction);
        QFETCH(TReplies, replies);
        QFETCH(QStringList, sets);
        MakePanel(model);
        Apply(replies);
        QCOMPARE(SetTexts(FPanel->BuildSaveAll(model, fromAction)), sets);
    }

    void modelLayout_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("wakeUp");
        QTest::newRow("RN34-B") << 3 << true;
        QTest::newRow("RN52-B") << 4 << false;
        // With no model chosen the panel keeps the wake-up controls, as it does for model 3.
        QTest::newRow("no model") << 0 << true;
    }

    void modelLayout() {
        QFETCH(int, model);
        QFETCH(bool, wakeUp);
        MakePanel(model);
        // isVisible is true only if every parent is shown as well, so these checks need a panel
        // that is really on the screen.
        for (const char* name : {"cxlblMCU", "cxtxtdtMCU", "cbbMCUtype"})
            QVERIFY2(W<QWidget>(name)->isVisible() == wakeUp, name);
        for (const char* name :
             {"cxtxtdtAID", "cxtxtdtID", "cbbSPD", "cxtxtdtCH", "cbbBaud", "cbbFlowControl"})
            QVERIFY2(W<QWidget>(name)->isVisible(), name);
    }

    void captionsFollowTheLanguage() {
        MakePanel(3);
        ApplyVariantBResTexts();
        QHash<QString, QString> chinese;
        for (const TResString& r : RegisteredResStrings())
            chinese.insert(r.sKey, QString::fromUtf8(r.sChinese));
        SetActiveResTexts(chinese);
        // The labels already exist at this point; the call makes them take their captions from the
        // table set just before.
        FPanel->TranslationChanged();
        QCOMPARE(W<QLabel>("cxlblChannel")->text(), QString("信道 (0-127):"));
        QCOMPARE(W<QLabel>("cxlblID")->text(), QString("节点ID:"));
        QCOMPARE(W<QLabel>("cxlblAID")->text(), QString("应用ID(Hex)："));
        QCOMPARE(W<QLabel>("cxlblMCU")->text(), QString("唤醒数据："));
        // The values are there for the pictures. They are not cleared afterwards, so the English
        // picture further down shows the same read.
        Apply(FullReadModel3);
        Shot("panel_b_model3.png");

        // With an empty table the captions fall back to their English texts, which the compares
        // below expect.
        SetActiveResTexts({});
        FPanel->TranslationChanged();
        QCOMPARE(W<QLabel>("cxlblID")->text(), QString("Node ID:"));
        QCOMPARE(W<QLabel>("cxlblspeedclass")->text(), QString("Speed class:"));
        QCOMPARE(W<QLabel>("cxlblBaud")->text(), QString("Baud rate"));
        QCOMPARE(W<QGroupBox>("cxGroupBoxBaseParams")->title(), QString("Base set"));
        QCOMPARE(W<QLabel>("cxlblAID")->text(), QString("Application ID (Hex):"));
        QCOMPARE(W<QLabel>("cxlblMCU")->text(), QString("Wake-up data:"));
        Shot("panel_b_model3_en.png");
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the
// class, for its slots to be known.
QTEST_MAIN(TstPanelB)
#include "tst_panel_b.moc"
