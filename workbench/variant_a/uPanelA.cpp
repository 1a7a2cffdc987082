/*
 * Fills a fixed set of controls from read replies, one command word at a time, and gathers them
 * again into the set orders of a save-all. A user's click on a radio button runs the enabling
 * rules and marks the parameters unsaved; a reply goes through ChooseFromReply, which runs the
 * same rules without that mark. The rules form a chain: the work mode decides whether master/slave
 * can be chosen, and that choice decides whether its details can be edited. Keys pass through
 * eventFilter first, which judges a character on press and, for some edits, the resulting text on
 * release.
 */
#include "workbench/variant_a/uPanelA.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "workbench/uPanelCommon.h"
#include "workbench/uPanelKeys.h"

#include "ui_uPanelA.h"

#include <QButtonGroup>
#include <QKeyEvent>

TPanelA::TPanelA(QWidget* AParent) : QWidget(AParent), FUi(std::make_unique<Ui::TPanelA>()) {
    FUi->setupUi(this);
    auto& ui = *FUi;

    // The panel owns the groups as their QObject parent. The handler hangs on clicked, which Qt
    // emits for a click but not for setChecked, so a choice filled in from a reply does not count
    // as an unsaved change.
    const auto makeGroup = [this](std::initializer_list<QAbstractButton*> AButtons) {
        auto* group = new QButtonGroup(this);
        for (QAbstractButton* b : AButtons) {
            group->addButton(b);
            connect(b, &QAbstractButton::clicked, this, [this, b] {
                RadioChosen(b);
                MarkParamsUnsaved();
            });
        }
        return group;
    };
    FGroupWorkMode = makeGroup({ui.rbFP, ui.rbTRANS});
    FGroupMasterSlave = makeGroup({ui.rbModeOn, ui.rbModeOff});
    FGroupMachine = makeGroup({ui.rbMaster, ui.rbSlave});
    FGroupPowerMode = makeGroup({ui.rbRun, ui.rbWu, ui.rbLR, ui.rbLSR});
    FGroupFec = makeGroup({ui.rbFECOn, ui.rbFECOff});

    for (QComboBox* combo : ChoiceCombos())
        PrepareChoiceCombo(combo);

    // The key edit is neither read nor written, so its text is no unsaved parameter.
    for (QLineEdit* edit : NumberEdits()) {
        edit->installEventFilter(this);
        RestrictInput(edit, QLatin1String(NumberEditPattern));
        MarkUnsavedOnEdit(edit);
    }
    ui.cxtxtdtKEY->installEventFilter(this);
    // The edit starts in its text form, matching up to 16 letters, digits or dots; HexToggled
    // switches the pattern later.
    RestrictKeyInput(false);
    connect(ui.cxchckbxDataEWord, &QCheckBox::clicked, this, &TPanelA::HexToggled);

    // Start states: the dependent choices wait for TRANS, ON and WU.
    ApplyEnablingRules();
    // Both low-power choices stay hidden until ApplyModelLayout is called with model 2.
    ui.rbLR->hide();
    ui.rbLSR->hide();
    ui.cxlblnotice->hide();
    // Variant A neither reads nor writes the data encryption word.
    ui.cxlblDataEWord->hide();
    ui.wdgDataEWord->hide();
}

// Defined here because Ui::TPanelA is only forward-declared in the header, and unique_ptr needs
// the complete type to delete it.
TPanelA::~TPanelA() = default;

// Switches visibility and nothing else: a hidden control keeps its value and its enabled state,
// and BuildSaveAll still collects it. Model 2 gains LR and LSR and loses the master/slave, repeat
// and wake-up interval controls; the notice belongs to model 1.
void TPanelA::ApplyModelLayout(int AiModel) {
    auto& ui = *FUi;
    const bool model2 = AiModel == 2;
    ui.rbLR->setVisible(model2);
    ui.rbLSR->setVisible(model2);
    ui.cxlblnotice->setVisible(AiModel == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui.cxlblmasterslave, ui.wdgMasterSlaveMode, ui.cxlblMasOrSlave, ui.wdgMachine, ui.cxlblNo,
             ui.cxtxtdtRSNUM, ui.cxlblRepeatInternal, ui.cxtxtdtSLOT, ui.lblSlotMs, ui.cxlblWarnInternal,
             ui.cxtxtdtWTM, ui.lblWtmMs})
        w->setVisible(!model2);
}

