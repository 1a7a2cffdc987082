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
        if (combo) ini.WriteString(Section, combo->objectName(), combo->currentText());
    return ini.UpdateFile();
}

void SetComboText(QComboBox* ACombo, const QString& AsText) {
    const int index = ACombo->findText(AsText, Qt::MatchExactly);
    if (index >= 0)
        ACombo->setCurrentIndex(index);
    else if (ACombo->isEditable())
        ACombo->setEditText(AsText);
}
