/*
 * Translates between Windows locale identifiers, Qt locales and ANSI code pages with one fixed
 * table. FindId serves the lookups by identifier, while LocaleIdOfLocale walks the table itself to
 * find the nearest entry for a locale. The order of the table matters there: the first entry of a
 * language, or of a language in one script, stands for territories not listed. An unknown
 * identifier is no error; each function has its own fallback for it.
 */
#include "infra/uLocaleIds.h"

#include "infra/uCodePage.h"

#include <QtGlobal>

namespace {

// The script is kept beside the territory because Chinese needs it: Simplified and Traditional
// have different primary identifiers and code pages, 936 and 950.
struct TLocaleId {
    int iId;
    QLocale::Language Language;
    QLocale::Script Script;
    QLocale::Territory Territory;
    int iCodePage;
};

// The first entry of a language is its primary one (the one a bare language maps to).
constexpr TLocaleId kLocaleIds[] = {
    {1033, QLocale::English, QLocale::LatinScript, QLocale::UnitedStates, 1252},
    {2057, QLocale::English, QLocale::LatinScript, QLocale::UnitedKingdom, 1252},
    {3081, QLocale::English, QLocale::LatinScript, QLocale::Australia, 1252},
    {4105, QLocale::English, QLocale::LatinScript, QLocale::Canada, 1252},
    {2052, QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China, 936},
    {4100, QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::Singapore, 936},
    {1028, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan, 950},
    {3076, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong, 950},
    {5124, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Macau, 950},
    {1041, QLocale::Japanese, QLocale::JapaneseScript, QLocale::Japan, 932},
    {1042, QLocale::Korean, QLocale::KoreanScript, QLocale::SouthKorea, 949},
    {1031, QLocale::German, QLocale::LatinScript, QLocale::Germany, 1252},
    {3079, QLocale::German, QLocale::LatinScript, QLocale::Austria, 1252},
    {2055, QLocale::German, QLocale::LatinScript, QLocale::Switzerland, 1252},
    {1036, QLocale::French, QLocale::LatinScript, QLocale::France, 1252},
    {3084, QLocale::French, QLocale::LatinScript, QLocale::Canada, 1252},
    {3082, QLocale::Spanish, QLocale::LatinScript, QLocale::Spain, 1252},
    {2058, QLocale::Spanish, QLocale::LatinScript, QLocale::Mexico, 1252},
    {2070, QLocale::Portuguese, QLocale::LatinScript, QLocale::Portugal, 1252},
    {1046, QLocale::Portuguese, QLocale::LatinScript, QLocale::Brazil, 1252},
    {1040, QLocale::Italian, QLocale::LatinScript, QLocale::Italy, 1252},
    {1043, QLocale::Dutch, QLocale::LatinScript, QLocale::Netherlands, 1252},
    {1030, QLocale::Danish, QLocale::LatinScript, QLocale::Denmark, 1252},
    {1035, QLocale::Finnish, QLocale::LatinScript, QLocale::Finland, 1252},
    {1044, QLocale::NorwegianBokmal, QLocale::LatinScript, QLocale::Norway, 1252},
    {1053, QLocale::Swedish, QLocale::LatinScript, QLocale::Sweden, 1252},
    {1045, QLocale::Polish, QLocale::LatinScript, QLocale::Poland, 1250},
    {1029, QLocale::Czech, QLocale::LatinScript, QLocale::CzechRepublic, 1250},
    {1038, QLocale::Hungarian, QLocale::LatinScript, QLocale::Hungary, 1250},
    {1049, QLocale::Russian, QLocale::CyrillicScript, QLocale::Russia, 1251},
    {1058, QLocale::Ukrainian, QLocale::CyrillicScript, QLocale::Ukraine, 1251},
    {1026, QLocale::Bulgarian, QLocale::CyrillicScript, QLocale::Bulgaria, 1251},
    {1032, QLocale::Greek, QLocale::GreekScript, QLocale::Greece, 1253},
    {1055, QLocale::Turkish, QLocale::LatinScript, QLocale::Turkey, 1254},
    {1037, QLocale::Hebrew, QLocale::HebrewScript, QLocale::Israel, 1255},
    {1025, QLocale::Arabic, QLocale::ArabicScript, QLocale::SaudiArabia, 1256},
    {1054, QLocale::Thai, QLocale::ThaiScript, QLocale::Thailand, 874},
    {1066, QLocale::Vietnamese, QLocale::LatinScript, QLocale::Vietnam, 1258},
};

// The result points into the constant table, so it stays valid for the whole run; nullptr means
// the identifier is not listed.
const TLocaleId* FindId(int AiId) {
    for (const TLocaleId& e : kLocaleIds)
        if (e.iId == AiId) return &e;
    return nullptr;
}

} // namespace