// Empties what replies fill in, so that no value of an earlier read remains. The key edit is left
// alone, since NumberEdits does not list it.
void TPanelA::ClearValues() {
    auto& ui = *FUi;
    for (QLabel* label : {ui.cxlblVerValue, ui.cxLabelIDValue})
        label->clear();
    ClearChoices(FGroupWorkMode, {ui.rbFP, ui.rbTRANS});
    ClearChoices(FGroupMasterSlave, {ui.rbModeOn, ui.rbModeOff});
    ClearChoices(FGroupMachine, {ui.rbMaster, ui.rbSlave});
    ClearChoices(FGroupPowerMode, {ui.rbRun, ui.rbWu, ui.rbLR, ui.rbLSR});
    ClearChoices(FGroupFec, {ui.rbFECOn, ui.rbFECOff});
    for (QLineEdit* edit : NumberEdits())
        edit->clear();
    for (QComboBox* combo : ChoiceCombos())
        ClearChoiceCombo(combo);
    // ClearChoices runs no rules itself, so they are applied here. With TRANS, ON and WU
    // unchecked, the fields depending on them end up disabled.
    ApplyEnablingRules();
    // Comes last, so that emptying the fields cannot leave the panel marked as changed.
    MarkParamsSaved();
}

// Touches the controls of the one command word given; a word that leads to no case changes
// nothing. Radio choices are mostly found by searching the reply for a word, so extra characters
// around "FP" do no harm, while the RSNUM reply must be exactly "0" to mean off.
void TPanelA::ApplyReply(const QString& AsCmdWord, const QString& AsText) {
    auto& ui = *FUi;
    const QString& t = AsText;
    const auto has = [&t](const char* s) { return t.contains(QLatin1String(s)); };
    switch (static_cast<TCmd>(CmdFromName(AsCmdWord))) {
    case TCmd::VER:
        ui.cxlblVerValue->setText(t);
        break;
    case TCmd::NID:
        ui.cxLabelIDValue->setText(t);
        break;
    case TCmd::WMODE:
        ClearChoices(FGroupWorkMode, {ui.rbFP, ui.rbTRANS});
        if (has("FP"))
            ChooseFromReply(ui.rbFP);
        else if (has("TRANS"))
            ChooseFromReply(ui.rbTRANS);
        break;
    // One reply sets two controls. "0" chooses OFF and leaves the count edit as it was; "3"
    // chooses ON and puts 3 in the edit. The order of the RSNUM and WMODE replies does not matter
    // for enabling, because ApplyWorkModeRule runs the master/slave rule again.
    case TCmd::RSNUM:
        ClearChoices(FGroupMasterSlave, {ui.rbModeOn, ui.rbModeOff});
        if (t == QLatin1String("0")) {
            ChooseFromReply(ui.rbModeOff);
        } else {
            ChooseFromReply(ui.rbModeOn);
            ui.cxtxtdtRSNUM->setText(t);
        }
        break;
    case TCmd::TMODE:
        ClearChoices(FGroupMachine, {ui.rbMaster, ui.rbSlave});
        // A "0" in the reply means slave and anything else master, matching the "0" and "1" that
        // BuildSaveAll writes.
        ChooseFromReply(has("0") ? ui.rbSlave : ui.rbMaster);
        break;
    case TCmd::SLOT:
        ui.cxtxtdtSLOT->setText(t);
        break;
    case TCmd::PMODE: {
        // Only RUN and WU are cleared: a low-power choice of model 2 stays until another is chosen.
        ClearChoices(FGroupPowerMode, {ui.rbRun, ui.rbWu});
        // LR and LSR are recognised for model 2 alone. Testing LR first is harmless, because "LSR"
        // does not contain "LR". Choosing RUN or WU also unchecks an earlier LR or LSR, as the
        // group is exclusive again by then.
        const int model = iSelect;
        if (model == 1) {
            if (has("RUN"))
                ChooseFromReply(ui.rbRun);
            else if (has("WU"))
                ChooseFromReply(ui.rbWu);
        } else if (model == 2) {
            if (has("RUN"))
                ChooseFromReply(ui.rbRun);
            else if (has("WU"))
                ChooseFromReply(ui.rbWu);
            else if (has("LR"))
                ChooseFromReply(ui.rbLR);
            else if (has("LSR"))
                ChooseFromReply(ui.rbLSR);
        }
        break;
    }
    case TCmd::WTM:
        ui.cxtxtdtWTM->setText(t);
        break;
    case TCmd::UART:
        ApplyUartReply(UartCombos(), t);
        break;
    case TCmd::SPD:
        ApplySpeedClassReply(ui.cbbSPD, t);
        break;
    case TCmd::CH:
        ui.cxtxtdtCH->setText(t);
        break;
    case TCmd::ADDR:
        ui.cxtxtdtADDR->setText(t);
        break;
    case TCmd::FEC:
        ClearChoices(FGroupFec, {ui.rbFECOn, ui.rbFECOff});
        if (has("ON"))
            ChooseFromReply(ui.rbFECOn);
        else if (has("OFF"))
            ChooseFromReply(ui.rbFECOff);
        break;
    case TCmd::PWR:
        ui.cxtxtdtPWR->setText(t);
        break;
    case TCmd::KEY:
    default:
        break;
    }
}

