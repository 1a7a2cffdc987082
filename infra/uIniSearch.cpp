#include "infra/uIniSearch.h"

namespace {
const QString Section = QStringLiteral("Search");
}

void TIniSearch::LoadSettings(const TIniFile* Ini) {
    if (!Ini) return;
    FSearchWord = Ini->ReadString(Section, QStringLiteral("Word"), DefaultSearchWord);
    FSearchPort = Ini->ReadInteger(Section, QStringLiteral("Port"), DefaultSearchPort);
}

void TIniSearch::SaveSettings(TIniFile* Ini) const {
    if (!Ini) return;
    Ini->WriteString(Section, QStringLiteral("Word"), FSearchWord);
    Ini->WriteInteger(Section, QStringLiteral("Port"), FSearchPort);
}