// An unlisted identifier gives the C locale. LocaleIdOfLocale turns that into 1033, so an unknown
// identifier does not survive the way there and back.
QLocale LocaleOfLocaleId(int AiLocaleId) {
    const TLocaleId* e = FindId(AiLocaleId);
    return e ? QLocale(e->Language, e->Script, e->Territory) : QLocale::c();
}

// Tries language, script and territory together, then language and script, then the language
// alone. German in Austria gives 3079 exactly; German in Luxembourg is not listed and gives 1031,
// the first German entry. A language missing from the table gives 0, which callers must expect.
int LocaleIdOfLocale(const QLocale& ALocale) {
    if (ALocale.language() == QLocale::C) return 1033;
    const TLocaleId* sameScript = nullptr;
    const TLocaleId* sameLanguage = nullptr;
    for (const TLocaleId& e : kLocaleIds) {
        if (e.Language != ALocale.language()) continue;
        // Territory alone is not enough: Chinese in Traditional script with territory China fails
        // here and ends at 1028, not 2052.
        if (e.Territory == ALocale.territory() && e.Script == ALocale.script()) return e.iId;
        // Only the first match is kept, which makes it the primary entry; the walk goes on, as an
        // exact match may still follow.
        if (!sameScript && e.Script == ALocale.script()) sameScript = &e;
        if (!sameLanguage) sameLanguage = &e;
    }
    // A territory we do not list: Chinese in its script's primary identifier, others in the language's.
    if (sameScript) return sameScript->iId;
    return sameLanguage ? sameLanguage->iId : 0;
}

// For example 1045 gives 1250 and 1041 gives 932; an identifier not in the table gives UTF-8.
int AnsiCodePageOfLocaleId(int AiLocaleId) {
    const TLocaleId* e = FindId(AiLocaleId);
    return e ? e->iCodePage : cpUtf8;
}

// Names the language and territory in the language itself, as in "Deutsch (Deutschland)" for 1031.
// An unlisted identifier is shown as its number, so the result is not empty.
QString LocaleDisplayName(int AiLocaleId) {
    const TLocaleId* e = FindId(AiLocaleId);
    if (!e) return QString::number(AiLocaleId);
    const QLocale locale = LocaleOfLocaleId(AiLocaleId);
    QString language = locale.nativeLanguageName();
    QString territory = locale.nativeTerritoryName();
    // Qt may have no native name for a locale; the English name then fills the gap, for language
    // and territory each on its own.
    if (language.isEmpty()) language = QLocale::languageToString(e->Language);
    if (territory.isEmpty()) territory = QLocale::territoryToString(e->Territory);
    // East Asian scripts take full-width brackets.
    const bool wide = e->Script == QLocale::SimplifiedHanScript ||
                      e->Script == QLocale::TraditionalHanScript || e->Script == QLocale::JapaneseScript ||
                      e->Script == QLocale::KoreanScript;
    // Both names go in with one arg call, so a percent sign in the first could not be taken for a
    // place marker of the second.
    return wide ? QStringLiteral("%1（%2）").arg(language, territory)
                : QStringLiteral("%1 (%2)").arg(language, territory);
}

// An integer in the environment variable wins and is returned unchecked, even when the table does
// not list it. If the variable is unset or not a number, the system's locale decides, and the
// result is 0 when its language is not listed.
int SystemDefaultLocaleId() {
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("ORVEX_SYSTEM_LCID", &ok);
    if (ok) return forced;
    return LocaleIdOfLocale(QLocale::system());
}
