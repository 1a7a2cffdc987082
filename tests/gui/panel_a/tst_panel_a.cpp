/*
 * Drives a TPanelA without a device: replies go in as word and text pairs, user actions as clicks,
 * key presses and pastes, and results are read from widget states, the iParamChanged flag and the
 * list BuildSaveAll returns. Each test builds its own panel with MakePanel for a model number: 0
 * is no model, while 1 and 2 differ in what is shown, enabled and saved. Applying replies has to
 * leave iParamChanged at 0, whereas a clicked choice or an accepted number edit raises it to 1.
 * That flag and the active caption texts outlive the panel, so cleanup puts them back before the
 * next test or data row runs.
 */
#include "../common/uPanelFixture.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "workbench/variant_a/uPanelA.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

namespace {

// One complete read of a model 1 module in TRANS with master/slave ON, in query order.
const TReplies FullReadModel1 = {
    {"VER", "V1.0.5"}, {"NID", "0A1B2C3D"}, {"WMODE", "TRANS"},
    {"RSNUM", "3"},    {"TMODE", "1"},      {"SLOT", "1000"},
    {"PMODE", "RUN"},  {"WTM", "2000"},     {"UART", "115200,8,1,NONE,NFC"},
    {"SPD", "5"},      {"CH", "20"},        {"ADDR", "65535"},
    {"FEC", "ON"},     {"PWR", "20"},
};

// Looks for one character in U+4E00 to U+9FFF, the main block of Chinese ideographs: "工" (U+5DE5)
// is found, while a full-width colon (U+FF1A) alone is not. An empty text gives false.
bool HasHanzi(const QString& AsText) {
    for (QChar c : AsText)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

} // namespace

// Widgets are reached by object name, so a renamed form widget breaks the tables below at run
// time, not at compile time. In expected states "x" stands for a checked button and "-" for an
// unchecked one; other widgets are compared by their text.
class TstPanelA : public QObject, public TPanelFixture<TPanelA> {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each row of a data-driven one, also
    // when a check has failed, so a row cannot inherit a raised flag or Chinese captions from the
    // row before.
    void cleanup() {
        FPanel.reset();
        SetActiveResTexts({});
        iSelect = 0;
        iParamChanged = 0;
    }

    // Fixes the state before any reply or click, with no model. The repeat count is the one edit
    // compared here that starts filled, with 3; after ClearValues it is empty instead, see
    // clearedPanelHoldsNothingToSave.
    void startStates() {
        MakePanel(0);
        CompareStates({{"rbFP", "-"},
                       {"rbTRANS", "-"},
                       {"rbModeOn", "-"},
                       {"rbRun", "-"},
                       {"rbFECOn", "-"},
                       {"rbFECOff", "-"},
                       {"cxtxtdtRSNUM", "3"},
                       {"cxtxtdtSLOT", ""},
                       {"cbbBaud", ""},
                       {"cbbSPD", ""},
                       {"cxlblVerValue", ""}});
        // These depend on a choice not made yet: the master/slave group needs TRANS, and the wake
        // edit needs WU.
        for (const char* name : {"rbModeOn", "rbModeOff", "rbMaster", "rbSlave", "cxtxtdtRSNUM",
                                 "cxtxtdtSLOT", "cxtxtdtWTM", "cxlblmasterslave", "cxlblWarnInternal"})
            QVERIFY2(!W<QWidget>(name)->isEnabled(), name);
        // isVisibleTo asks whether the widget would show if the panel did, so the answer does not
        // depend on the panel itself being on screen.
        for (const char* name : {"cxtxtdtKEY", "cxchckbxDataEWord", "rbLR", "rbLSR", "cxlblnotice"})
            QVERIFY2(!W<QWidget>(name)->isVisibleTo(FPanel.get()), name);
        // The hint names the same bounds that typing enforces in numberEditKeys: 127 stays and 128
        // is cleared.
        QCOMPARE(W<QLineEdit>("cxtxtdtCH")->placeholderText(), QString("[ 0-127 ]"));
    }

    // The replies in "before" are applied first, then the single reply word and text under test.
    // Widgets left out of "expected" are not compared, so a row should name each one whose change
    // or survival matters.
    void replyApplication_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<TReplies>("before");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TStates>("expected");

