/*
 * Keeps combo texts and the window's place in an ini file, opened afresh by each call. Restore and
 * Place read it; Store writes the combos together with the place last given to SetPlace. Place
 * does not fill that field, so SetPlace has to come before Store for a size to be written.
 */
#include "workbench/uSoftCfg.h"

#include "infra/uIniFile.h"

#include <QComboBox>

namespace {
const QString Section = QStringLiteral("Combos");
const QString WindowSection = QStringLiteral("Window");

// Both bounds are accepted: 200 stays 200, while 199 and 16385 become 0, which stands for no
// stored size.
int SaneSize(int AiSize) {
    return AiSize >= 200 && AiSize <= 16384 ? AiSize : 0;
}
} // namespace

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
    // A place that was never set has zero sizes, so no window entries are written for it.
    if (FPlace.iWidth > 0 && FPlace.iHeight > 0) {
        ini.WriteInteger(WindowSection, QStringLiteral("Width"), FPlace.iWidth);
        ini.WriteInteger(WindowSection, QStringLiteral("Height"), FPlace.iHeight);
        ini.WriteBool(WindowSection, QStringLiteral("Maximized"), FPlace.bMaximized);
    }
    if (FPlace.iDevPaneWidth > 0)
        ini.WriteInteger(WindowSection, QStringLiteral("DevicePaneWidth"), FPlace.iDevPaneWidth);
    return ini.UpdateFile();
}

TWindowPlace TSoftCfg::Place() const {
    const TIniFile ini(FsFileName);
    TWindowPlace place;
    place.iWidth = SaneSize(ini.ReadInteger(WindowSection, QStringLiteral("Width"), 0));
    place.iHeight = SaneSize(ini.ReadInteger(WindowSection, QStringLiteral("Height"), 0));
    // Width and height count only as a pair: 800 by 100 becomes 0 by 0.
    if (!place.iWidth || !place.iHeight) place.iWidth = place.iHeight = 0;
    place.bMaximized = ini.ReadBool(WindowSection, QStringLiteral("Maximized"), false);
    place.iDevPaneWidth = SaneSize(ini.ReadInteger(WindowSection, QStringLiteral("DevicePaneWidth"), 0));
    return place;
}

QString StoredComboText(const QComboBox* ACombo) {
    const QVariant name = ACombo->currentData();
    return name.typeId() == QMetaType::QString ? name.toString() : ACombo->currentText();
}

void SetComboText(QComboBox* ACombo, const QString& AsText) {
    int index = ACombo->findText(AsText, Qt::MatchExactly);
    // Shown text is tried first, then the stored name: "_8" matches no shown text but finds the
    // entry shown as "8". Without a match, a combo that is not editable keeps its selection.
    if (index < 0 && !AsText.isEmpty()) index = ACombo->findData(AsText, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0)
        ACombo->setCurrentIndex(index);
    else if (ACombo->isEditable())
        ACombo->setEditText(AsText);
}
