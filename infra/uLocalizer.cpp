/*
 * Holds the languages of a language file and switches the program's texts between them. Reload
 * reads the file, fills its gaps from the default file and passes it to Take, which splits the
 * sections into FLanguages, those with a locale identifier, and FOthers. SelectLanguage works in a
 * fixed order: Reload, limit the index, CompleteLanguage, Apply, and last the record in gIniSys.
 * FiActive is an index into FLanguages, -1 for the built-in English, so whatever replaces that
 * list has to keep the index within it.
 */
#include "infra/uLocalizer.h"

#include "infra/uCodePage.h"
#include "infra/uLocaleIds.h"
#include "infra/uProcessSettings.h"
#include "infra/uResStrings.h"

#include <QFileInfo>

namespace {

constexpr int kResourceCodePage = 936;

TLanguageFile BuiltInLanguages() {
    TLanguageFile file;
    TLanguageSection& chinese = file.Section(QStringLiteral("2052"));
    TLanguageSection& english = file.Section(sCustomResourceStrings);
    const auto add = [&](const TResString& r) {
        chinese.SetValue(QString::fromLatin1(r.sKey), QString::fromUtf8(r.sChinese));
        english.SetValue(QString::fromLatin1(r.sKey), QString::fromUtf8(r.sEnglish));
    };
    add(ResTranslatorEntry());
    for (const TResString& r : RegisteredResStrings())
        add(r);
    return file;
}

// The key of the registered table that AsKey names without regard to case, else AsKey.
QString CanonicalKey(const QString& AsKey) {
    static const QString translator = QString::fromLatin1(ResTranslatorEntry().sKey);
    if (AsKey.compare(translator, Qt::CaseInsensitive) == 0) return translator;
    for (const TResString& r : RegisteredResStrings())
        if (AsKey.compare(QLatin1String(r.sKey), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(r.sKey);
    return AsKey;
}

} // namespace

QByteArray BuiltInLocalizationResource() {
    return ToCodePage(BuiltInLanguages().ToText(), kResourceCodePage);
}

bool TLocalizer::LoadLanguages(const QString& AsFileName, const QString& AsDefaultFileName) {
    FsFileName = AsFileName;
    FsDefaultFileName = AsDefaultFileName;
    bool ok = true;
    if (!QFileInfo::exists(AsFileName)) {
        // SaveLanguages writes what FLanguages and FOthers hold, so the default languages must be
        // taken before it.
        Take(DefaultLanguages());
        ok = SaveLanguages(AsFileName);
    }
    // After a failed save the file is still missing, and Reload then takes the default languages
    // again.
    Reload();
    return ok;
}

TLanguageFile TLocalizer::DefaultLanguages() const {
    TLanguageFile file;
    if (!FsDefaultFileName.isEmpty() && file.LoadFromFile(FsDefaultFileName, cpSystemAnsi)) return file;
    return TLanguageFile::Parse(BuiltInLocalizationResource(), kResourceCodePage);
}

// Reading anew replaces both lists, so texts that CompleteLanguage added in memory are gone unless
// they were saved; SelectLanguage therefore completes the language after the reload.
void TLocalizer::Reload() {
    TLanguageFile file;
    if (!FsFileName.isEmpty() && file.LoadFromFile(FsFileName, cpSystemAnsi)) {
        // A copy from an older version gets the languages and texts added since.
        TLanguageFile shipped;
        if (!FsDefaultFileName.isEmpty() && shipped.LoadFromFile(FsDefaultFileName, cpSystemAnsi))
            file.FillGapsFrom(shipped);
        Take(file);
    } else if (!QFileInfo::exists(FsFileName))
        Take(DefaultLanguages());
    // An unreadable file keeps the languages we have.
}

void TLocalizer::Take(const TLanguageFile& AFile) {
    FLanguages.clear();
    FOthers.clear();
    for (const TLanguageSection& s : AFile.Sections()) {
        if (s.LocaleId() > 0)
            FLanguages.append({s.LocaleId(), LocaleDisplayName(s.LocaleId()), s});
        else
            FOthers.append(s);
    }
    // The list may have become shorter: an index of 3 with two languages left becomes 1, and with
    // none left -1, the built-in English.
    if (FiActive >= FLanguages.size()) FiActive = FLanguages.size() - 1;
}

void TLocalizer::SelectLanguage(int AiIndex) {
    Reload();
    FiActive = qBound(-1, AiIndex, static_cast<int>(FLanguages.size()) - 1);
    CompleteLanguage();
    Apply();
    if (gIniSys) gIniSys->SetSystemLocale(ActiveLocale());
}

void TLocalizer::SelectLanguageByLocale(int AiLocale) {
    // Take lets only identifiers above 0 into FLanguages, so a locale of 0 matches nothing and
    // leaves -1, the built-in English.
    int index = -1;
    if (AiLocale >= 0)
        for (int i = 0; i < FLanguages.size() && index < 0; ++i)
            if (FLanguages.at(i).iLocale == AiLocale) index = i;
    SelectLanguage(index);
}

void TLocalizer::SelectStartLanguage(int AiSavedLocale) {
    // Only -1 asks for the system's language; a saved 0 is the built-in English and stays so.
    SelectLanguageByLocale(AiSavedLocale == -1 ? SystemDefaultLocaleId() : AiSavedLocale);
}

void TLocalizer::CompleteLanguage() {
    if (FiActive < 0) return;
    TLanguage& lang = FLanguages[FiActive];
    const TResString& translator = ResTranslatorEntry();
    if (!lang.Texts.Contains(QLatin1String(translator.sKey)))
        lang.Texts.SetValue(QLatin1String(translator.sKey), lang.sName);
    for (const TResString& r : RegisteredResStrings())
        if (!lang.Texts.Contains(QLatin1String(r.sKey)))
            lang.Texts.SetValue(QLatin1String(r.sKey), QString::fromUtf8(r.sEnglish));
}

void TLocalizer::Apply() {
    QHash<QString, QString> texts;
    if (FiActive >= 0) {
        const TLanguageSection& s = FLanguages.at(FiActive).Texts;
        // Keys in the file may differ in case from the registered ones and are stored in the
        // table's spelling. Two spellings of one key fall together, and the later text wins.
        for (int i = 0; i < s.Count(); ++i)
            texts.insert(CanonicalKey(s.Key(i)), s.Text(i));
    }
    // For the built-in English the map is empty. The texts are set before the listeners run,
    // because these read them again.
    SetActiveResTexts(texts);
    // A listener may remove itself while we call it.
    const auto listeners = FListeners;
    for (const auto& [id, listener] : listeners)
        if (listener) listener();
}

bool TLocalizer::SaveLanguages(const QString& AsFileName) const {
    TLanguageFile file;
    for (const TLanguage& l : FLanguages)
        file.Sections().append(l.Texts);
    const TLanguageSection* english = nullptr;
    for (const TLanguageSection& s : FOthers) {
        if (s.Name().compare(sCustomResourceStrings, Qt::CaseInsensitive) == 0)
            english = &s;
        else
            file.Sections().append(s);
    }
    // The English group closes the file; a file that lost it gets the built-in one back.
    file.Sections().append(english ? *english : *BuiltInLanguages().Find(sCustomResourceStrings));
    return file.SaveToFile(AsFileName);
}

int TLocalizer::AddListener(std::function<void()> AListener) {
    // Numbers count up and are not given out again, so removing an old one cannot hit a later
    // listener, and the map calls the listeners in the order they were added.
    const int id = FiNextListener++;
    FListeners.emplace(id, std::move(AListener));
    return id;
}

void TLocalizer::RemoveListener(int AiId) {
    FListeners.erase(AiId);
}
