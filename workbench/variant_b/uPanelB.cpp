/*
 * Shows the variant B parameters, fills them from read replies and turns them back into the orders
 * of a save-all. ApplyReply picks the control by command word, and BuildSaveAll gathers the same
 * controls under the same words, so the two must stay in step. No control here enables or disables
 * another; the model merely decides whether the wake-up data is visible. Key events of the two ID
 * edits and the channel edit pass through eventFilter, which drops unwanted characters on press
 * and clears rejected texts on release.
 */
#include "workbench/variant_b/uPanelB.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "workbench/uPanelCommon.h"
#include "workbench/uPanelKeys.h"

#include "ui_uPanelB.h"

#include <QKeyEvent>

TPanelB::TPanelB(QWidget* AParent) : QWidget(AParent), FUi(std::make_unique<Ui::TPanelB>()) {
    FUi->setupUi(this);
    auto& ui = *FUi;

    for (QComboBox* combo : ChoiceCombos())
        PrepareChoiceCombo(combo);
    ui.cbbMCUtype->setCurrentIndex(0); // "ascii"
    // activated fires for a user's choice and not for setCurrentIndex, so replies and clearing
    // leave the unsaved mark alone.
    connect(ui.cbbMCUtype, &QComboBox::activated, this, [] { MarkParamsUnsaved(); });
    for (QLineEdit* edit : ValueEdits())
        MarkUnsavedOnEdit(edit);

    // The wake-up data edit is left out: it takes free text, with neither a key filter nor a
    // pattern.
    for (QLineEdit* edit : {ui.cxtxtdtAID, ui.cxtxtdtID, ui.cxtxtdtCH})
        edit->installEventFilter(this);
    RestrictInput(ui.cxtxtdtAID, QLatin1String(HexIdEditPattern));
    RestrictInput(ui.cxtxtdtID, QLatin1String(HexIdEditPattern));
    RestrictInput(ui.cxtxtdtCH, QLatin1String(NumberEditPattern));
}

// Defined here, where Ui::TPanelB is complete, as unique_ptr needs that to delete it.
TPanelB::~TPanelB() = default;

void TPanelB::ApplyModelLayout(int AiModel) {
    // Only RN52-B lacks the wake-up data.
    const bool wakeUp = AiModel != 4;
    FUi->cxlblMCU->setVisible(wakeUp);
    FUi->wdgMCU->setVisible(wakeUp);
}

void TPanelB::ClearValues() {
    FUi->cxlblVerValue->clear();
    for (QLineEdit* edit : ValueEdits())
        edit->clear();
    for (QComboBox* combo : ChoiceCombos())
        ClearChoiceCombo(combo);
    // The kind is not part of ChoiceCombos, so it is reset separately and returns to its first
    // entry.
    FUi->cbbMCUtype->setCurrentIndex(0); // "ascii", as at the start
    MarkParamsSaved();
}

// A command word that matches none of the branches is ignored.
void TPanelB::ApplyReply(const QString& AsCmdWord, const QString& AsText) {
    auto& ui = *FUi;
    const auto is = [&AsCmdWord](const char* AsWord) { return AsCmdWord == QLatin1String(AsWord); };
    if (is("VER")) {
        ui.cxlblVerValue->setText(AsText);
    } else if (is("AID") || is("NID") || is("CH")) {
        QLineEdit* edit = is("AID") ? ui.cxtxtdtAID : is("NID") ? ui.cxtxtdtID : ui.cxtxtdtCH;
        edit->setText(AsText);
    } else if (is("UART")) {
        ApplyUartReply(UartCombos(), AsText);
    } else if (is("SPD")) {
        ApplySpeedClassReply(ui.cbbSPD, AsText);
    } else if (is("MCU")) {
        ApplyWakeUpData(AsText);
    }
}

