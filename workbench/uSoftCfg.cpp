#include "workbench/uSoftCfg.h"

#include "infra/uIniFile.h"

#include <QComboBox>

namespace {
const QString Section = QStringLiteral("Combos");
}

TSoftCfg::TSoftCfg(QList<QComboBox*> ACombos, QString AsFileName)
    : FCombos(std::move(ACombos)), FsFileName(std::move(AsFileName)) {}

void TSoftCfg::Restore() const {
    const TIniFile ini(FsFileName);
    for (QComboBox* combo : FCombos)
        if (combo && ini.ValueExists(Section, combo->objectName()))
            SetComboText(combo, ini.ReadString(Section, combo->objectName(), QString()));
}

bool TSoftCfg::Store() const {
    TIniFile ini(FsFileName);
    for (QComboBox* combo : FCombos)
        if (combo) ini.WriteString(Section, combo->objectName(), StoredComboText(combo));
    return ini.UpdateFile();
}

QString StoredComboText(const QComboBox* ACombo) {
    const QVariant name = ACombo->currentData();
    return name.typeId() == QMetaType::QString ? name.toString() : ACombo->currentText();
}

void SetComboText(QComboBox* ACombo, const QString& AsText) {
    int index = ACombo->findText(AsText, Qt::MatchExactly);
    if (index < 0 && !AsText.isEmpty()) index = ACombo->findData(AsText, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0)
        ACombo->setCurrentIndex(index);
    else if (ACombo->isEditable())
        ACombo->setEditText(AsText);
}