// Copies the controls into a map keyed by command word, lets BuildSaveAllA turn it into the list
// of orders for the model, then strips the choices nobody made. Number edits go in as they stand,
// without a check here.
TSetList TPanelA::BuildSaveAll(int AiModel, bool AbFromAction) {
    Q_UNUSED(AbFromAction); // variant A writes the same order from the button and the bar action
    const auto& ui = *FUi;
    TSaveAllAState state;
    auto& v = state.Values;
    if (ui.rbFP->isChecked())
        v["WMODE"] = QStringLiteral("FP");
    else if (ui.rbTRANS->isChecked())
        v["WMODE"] = QStringLiteral("TRANS");
    v["RSNUM"] = ui.cxtxtdtRSNUM->text();
    if (ui.rbMaster->isChecked())
        v["TMODE"] = QStringLiteral("1");
    else if (ui.rbSlave->isChecked())
        v["TMODE"] = QStringLiteral("0");
    v["SLOT"] = ui.cxtxtdtSLOT->text();
    state.sPowerMode = ChosenPowerMode();
    v["PMODE"] = state.sPowerMode;
    v["WTM"] = ui.cxtxtdtWTM->text();
    v["UART"] = UartSetText(UartCombos());
    v["SPD"] = ui.cbbSPD->currentText();
    v["CH"] = ui.cxtxtdtCH->text();
    v["ADDR"] = ui.cxtxtdtADDR->text();
    if (ui.rbFECOn->isChecked())
        v["FEC"] = QStringLiteral("ON");
    else if (ui.rbFECOff->isChecked())
        v["FEC"] = QStringLiteral("OFF");
    v["PWR"] = ui.cxtxtdtPWR->text();
    // isEnabledTo(this) ignores whether the panel itself is disabled, so the answer reflects the
    // work mode rule even while the whole panel is locked. The label serves as the sign, as
    // ApplyWorkModeRule enables it together with ON and OFF.
    state.bMasterSlaveEnabled = ui.cxlblmasterslave->isEnabledTo(this);
    state.bMasterSlaveOn = ui.rbModeOn->isChecked();

    // A choice that was never made is not written: a module keeps its value rather than receiving an
    // empty parameter.
    const bool masterSlaveChosen = ui.rbModeOn->isChecked() || ui.rbModeOff->isChecked();
    TSetList sets = BuildSaveAllA(AiModel, state);
    // An unmade choice shows up in two ways: WMODE, TMODE and FEC are missing from the map, while
    // PMODE is present but empty, hence both tests. RSNUM always has an entry, so it is judged by
    // the ON and OFF buttons instead.
    sets.removeIf([&](const QPair<QString, QString>& ASet) {
        const QString& word = ASet.first;
        if (word == QLatin1String("RSNUM")) return !masterSlaveChosen;
        if (word == QLatin1String("WMODE") || word == QLatin1String("TMODE") ||
            word == QLatin1String("PMODE") || word == QLatin1String("FEC"))
            return !v.contains(word) || v.value(word).isEmpty();
        return false;
    });
    return sets;
}