// Expects text and kind separated by one comma: "abc,ascii" puts abc in the edit and selects
// ascii. A reply that does not split into two parts changes nothing; one with an unknown kind
// still updates the text.
void TPanelB::ApplyWakeUpData(const QString& AsText) {
    const QStringList f = SplitText(AsText, QLatin1Char(','));
    if (f.size() != 2) return;
    auto& ui = *FUi;
    ui.cxtxtdtMCU->setText(f[0]);
    // The kind is matched exactly: "HEX" is no kind this panel knows, so the choice stays.
    const int kind = ui.cbbMCUtype->findText(f[1], Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (kind >= 0) ui.cbbMCUtype->setCurrentIndex(kind);
}

// The button and the bar action send different orders, chosen by AbFromAction. The MCU value is
// joined with a comma, the form ApplyWakeUpData takes apart.
TSetList TPanelB::BuildSaveAll(int AiModel, bool AbFromAction) {
    const auto& ui = *FUi;
    QMap<QString, QString> v;
    v["UART"] = UartSetText(UartCombos());
    v["AID"] = ui.cxtxtdtAID->text();
    v["NID"] = ui.cxtxtdtID->text();
    v["SPD"] = ui.cbbSPD->currentText();
    v["CH"] = ui.cxtxtdtCH->text();
    v["MCU"] = ui.cxtxtdtMCU->text() + QLatin1Char(',') + ui.cbbMCUtype->currentText();
    return BuildSaveAllB(AiModel, AbFromAction ? TSaveAllBOrder::sbAction : TSaveAllBOrder::sbButton, v);
}

void TPanelB::TranslationChanged() {
    auto& ui = *FUi;
    ui.cxGroupBoxBaseParams->setTitle(GetResText("resCptcxgroupBase"));
    const std::initializer_list<std::pair<QLabel*, const char*>> labels = {
        {ui.cxlblVer, "resCptcxlblVer"},          {ui.cxlblID, "resCptcxlblID"},
        {ui.cxlblBaud, "resCptcxtxtBaud"},        {ui.cxlblPortParam, "resCptcxtxtPDS"},
        {ui.cxlblFlowControl, "resCptcxtxtFlow"}, {ui.cxlblspeedclass, "resCptcxtxtSpeedClass"},
        {ui.cxlblChannel, "resCptcxtxtChannel"},  {ui.cxlblAID, "resCptAppID"},
        {ui.cxlblMCU, "resCptWakeUpData"},
    };
    for (const auto& [label, key] : labels)
        label->setText(GetResText(QLatin1String(key)));
}

bool TPanelB::eventFilter(QObject* AWatched, QEvent* AEvent) {
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QWidget::eventFilter(AWatched, AEvent);
    auto& ui = *FUi;
    // The cast holds because the constructor installs this filter on line edits alone; watching
    // another kind of widget would break it.
    auto* edit = static_cast<QLineEdit*>(AWatched);
    if (edit == ui.cxtxtdtCH) {
        if (type == QEvent::KeyPress) return FilterNumberKeyPress(*static_cast<QKeyEvent*>(AEvent));
        CheckChannelAfterKeyRelease(edit);
        return false;
    }
    // What remains are the application ID and node ID edits, which share the same hex rules.
    if (type == QEvent::KeyPress)
        return HexIdEditKey(*static_cast<QKeyEvent*>(AEvent)) == TKeyVerdict::kvDrop;
    if (HexIdTextRejected(edit->text())) edit->clear();
    return false;
}

// Edits listed here are marked unsaved on editing and emptied by ClearValues; the key filter is
// installed separately.
QList<QLineEdit*> TPanelB::ValueEdits() const {
    const auto& ui = *FUi;
    return {ui.cxtxtdtAID, ui.cxtxtdtID, ui.cxtxtdtCH, ui.cxtxtdtMCU};
}

QList<QComboBox*> TPanelB::ChoiceCombos() const {
    const auto& ui = *FUi;
    return {ui.cbbBaud, ui.cbbParity, ui.cbbData, ui.cbbStop, ui.cbbFlowControl, ui.cbbSPD};
}

// Filled by position, with data and stop before parity, unlike ChoiceCombos.
TUartCombos TPanelB::UartCombos() const {
    const auto& ui = *FUi;
    return {ui.cbbBaud, ui.cbbData, ui.cbbStop, ui.cbbParity, ui.cbbFlowControl};
}
