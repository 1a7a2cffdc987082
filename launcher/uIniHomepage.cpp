/*
 * Carries the launcher's two process-wide choices between their variables and the ini file; the
 * defaults for missing entries equal the variables' initial values, and a null file changes
 * nothing.
 */
#include "launcher/uIniHomepage.h"

int iHomeSelect = 0;
bool bAutoSelect = false;
TIniHomepage gIniHomepage;

namespace {
const QString Section = QStringLiteral("System");
}

void TIniHomepage::LoadSettings(const TIniFile* Ini) {
    if (!Ini) return;
    iHomeSelect = Ini->ReadInteger(Section, QStringLiteral("Select"), 0);
    bAutoSelect = Ini->ReadBool(Section, QStringLiteral("AutoSelect"), false);
}

void TIniHomepage::SaveSettings(TIniFile* Ini) const {
    if (!Ini) return;
    Ini->WriteInteger(Section, QStringLiteral("Select"), iHomeSelect);
    Ini->WriteBool(Section, QStringLiteral("AutoSelect"), bAutoSelect);
}