        QTest::newRow("VER shown") << 1 << TReplies{} << "VER"
                                   << "V1.0.5" << TStates{{"cxlblVerValue", "V1.0.5"}};
        QTest::newRow("WMODE FP") << 1 << TReplies{} << "WMODE"
                                  << "FP" << TStates{{"rbFP", "x"}, {"rbTRANS", "-"}};
        QTest::newRow("WMODE TRANS replaces FP") << 1 << TReplies{{"WMODE", "FP"}} << "WMODE"
                                                 << "TRANS" << TStates{{"rbFP", "-"}, {"rbTRANS", "x"}};
        // An empty WMODE unchecks both buttons, unlike an empty PMODE below, which leaves the
        // choice alone.
        QTest::newRow("WMODE empty text clears") << 1 << TReplies{{"WMODE", "TRANS"}} << "WMODE"
                                                 << "" << TStates{{"rbFP", "-"}, {"rbTRANS", "-"}};
        // The text 10 contains a zero digit yet means ON: what counts is the number, not a
        // character in it.
        QTest::newRow("RSNUM 10 is ON")
            << 1 << TReplies{} << "RSNUM"
            << "10" << TStates{{"rbModeOn", "x"}, {"rbModeOff", "-"}, {"cxtxtdtRSNUM", "10"}};
        // Zero switches the mode off but is not written into the edit, so the earlier count of 7
        // is still there if the user switches back on.
        QTest::newRow("RSNUM 0 is OFF, count kept")
            << 1 << TReplies{{"RSNUM", "7"}} << "RSNUM"
            << "0" << TStates{{"rbModeOn", "-"}, {"rbModeOff", "x"}, {"cxtxtdtRSNUM", "7"}};
        QTest::newRow("TMODE 0 slave") << 1 << TReplies{} << "TMODE"
                                       << "0" << TStates{{"rbMaster", "-"}, {"rbSlave", "x"}};
        QTest::newRow("TMODE 1 master") << 1 << TReplies{{"TMODE", "0"}} << "TMODE"
                                        << "1" << TStates{{"rbMaster", "x"}, {"rbSlave", "-"}};
        QTest::newRow("PMODE WU model 1") << 1 << TReplies{{"PMODE", "RUN"}} << "PMODE"
                                          << "WU" << TStates{{"rbRun", "-"}, {"rbWu", "x"}};
        // A mode the model does not have clears the earlier RUN instead of leaving it, so the
        // panel does not show a mode the module did not report.
        QTest::newRow("PMODE LR unknown to model 1")
            << 1 << TReplies{{"PMODE", "RUN"}} << "PMODE"
            << "LR" << TStates{{"rbRun", "-"}, {"rbWu", "-"}, {"rbLR", "-"}, {"rbLSR", "-"}};
        QTest::newRow("PMODE LSR model 2") << 2 << TReplies{} << "PMODE"
                                           << "LSR" << TStates{{"rbLR", "-"}, {"rbLSR", "x"}};
        QTest::newRow("PMODE empty text keeps LR") << 2 << TReplies{{"PMODE", "LR"}} << "PMODE"
                                                   << "" << TStates{{"rbRun", "-"}, {"rbLR", "x"}};
        // Without a model even RUN, which both models know, checks nothing; saveAll relies on this
        // when its "no model" row expects no PMODE.
        QTest::newRow("PMODE no model chooses nothing") << 0 << TReplies{} << "PMODE"
                                                        << "RUN" << TStates{{"rbRun", "-"}};
        // The reply fields come in the order baud, data bits, stop bits, parity, flow control. The
        // same states serve as the unchanged result in the rows for malformed replies.
        const TStates uartDefault{{"cbbBaud", "115200"},
                                  {"cbbData", "8"},
                                  {"cbbStop", "1"},
                                  {"cbbParity", "NONE"},
                                  {"cbbFlowControl", "NFC"}};
        QTest::newRow("UART entries") << 1 << TReplies{} << "UART"
                                      << "115200,8,1,NONE,NFC" << uartDefault;
        // Blanks around fields are dropped and entries are matched without regard to case: "even"
        // ends as the list's own spelling, EVEN.
        QTest::newRow("UART spaces and letter case")
            << 1 << TReplies{} << "UART"
            << "9600, 8, 2, even, 485"
            << TStates{
                   {"cbbBaud", "9600"}, {"cbbStop", "2"}, {"cbbParity", "EVEN"}, {"cbbFlowControl", "485"}};
        // A value inside an entry is not that entry: it is shown as read.
        QTest::newRow("UART part of an entry is no entry")
            << 1 << TReplies{} << "UART"
            << "200,8,1,NONE,FC" << TStates{{"cbbBaud", "200"}, {"cbbFlowControl", "FC"}};
        // Values the lists lack are shown as read, so the user sees the module's real setting and
        // a later save can send it back unchanged.
        QTest::newRow("UART values without entry shown")
            << 1 << TReplies{} << "UART"
            << "14400,7,1,MARK,RTS"
            << TStates{
                   {"cbbBaud", "14400"}, {"cbbData", "7"}, {"cbbParity", "MARK"}, {"cbbFlowControl", "RTS"}};
        QTest::newRow("UART empty changes nothing")
            << 1 << TReplies{{"UART", "115200,8,1,NONE,NFC"}} << "UART"
            << "" << uartDefault;
        // A reply with too few fields is refused as a whole. If it were applied field by field,
        // the baud would turn to 9600 here.
        QTest::newRow("UART four fields change nothing")
            << 1 << TReplies{{"UART", "115200,8,1,NONE,NFC"}} << "UART"
            << "9600,8,1,ODD" << uartDefault;
        QTest::newRow("SPD 1 first entry") << 1 << TReplies{} << "SPD"
                                           << "1" << TStates{{"cbbSPD", "1"}};
        // A text that is no number leaves the earlier 3 in place, while the number 11 in the next
        // row is out of range and empties the box.
        QTest::newRow("SPD not a number") << 1 << TReplies{{"SPD", "3"}} << "SPD"
                                          << "x" << TStates{{"cbbSPD", "3"}};
        QTest::newRow("SPD out of range empty") << 1 << TReplies{{"SPD", "3"}} << "SPD"
                                                << "11" << TStates{{"cbbSPD", ""}};
        QTest::newRow("FEC ON") << 1 << TReplies{{"FEC", "OFF"}} << "FEC"
                                << "ON" << TStates{{"rbFECOn", "x"}, {"rbFECOff", "-"}};
        QTest::newRow("FEC empty text clears") << 1 << TReplies{{"FEC", "OFF"}} << "FEC"
                                               << "" << TStates{{"rbFECOn", "-"}, {"rbFECOff", "-"}};
        QTest::newRow("edits show text") << 1 << TReplies{} << "CH"
                                         << "127" << TStates{{"cxtxtdtCH", "127"}};
        // The key edit stays empty whatever the module reports under this word.
        QTest::newRow("KEY ignored") << 1 << TReplies{} << "KEY"
                                     << "ABC" << TStates{{"cxtxtdtKEY", ""}};
    }

