/*
 * Moves the search word, port and device limit between the "Search" section and TIniSearch; a null
 * Ini is ignored.
 */
#include "infra/uIniSearch.h"

namespace {
const QString Section = QStringLiteral("Search");
}

void TIniSearch::LoadSettings(const TIniFile* Ini) {
    if (!Ini) return;
    FSearchWord = Ini->ReadString(Section, QStringLiteral("Word"), DefaultSearchWord);
    FSearchPort = Ini->ReadInteger(Section, QStringLiteral("Port"), DefaultSearchPort);
    const int max = Ini->ReadInteger(Section, QStringLiteral("MaxDevices"), DefaultMaxDevices);
    // A value out of range gives the default, not the nearest bound: 0 and 70000 both become 4096.
    FMaxDevices = max >= 1 && max <= MaxMaxDevices ? max : DefaultMaxDevices;
}

void TIniSearch::SaveSettings(TIniFile* Ini) const {
    if (!Ini) return;
    Ini->WriteString(Section, QStringLiteral("Word"), FSearchWord);
    Ini->WriteInteger(Section, QStringLiteral("Port"), FSearchPort);
}
