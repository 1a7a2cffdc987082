#include "workbench/uPanelCommon.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "workbench/uPanelKeys.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

// An entry added to show a read value that is none of the combo's own entries.
constexpr int ShownValueRole = Qt::UserRole + 1;

void DropShownValues(QComboBox* ACombo) {
    for (int i = ACombo->count() - 1; i >= 0; --i)
        if (ACombo->itemData(i, ShownValueRole).toBool()) ACombo->removeItem(i);
}

// Selects the entry that is AsField (letter case aside), else shows AsField as an extra entry. An entry that
// merely holds the field is not it: "FC" is no "NFC", "200" no "1200"; taking it would show, and write back
// at the next save, a value the module does not have.
void SelectOrShow(QComboBox* ACombo, const QString& AsField) {
    DropShownValues(ACombo);
    for (int i = 0; i < ACombo->count(); ++i) {
        if (ACombo->itemText(i).compare(AsField, Qt::CaseInsensitive) == 0) {
            ACombo->setCurrentIndex(i);
            return;
        }
    }
    ACombo->addItem(AsField);
    ACombo->setItemData(ACombo->count() - 1, true, ShownValueRole);
    ACombo->setCurrentIndex(ACombo->count() - 1);
}

} // namespace

void PrepareChoiceCombo(QComboBox* ACombo) {
    ACombo->setCurrentIndex(-1);
    QObject::connect(ACombo, &QComboBox::activated, ACombo, [ACombo](int AiIndex) {
        if (!ACombo->itemData(AiIndex, ShownValueRole).toBool()) DropShownValues(ACombo);
        MarkParamsUnsaved();
    });
}

void ClearChoiceCombo(QComboBox* ACombo) {
    DropShownValues(ACombo);
    ACombo->setCurrentIndex(-1);
}

void MarkUnsavedOnEdit(QLineEdit* AEdit) {
    QObject::connect(AEdit, &QLineEdit::textEdited, AEdit, [] { MarkParamsUnsaved(); });
}

void ApplyUartReply(const TUartCombos& ACombos, const QString& AsText) {
    const QStringList f = SplitText(AsText, QLatin1Char(','));
    if (f.size() != 5) return;
    SelectOrShow(ACombos.pBaud, f[0]);
    SelectOrShow(ACombos.pData, f[1]);
    SelectOrShow(ACombos.pStop, f[2]);
    SelectOrShow(ACombos.pParity, f[3]);
    SelectOrShow(ACombos.pFlow, f[4]);
}

QString UartSetText(const TUartCombos& ACombos) {
    return QStringList{ACombos.pBaud->currentText(), ACombos.pData->currentText(),
                       ACombos.pStop->currentText(), ACombos.pParity->currentText(),
                       ACombos.pFlow->currentText()}
        .join(QLatin1Char(','));
}

void ApplySpeedClassReply(QComboBox* ACombo, const QString& AsText) {
    bool ok = false;
    const int n = AsText.trimmed().toInt(&ok);
    if (!ok) return;
    // A class outside the entries leaves the combo without a choice rather than showing an old one.
    ACombo->setCurrentIndex(n >= 1 && n <= ACombo->count() ? n - 1 : -1);
}

bool FilterNumberKeyPress(const QKeyEvent& AEvent) {
    return NumberEditKey(AEvent) == TKeyVerdict::kvDrop;
}

void CheckChannelAfterKeyRelease(QLineEdit* AEdit) {
    if (ChTextRejected(AEdit->text())) AEdit->clear();
}

void RestrictInput(QLineEdit* AEdit, const QString& APattern) {
    if (const QValidator* old = AEdit->validator()) delete old;
    AEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(APattern), AEdit));
}

void MarkParamsUnsaved() {
    iParamChanged = 1;
}

void MarkParamsSaved() {
    iParamChanged = 0;
}