    // The model has to be set before any reply, since it decides which PMODE words are known.
    // "before" and the tested reply take the same path into the panel, so the flag check covers
    // both.
    void replyApplication() {
        QFETCH(int, model);
        QFETCH(TReplies, before);
        QFETCH(QString, word);
        QFETCH(QString, text);
        QFETCH(TStates, expected);
        MakePanel(model);
        Apply(before);
        FPanel->ApplyReply(word, text);
        CompareStates(expected);
        QCOMPARE(iParamChanged, 0); // a read is no edit: the warning waits for the user's
    }

    // A baud rate outside the list is added as a temporary ninth entry: 14400 takes the count from
    // 8 to 9. The next listed value, 9600, has to remove it again, or foreign rates would pile up
    // over several reads.
    void shownComboValueLeavesOnNextChoice() {
        MakePanel(1);
        auto* baud = W<QComboBox>("cbbBaud");
        FPanel->ApplyReply("UART", "14400,8,1,NONE,NFC");
        QCOMPARE(baud->count(), 9);
        FPanel->ApplyReply("UART", "9600,8,1,NONE,NFC");
        QCOMPARE(baud->count(), 8);
        QCOMPARE(baud->currentText(), QString("9600"));
    }

    // Three groups are switched separately: "msMode" is the ON/OFF choice, "machine" the settings
    // that need ON, and "wake" the wake time. Each row lists clicks in order and then the groups
    // that end enabled or disabled.
    void enablingRules_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        const QStringList machine{"cxlblMasOrSlave",     "rbMaster",    "rbSlave",  "cxlblNo", "cxtxtdtRSNUM",
                                  "cxlblRepeatInternal", "cxtxtdtSLOT", "lblSlotMs"};
        const QStringList msMode{"cxlblmasterslave", "rbModeOn", "rbModeOff"};
        const QStringList wake{"cxlblWarnInternal", "cxtxtdtWTM", "lblWtmMs"};
        QTest::newRow("TRANS offers ON/OFF only") << 1 << QStringList{"rbTRANS"} << msMode << machine;
        QTest::newRow("TRANS then ON")
            << 1 << QStringList{"rbTRANS", "rbModeOn"} << msMode + machine << QStringList{};
        QTest::newRow("OFF") << 1 << QStringList{"rbTRANS", "rbModeOn", "rbModeOff"} << msMode << machine;
        // Leaving TRANS disables the ON/OFF choice together with all that hangs on it, although ON
        // was clicked before.
        QTest::newRow("FP disables ON with it")
            << 1 << QStringList{"rbTRANS", "rbModeOn", "rbFP"} << QStringList{} << msMode + machine;
        // ON is remembered while FP is chosen: going back to TRANS enables the machine settings
        // again without a second click on ON.
        QTest::newRow("back to TRANS keeps ON") << 1 << QStringList{"rbTRANS", "rbModeOn", "rbFP", "rbTRANS"}
                                                << msMode + machine << QStringList{};
        QTest::newRow("WU") << 1 << QStringList{"rbWu"} << wake << QStringList{};
        QTest::newRow("RUN after WU") << 1 << QStringList{"rbWu", "rbRun"} << QStringList{} << wake;
        // Only a change to RUN is shown to disable the wake edit; on model 2 a change from WU to
        // LR leaves it enabled.
        QTest::newRow("LR after WU keeps wake edit")
            << 2 << QStringList{"rbWu", "rbLR"} << wake << QStringList{};
    }

    void enablingRules() {
        QFETCH(int, model);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        MakePanel(model);
        for (const QString& name : clicks) {
            // The flag is lowered before each click, so every single click has to raise it;
            // otherwise the first one would hide a later click that does not.
            iParamChanged = 0;
            Click(name);
            QVERIFY2(W<QAbstractButton>(name)->isChecked(), qPrintable(name));
            QVERIFY2(iParamChanged == 1, qPrintable(name));
        }
        for (const QString& name : enabled)
            QVERIFY2(W<QWidget>(name)->isEnabled(), qPrintable(name + " should be enabled"));
        for (const QString& name : disabled)
            QVERIFY2(!W<QWidget>(name)->isEnabled(), qPrintable(name + " should be disabled"));
    }

    // Replies alone, without a click, have to bring the panel to the state the clicks in
    // enablingRules reach: TRANS offers the choice, the count of 3 switches it ON, and that
    // enables the master/slave settings.
    void fullReadEndsEnabledAndSaved() {
        MakePanel(1);
        Apply(FullReadModel1);
        for (const char* name : {"rbModeOn", "rbMaster", "rbSlave", "cxtxtdtRSNUM", "cxtxtdtSLOT"})
            QVERIFY2(W<QWidget>(name)->isEnabled(), name);
        QVERIFY(!W<QWidget>("cxtxtdtWTM")->isEnabled()); // RUN
        QCOMPARE(iParamChanged, 0);
        CompareStates(
            {{"rbMaster", "x"}, {"cxtxtdtRSNUM", "3"}, {"cbbSPD", "5"}, {"cxLabelIDValue", "0A1B2C3D"}});
    }

    // The counterpart to a read: the same widgets changed by keyboard or mouse do raise the flag.
    // The full read leaves parity at NONE and FEC at ON, so both steps are real changes.
    void userChoicesSetTheFlag() {
        MakePanel(1);
        Apply(FullReadModel1);
        auto* parity = W<QComboBox>("cbbParity");
        // Down on a closed combo box moves to the next entry, here from NONE to EVEN, and counts
        // as a choice by the user.
        QTest::keyClick(parity, Qt::Key_Down);
        QCOMPARE(parity->currentText(), QString("EVEN"));
        QCOMPARE(iParamChanged, 1);
        iParamChanged = 0;
        Click("rbFECOff");
        QCOMPARE(iParamChanged, 1);
    }

    // A read starts from an empty panel: nothing of the module read before is left to be shown or saved,
    // and the dependent choices are back at their start.
    void clearedPanelHoldsNothingToSave() {
        MakePanel(1);
        Apply(FullReadModel1);
        FPanel->ApplyReply("UART", "14400,8,1,NONE,NFC"); // a value shown as an extra entry
        // Raises the flag and enables the wake edit, which gives ClearValues both to undo; the
        // full read alone ends in RUN with the flag at 0.
        Click("rbWu");
        QCOMPARE(iParamChanged, 1);
        // Clearing also lowers the flag: the pending edit belonged to the values just dropped.
        FPanel->ClearValues();
        QCOMPARE(iParamChanged, 0);
        // RSNUM ends empty here, not at the 3 a new panel starts with, because a leftover 3 could
        // pass for a value read from the module.
        CompareStates({{"cxlblVerValue", ""},
                       {"cxLabelIDValue", ""},
                       {"rbTRANS", "-"},
                       {"rbModeOn", "-"},
                       {"rbMaster", "-"},
                       {"rbWu", "-"},
                       {"rbFECOn", "-"},
                       {"cxtxtdtRSNUM", ""},
                       {"cxtxtdtCH", ""},
                       {"cbbBaud", ""},
                       {"cbbSPD", ""}});
        // Back to the 8 listed rates: the extra 14400 entry went with the values.
        QCOMPARE(W<QComboBox>("cbbBaud")->count(), 8);
        for (const char* name : {"rbModeOn", "rbMaster", "cxtxtdtRSNUM", "cxtxtdtSLOT", "cxtxtdtWTM"})
            QVERIFY2(!W<QWidget>(name)->isEnabled(), name);
        // UART joins five fields with four commas, so an empty one reads ",,,," and not "". Any
        // other text would be a value left over from the module read before.
        for (const auto& [word, value] : FPanel->BuildSaveAll(1, false))
            QVERIFY2(value.isEmpty() || value == ",,,,", qPrintable(word + "=" + value));
    }

    // A typed character that is taken marks the panel unsaved; a refused one is no edit.
    void numberEditKeys_data() {
        // "flag" tells whether any key was taken, not whether text remains: a number typed and
        // then cleared for its range still gives 1.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("flag");
        // The range is checked after each key: 1 is accepted, then 11 exceeds the limit of 10 and
        // the whole edit is emptied, not just the last digit.
        QTest::newRow("RSNUM 11 cleared") << "cxtxtdtRSNUM"
                                          << "11"
                                          << "" << 1;
        // Zero is refused as a count, though a RSNUM reply of 0 is valid and means OFF; the user
        // switches off with the button instead.
        QTest::newRow("RSNUM 0 cleared") << "cxtxtdtRSNUM"
                                         << "0"
                                         << "" << 1;
        QTest::newRow("RSNUM 10 stays") << "cxtxtdtRSNUM"
                                        << "10"
                                        << "10" << 1;
        // A lone point is an allowed character but not yet a number, so the range check leaves it
        // alone.
        QTest::newRow("RSNUM not a number stays") << "cxtxtdtRSNUM"
                                                  << "."
                                                  << "." << 1;
        // 1 and 12 pass on the way; 128 is the first value over 127 and empties the edit.
        QTest::newRow("CH 128 cleared") << "cxtxtdtCH"
                                        << "128"
                                        << "" << 1;
        QTest::newRow("CH 127 stays") << "cxtxtdtCH"
                                      << "127"
                                      << "127" << 1;
        // Refused characters are skipped one by one and typing goes on: the 2 after the refused
        // "a" still arrives.
        QTest::newRow("CH letters dropped") << "cxtxtdtCH"
                                            << "1a2-"
                                            << "12" << 1;
        QTest::newRow("ADDR no range check") << "cxtxtdtADDR"
                                             << "99999"
                                             << "99999" << 1;
        // The one row where no key is taken, so the flag stays at 0.
        QTest::newRow("PWR letter dropped") << "cxtxtdtPWR"
                                            << "x"
                                            << "" << 0;
        QTest::newRow("SLOT decimal point") << "cxtxtdtSLOT"
                                            << "1.5"
                                            << "1.5" << 1;
    }

    // The clicks on TRANS and ON come first because the RSNUM and SLOT edits are disabled until
    // then and would take no keys. They raise the flag, hence the reset right before typing;
    // clear() removes the initial 3 of RSNUM, which would otherwise turn a typed 10 into 310.
    void numberEditKeys() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(int, flag);
        MakePanel(1);
        Click("rbTRANS");
        Click("rbModeOn");
        Click("rbWu");
        auto* e = W<QLineEdit>(edit);
        e->clear();
        iParamChanged = 0;
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), result);
        QCOMPARE(iParamChanged, flag);
    }

    // The steps build on one another: 12 loses its 2 to Backspace, the pasted 7 makes 17, and the
    // refused pastes after that have to leave 17 as it is.
    void numberEditKeepsEditingKeys() {
        MakePanel(1);
        auto* ch = W<QLineEdit>("cxtxtdtCH");
        QTest::keyClicks(ch, "12");
        QTest::keyClick(ch, Qt::Key_Backspace);
        QCOMPARE(ch->text(), QString("1"));
        QGuiApplication::clipboard()->setText("7");
        QTest::keyClick(ch, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ch->text(), QString("17"));
        // Pasting is held to what typing takes: a text with other characters is not taken.
        QGuiApplication::clipboard()->setText("xyz");
        QTest::keyClick(ch, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ch->text(), QString("17"));
        // The paste is refused as a whole, with its line break and letters. The leading digit is
        // not picked out either: 172 would exceed 127 and empty the edit.
        QGuiApplication::clipboard()->setText("2\r\nAT+RELD");
        QTest::keyClick(ch, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ch->text(), QString("17"));
        iParamChanged = 0;
        QTest::keyClick(ch, Qt::Key_Left); // moving the cursor is no edit
        QCOMPARE(iParamChanged, 0);
    }

    // The usual editing keys reach the filtered edits; only a character the value cannot hold is refused.
    // Steps: a standard key ("SelectAll", "Copy", ...), a key sequence ("Home", "Shift+Right"), or "'" and
    // text to type.
    void editingKeysWork_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("result");
        QTest::newRow("select all, type") << "cxtxtdtCH"
                                          << "12" << QStringList{"SelectAll", "'3"} << "3";
        // A refused letter must not delete the selection it would have replaced.
        QTest::newRow("select all, letter refused") << "cxtxtdtCH"
                                                    << "12" << QStringList{"SelectAll", "'a"} << "12";
        QTest::newRow("Home, Delete") << "cxtxtdtCH"
                                      << "12" << QStringList{"Home", "Del"} << "2";
        // From 1: typing gives 15, Undo 1, typing 12, Undo 1, Redo 12. Filtering must therefore
        // leave the edit's undo history intact.
        QTest::newRow("undo, redo") << "cxtxtdtPWR"
                                    << "1" << QStringList{"'5", "Undo", "'2", "Undo", "Redo"} << "12";
        // ADDR is used because it has no range check; in the channel edit 1212 would be over 127
        // and cleared.
        QTest::newRow("copy, End, paste")
            << "cxtxtdtADDR"
            << "12" << QStringList{"SelectAll", "Copy", "End", "Paste"} << "1212";
        // Shift+Right from Home selects the 1; cutting leaves 23, and pasting at the end gives
        // 231.
        QTest::newRow("cut, End, paste")
            << "cxtxtdtADDR"
            << "123" << QStringList{"Home", "Shift+Right", "Cut", "End", "Paste"} << "231";
        // A full key edit takes a character that replaces its selection.
        QTest::newRow("key edit full, select all, type")
            << "cxtxtdtKEY" << QString(16, 'k') << QStringList{"SelectAll", "'b"} << "b";
        // With nothing selected the 17th character is refused, so the limit of 16 applies to the
        // resulting length, not to the typing itself.
        QTest::newRow("key edit full, no more")
            << "cxtxtdtKEY" << QString(16, 'k') << QStringList{"End", "'b"} << QString(16, 'k');
    }

    void editingKeysWork() {
        QFETCH(QString, edit);
        QFETCH(QString, start);
        QFETCH(QStringList, steps);
        QFETCH(QString, result);
        MakePanel(1);
        W<QWidget>("wdgDataEWord")->show(); // the key edit is hidden in variant A
        auto* e = W<QLineEdit>(edit);
        // setText leaves the cursor at the end and starts a new undo history, so a step such as
        // "'5" appends to the start text and Undo does not go back beyond it.
        e->setText(start);
        e->setFocus();
        // Standard keys are sent in the platform's own binding, so the rows need not name Ctrl. A
        // step without an apostrophe that is missing from this map is parsed as a key sequence,
        // such as "Del" or "Shift+Right".
        const QMap<QString, QKeySequence::StandardKey> standard{{"SelectAll", QKeySequence::SelectAll},
                                                                {"Copy", QKeySequence::Copy},
                                                                {"Cut", QKeySequence::Cut},
                                                                {"Paste", QKeySequence::Paste},
                                                                {"Undo", QKeySequence::Undo},
                                                                {"Redo", QKeySequence::Redo}};
        for (const QString& step : steps) {
            if (step.startsWith('\''))
                QTest::keyClicks(e, step.mid(1));
            else if (standard.contains(step))
                QTest::keySequence(e, QKeySequence(standard[step]));
            else
                QTest::keySequence(e, QKeySequence(step));
        }
        QCOMPARE(e->text(), result);
    }

    // Tab and Shift+Tab move on from the filtered edits as from any other.
    void tabMovesOnFromTheEdits() {
        MakePanel(1);
        // A widget has keyboard focus only while its window is active, so the hasFocus checks
        // below would fail without this wait.
        FPanel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FPanel.get()));
        for (const char* name : {"cxtxtdtCH", "cxtxtdtADDR", "cxtxtdtKEY"}) {
            auto* edit = W<QLineEdit>(name);
            edit->setFocus();
            QVERIFY(edit->hasFocus());
            QTest::keyClick(edit, Qt::Key_Tab);
            QVERIFY2(!edit->hasFocus(), name);
            // Tab has to move the focus without being typed into the edit as a character.
            QCOMPARE(edit->text(), QString());
            edit->setFocus();
            // Qt reports Shift+Tab as the separate key Backtab, still with the Shift modifier, so
            // a filter that lets only Key_Tab through would trap the focus in this direction.
            QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(!edit->hasFocus(), name);
        }
    }

    void keyEditHexAndText() {
        MakePanel(1);
        W<QWidget>("wdgDataEWord")->show(); // hidden in variant A; shown as the inspector would
        auto* key = W<QLineEdit>("cxtxtdtKEY");
        auto* hex = W<QCheckBox>("cxchckbxDataEWord");
        // Text mode takes letters and digits here and drops the hyphen.
        QTest::keyClicks(key, "AB-1");
        QCOMPARE(key->text(), QString("AB1"));
        Click("cxchckbxDataEWord");
        QVERIFY(hex->isChecked());
        // Checking the box rewrites the text as the hex codes of its characters: A is 41, B is 42
        // and 1 is 31.
        QCOMPARE(key->text(), QString("414231"));
        // In hex mode g is no digit and is dropped; 4a is appended and becomes the character J
        // when the box is unchecked.
        QTest::keyClicks(key, "g4a");
        QCOMPARE(key->text(), QString("4142314a"));
        Click("cxchckbxDataEWord");
        QCOMPARE(key->text(), QString("AB1J"));

        // AB1J already fills four places, so 12 of these 21 letters fit. In hex the limit doubles
        // to 32 digits for the same 16 characters.
        QTest::keyClicks(key, "abcdefghijklmnopqrstu");
        QCOMPARE(key->text().size(), 16);
        Click("cxchckbxDataEWord");
        QCOMPARE(key->text().size(), 32);
        // A is a valid hex digit, so it is refused here for the length alone.
        QTest::keyClick(key, Qt::Key_A);
        QCOMPARE(key->text().size(), 32);

        // A text that cannot be read as hex gives an empty key on the way back to text mode, not
        // some partly converted one.
        key->setText("not hex");
        Click("cxchckbxDataEWord");
        QCOMPARE(key->text(), QString());
        // Neither typing into the key edit nor toggling its box raises the flag, unlike the number
        // edits.
        QCOMPARE(iParamChanged, 0);
    }

    // Each row gives replies, then clicks, then the complete list of settings expected, in order.
    // The order is part of the check and does not follow the replies: ADDR is read before FEC and
    // PWR but written last.
    void saveAll_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<TReplies>("replies");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("sets");
        const TReplies common = {{"UART", "115200,8,1,NONE,NFC"},
                                 {"SPD", "5"},
                                 {"CH", "20"},
                                 {"ADDR", "1"},
                                 {"FEC", "ON"},
                                 {"PWR", "20"}};
        const QStringList tail{"UART=115200,8,1,NONE,NFC", "SPD=5", "CH=20", "FEC=ON", "PWR=20", "ADDR=1"};
        // The master/slave and wake values are supplied even in rows that must not save them, so
        // their absence from the result comes from the chosen mode and not from empty edits.
        const TReplies m1 =
            TReplies{{"RSNUM", "4"}, {"TMODE", "1"}, {"SLOT", "1000"}, {"WTM", "2000"}} + common;

        // FP leaves out RSNUM, TMODE and SLOT although 4, 1 and 1000 were read, and RUN leaves out
        // WTM.
        QTest::newRow("model 1 FP") << 1 << TReplies{{"WMODE", "FP"}, {"PMODE", "RUN"}} + m1 << QStringList{}
                                    << QStringList{"WMODE=FP", "PMODE=RUN"} + tail;
        QTest::newRow("model 1 TRANS ON WU")
            << 1 << TReplies{{"WMODE", "TRANS"}, {"PMODE", "WU"}} + m1 << QStringList{}
            << QStringList{"WMODE=TRANS", "RSNUM=4", "TMODE=1", "SLOT=1000", "PMODE=WU", "WTM=2000"} + tail;
        // OFF is written as RSNUM=0 although the edit still holds 4, and TMODE and SLOT are left
        // out with it.
        QTest::newRow("model 1 TRANS OFF")
            << 1 << TReplies{{"WMODE", "TRANS"}, {"PMODE", "RUN"}} + m1 << QStringList{"rbModeOff"}
            << QStringList{"WMODE=TRANS", "RSNUM=0", "PMODE=RUN"} + tail;
        // With neither ON nor OFF chosen, RSNUM is not written at all. Sending 0 would switch off
        // a mode nobody decided on, and the edit's initial 3 is not sent either.
        QTest::newRow("model 1 TRANS, master/slave never chosen")
            << 1 << common << QStringList{"rbTRANS", "rbRun"}
            << QStringList{"WMODE=TRANS", "PMODE=RUN"} + tail;
        // The same replies as in the TRANS ON WU row, but model 2 saves neither the master/slave
        // settings nor the wake time.
        QTest::newRow("model 2 WU no WTM") << 2 << TReplies{{"WMODE", "TRANS"}, {"PMODE", "WU"}} + m1
                                           << QStringList{} << QStringList{"WMODE=TRANS", "PMODE=WU"} + tail;
        QTest::newRow("model 2 LSR") << 2 << common << QStringList{"rbFP", "rbLSR"}
                                     << QStringList{"WMODE=FP", "PMODE=LSR"} + tail;
        // The PMODE reply chooses nothing without a model, so no PMODE is written.
        QTest::newRow("no model") << 0 << TReplies{{"WMODE", "FP"}, {"PMODE", "RUN"}} + common
                                  << QStringList{} << QStringList{"WMODE=FP"} + tail;
        QTest::newRow("nothing read or chosen")
            << 1 << TReplies{} << QStringList{}
            << QStringList{"UART=,,,,", "SPD=", "CH=", "PWR=", "ADDR="}; // FEC never chosen: not written
        QTest::newRow("UART value without entry")
            << 0 << TReplies{{"UART", "14400,8,2,EVEN,485"}} << QStringList{"rbFECOn"}
            << QStringList{"UART=14400,8,2,EVEN,485", "SPD=", "CH=", "FEC=ON", "PWR=", "ADDR="};
    }

    // Clicks follow the replies, so they override what was read. Both values of the second
    // argument have to give the same words and values in the same order, and the second call also
    // shows that building the list does not change the panel.
    void saveAll() {
        QFETCH(int, model);
        QFETCH(TReplies, replies);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, sets);
        MakePanel(model);
        Apply(replies);
        for (const QString& name : clicks)
            Click(name);
        QCOMPARE(SetTexts(FPanel->BuildSaveAll(model, false)), sets);
        QCOMPARE(SetTexts(FPanel->BuildSaveAll(model, true)), sets);
    }

    // Being shown is separate from being enabled: the groups visible for model 1 here are the ones
    // that start disabled in startStates.
    void modelLayout_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        const QStringList msGroups{"cxlblmasterslave", "rbModeOn",     "rbModeOff",
                                   "cxlblMasOrSlave",  "rbMaster",     "rbSlave",
                                   "cxlblNo",          "cxtxtdtRSNUM", "cxlblRepeatInternal",
                                   "cxtxtdtSLOT",      "lblSlotMs",    "cxlblWarnInternal",
                                   "cxtxtdtWTM",       "lblWtmMs"};
        QTest::newRow("model 1") << 1 << msGroups + QStringList{"cxlblnotice", "rbRun", "rbWu"}
                                 << QStringList{"rbLR", "rbLSR", "cxtxtdtKEY"};
        // Model 2 hides the master/slave and wake widgets, which matches saveAll, where it does
        // not write their values.
        QTest::newRow("model 2") << 2 << QStringList{"rbRun", "rbWu", "rbLR", "rbLSR", "rbFP", "cxtxtdtCH"}
                                 << msGroups + QStringList{"cxlblnotice", "cxtxtdtKEY"};
        QTest::newRow("no model") << 0 << msGroups << QStringList{"cxlblnotice", "rbLR", "rbLSR"};
    }

    // isVisible is true only if all parents are shown too, so unlike isVisibleTo in startStates it
    // needs a panel that is on screen.
    void modelLayout() {
        QFETCH(int, model);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        MakePanel(model);
        for (const QString& name : shown)
            QVERIFY2(W<QWidget>(name)->isVisible(), qPrintable(name + " should be shown"));
        for (const QString& name : hidden)
            QVERIFY2(!W<QWidget>(name)->isVisible(), qPrintable(name + " should be hidden"));
    }

    // Switches the captions in both directions on a living panel. SetActiveResTexts only replaces
    // the table; the captions change once TranslationChanged reads it again, so the calls have to
    // come in that order.
    void captionsFollowTheLanguage() {
        MakePanel(1);
        QHash<QString, QString> chinese;
        for (const TResString& r : ResStringTable())
            chinese.insert(r.sKey, QString::fromUtf8(r.sChinese));
        SetActiveResTexts(chinese);
        FPanel->TranslationChanged();
        QCOMPARE(W<QAbstractButton>("rbFP")->text(), QString("定点"));
        QCOMPARE(W<QLabel>("cxlblwkmode")->text(), QString("工作模式:"));
        QCOMPARE(W<QLabel>("cxlblNo")->text(), QString("重发次数:"));
        Apply(FullReadModel1);
        Shot("panel_a_model1.png");

        // An empty table stands for English: the texts built into the program are used.
        SetActiveResTexts({});
        FPanel->TranslationChanged();
        QCOMPARE(W<QAbstractButton>("rbTRANS")->text(), QString("Trans"));
        QCOMPARE(W<QLabel>("cxlblChannel")->text(), QString("Channel (0-127):"));
        // Every caption has a key: no Chinese form text survives the switch to English.
        for (QLabel* l : FPanel->findChildren<QLabel*>())
            QVERIFY2(!HasHanzi(l->text()), qPrintable(l->objectName()));
        // Buttons carry captions of their own and are not found by the QLabel search, so they need
        // a second pass. The object name in the message tells which caption was left untranslated.
        for (QAbstractButton* b : FPanel->findChildren<QAbstractButton*>())
            QVERIFY2(!HasHanzi(b->text()), qPrintable(b->objectName()));
        Shot("panel_a_model1_en.png");
    }

    // Compares nothing: it fills a model 2 panel with a mode model 1 lacks, LR, and takes a
    // picture for viewing.
    void screenshotModel2() {
        MakePanel(2);
        Apply(
            {{"WMODE", "FP"}, {"PMODE", "LR"}, {"UART", "9600,8,1,NONE,NFC"}, {"SPD", "3"}, {"FEC", "OFF"}});
        Shot("panel_a_model2.png");
    }
};

// Creates the application object that widgets need and runs the private slots. The .moc file has
// to be included because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TstPanelA)
#include "tst_panel_a.moc"