// Looks up the texts anew on every call, so it has to run again after a language change. A label
// missing from this table keeps the text from the form.
void TPanelA::TranslationChanged() {
    auto& ui = *FUi;
    ui.cxGroupBoxBaseParams->setTitle(GetResText("resCptcxgroupBase"));
    const std::initializer_list<std::pair<QLabel*, const char*>> labels = {
        {ui.cxlblVer, "resCptcxlblVer"},
        {ui.cxlblID, "resCptcxlblID"},
        {ui.cxlblnotice, "resCptLblNotice"},
        {ui.cxlblwkmode, "resCptcxtxtWMODE"},
        {ui.cxlblmasterslave, "resCptcxtxtMSMODE"},
        {ui.cxlblMasOrSlave, "resCptcxtxtMSMachine"},
        {ui.cxlblNo, "resCptcxtxtRepeatNo"},
        {ui.cxlblRepeatInternal, "resCptcxtxtRepeatInterval"},
        {ui.cxlblPowerMode, "resCptcxtxtPowermode"},
        {ui.cxlblWarnInternal, "resCptcxtxtWakeupinterval"},
        {ui.cxlblBaud, "resCptcxtxtBaud"},
        {ui.cxlblPortParam, "resCptcxtxtPDS"},
        {ui.cxlblFlowControl, "resCptcxtxtFlow"},
        {ui.cxlblspeedclass, "resCptcxtxtSpeedClass"},
        {ui.cxlblChannel, "resCptcxtxtChannel"},
        {ui.cxlblAddr, "resCptcxtxtDestination"},
        {ui.cxlblTransmitPower, "resCptcxtxtPwr"},
        {ui.cxlblFEC, "resCptcxtxtFec"},
        {ui.cxlblDataEWord, "resCptcxtxtDEW"},
    };
    for (const auto& [label, key] : labels)
        label->setText(GetResText(QLatin1String(key)));
    ui.rbFP->setText(GetResText("resCptcxcheckFP"));
    ui.rbTRANS->setText(GetResText("resCptcxcheckTrans"));
    ui.rbMaster->setText(GetResText("resCptcxcheckMaster"));
    ui.rbSlave->setText(GetResText("resCptcxcheckSlave"));
}

// Returning true swallows the event before the edit sees it. A press is judged before the text
// changes, a release afterwards, which is why checks on the whole text wait for the release. Key
// releases in the key edit pass through unchecked.
bool TPanelA::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::KeyRelease)
        return QWidget::eventFilter(AWatched, AEvent);
    auto* key = static_cast<QKeyEvent*>(AEvent);
    if (AWatched == FUi->cxtxtdtKEY) return AEvent->type() == QEvent::KeyPress && KeyEditKeyPress(key);
    if (AEvent->type() == QEvent::KeyPress) return FilterNumberKeyPress(*key);
    NumberEditKeyRelease(AWatched);
    return false;
}

bool TPanelA::KeyEditKeyPress(QKeyEvent* AEvent) {
    const QLineEdit* edit = FUi->cxtxtdtKEY;
    // With 16 characters in the edit and 3 of them selected, 13 count as kept, so the next
    // character still fits below the limit of 16. Counting the full text would block typing over a
    // selection.
    const qsizetype kept =
        edit->text().size() - edit->selectedText().size(); // a typed key replaces the selection
    return KeyEditKey(*AEvent, FUi->cxchckbxDataEWord->isChecked(), kept) == TKeyVerdict::kvDrop;
}

void TPanelA::NumberEditKeyRelease(QObject* AEdit) {
    auto& ui = *FUi;
    if (AEdit == ui.cxtxtdtRSNUM) {
        if (RsnumTextRejected(ui.cxtxtdtRSNUM->text())) ui.cxtxtdtRSNUM->clear();
    } else if (AEdit == ui.cxtxtdtCH) {
        CheckChannelAfterKeyRelease(ui.cxtxtdtCH);
    }
}

// The key edit takes hex digits (up to 32) or letters and digits (up to 16), "." in both, as its keys do.
void TPanelA::RestrictKeyInput(bool AbHex) {
    RestrictInput(FUi->cxtxtdtKEY, AbHex ? QStringLiteral("[0-9A-Fa-f.]{0,%1}").arg(KeyEditHexLimit)
                                         : QStringLiteral("[0-9A-Za-z.]{0,%1}").arg(KeyEditTextLimit));
}

// Converts the text already present along with the pattern, so that the edit goes on showing the
// same key in the other form. Spaces are removed before converting back, so "41 42" is read as
// "4142".
void TPanelA::HexToggled(bool AbChecked) {
    QLineEdit* edit = FUi->cxtxtdtKEY;
    RestrictKeyInput(AbChecked);
    if (AbChecked)
        edit->setText(TextToHexStr(edit->text()));
    else
        edit->setText(HexStrToText(QString(edit->text()).remove(QLatin1Char(' '))));
}

