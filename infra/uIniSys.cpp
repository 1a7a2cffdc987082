/*
 * Moves the "System" section to and from FSystemLocale and the globals iSelect and sComname; a
 * null Ini is ignored.
 */
#include "infra/uIniSys.h"

#include "infra/uGlobals.h"

namespace {
const QString Section = QStringLiteral("System");
}

void TIniSys::LoadSettings(const TIniFile* Ini) {
    if (!Ini) return;
    FSystemLocale = Ini->ReadInteger(Section, QStringLiteral("Locale"), -1);
    // The present value serves as default, so a missing key leaves the global as it is.
    iSelect = Ini->ReadInteger(Section, QStringLiteral("Select"), iSelect);
    sComname = Ini->ReadString(Section, QStringLiteral("Comname"), sComname);
}

void TIniSys::SaveSettings(TIniFile* Ini) const {
    if (!Ini) return;
    Ini->WriteInteger(Section, QStringLiteral("Locale"), FSystemLocale);
    Ini->WriteInteger(Section, QStringLiteral("Select"), iSelect);
    Ini->WriteString(Section, QStringLiteral("Comname"), sComname);
}