// Master, slave and FEC buttons drive no rule. Neither do LR and LSR, which are shown for model 2,
// where the wake-up interval fields are hidden anyway.
void TPanelA::RadioChosen(QAbstractButton* AButton) {
    auto& ui = *FUi;
    if (AButton == ui.rbFP || AButton == ui.rbTRANS) {
        ApplyWorkModeRule();
    } else if (AButton == ui.rbModeOn || AButton == ui.rbModeOff) {
        ApplyMasterSlaveRule();
    } else if (AButton == ui.rbRun || AButton == ui.rbWu) {
        ApplyWakeRule();
    }
}

// setChecked emits no clicked signal, so the rules have to be called by hand; the unsaved mark is
// left out on purpose of the reply path.
void TPanelA::ChooseFromReply(QAbstractButton* AButton) {
    AButton->setChecked(true);
    RadioChosen(AButton);
}

// Every rule at once, for the states no click leads to: the start, and a panel cleared for a read.
void TPanelA::ApplyEnablingRules() {
    ApplyWorkModeRule();
    ApplyWakeRule();
}

// Leaves the enabling rules untouched: the caller must apply them or choose a button next.
void TPanelA::ClearChoices(QButtonGroup* AGroup, std::initializer_list<QAbstractButton*> AButtons) {
    // An exclusive group refuses to uncheck its checked member; lift that while clearing.
    AGroup->setExclusive(false);
    for (QAbstractButton* b : AButtons)
        b->setChecked(false);
    AGroup->setExclusive(true);
}

void TPanelA::ApplyWorkModeRule() {
    auto& ui = *FUi;
    const bool trans = ui.rbTRANS->isChecked();
    ui.cxlblmasterslave->setEnabled(trans);
    ui.rbModeOn->setEnabled(trans);
    ui.rbModeOff->setEnabled(trans);
    // ON and OFF must get their new enabled state first, because the master/slave rule reads it.
    ApplyMasterSlaveRule();
}

void TPanelA::ApplyMasterSlaveRule() {
    auto& ui = *FUi;
    // ON counts only while it can be chosen. After a switch from TRANS to FP it may still be
    // checked, yet the details below are disabled; back in TRANS they return with the choice
    // intact.
    const bool on = ui.rbModeOn->isChecked() && ui.rbModeOn->isEnabledTo(this);
    for (QWidget* w : std::initializer_list<QWidget*>{ui.cxlblMasOrSlave, ui.rbMaster, ui.rbSlave, ui.cxlblNo,
                                                      ui.cxtxtdtRSNUM, ui.cxlblRepeatInternal, ui.cxtxtdtSLOT,
                                                      ui.lblSlotMs})
        w->setEnabled(on);
}

void TPanelA::ApplyWakeRule() {
    auto& ui = *FUi;
    const bool wu = ui.rbWu->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ui.cxlblWarnInternal, ui.cxtxtdtWTM, ui.lblWtmMs})
        w->setEnabled(wu);
}

// The constructor and ClearValues both walk this list. An edit added here gets the key filter, the
// number pattern, the unsaved mark and the clearing in one go.
QList<QLineEdit*> TPanelA::NumberEdits() const {
    const auto& ui = *FUi;
    return {ui.cxtxtdtRSNUM, ui.cxtxtdtSLOT, ui.cxtxtdtWTM, ui.cxtxtdtCH, ui.cxtxtdtADDR, ui.cxtxtdtPWR};
}

QList<QComboBox*> TPanelA::ChoiceCombos() const {
    const auto& ui = *FUi;
    return {ui.cbbBaud, ui.cbbParity, ui.cbbData, ui.cbbStop, ui.cbbFlowControl, ui.cbbSPD};
}

// The members are filled by position: baud, data, stop, parity, flow control. ChoiceCombos uses
// another order, so the two lists cannot be swapped.
TUartCombos TPanelA::UartCombos() const {
    const auto& ui = *FUi;
    return {ui.cbbBaud, ui.cbbData, ui.cbbStop, ui.cbbParity, ui.cbbFlowControl};
}

// Returns an empty string when nothing is checked, which makes BuildSaveAll drop the PMODE order.
QString TPanelA::ChosenPowerMode() const {
    const auto& ui = *FUi;
    if (ui.rbRun->isChecked()) return QStringLiteral("RUN");
    if (ui.rbWu->isChecked()) return QStringLiteral("WU");
    if (ui.rbLR->isChecked()) return QStringLiteral("LR");
    if (ui.rbLSR->isChecked()) return QStringLiteral("LSR");
    return QString();
}
