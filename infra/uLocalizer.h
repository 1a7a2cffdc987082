#pragma once
// The localiser: the languages of Language.ini, the active one, and the switch between them. English
// is built in (index -1, locale 0); every other language is a section of the file named by its
// locale identifier. Choosing a language fills its gaps with English, hands its texts to GetResText
// and tells the listeners, which then re-read every keyed text they show.

#include "infra/uLanguageFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <map>

// The name of the built-in English, index -1.
inline const QString sBuiltInEnglishName = QStringLiteral("English (Original translation)");

// The localisation resource built into the tools: INI text in code page 936 with CRLF line ends,
// section "[2052]" with the Chinese texts of the registered table and section
// "[Custom Resource Strings]" with the English ones, "_Translator" first in each.
QByteArray BuiltInLocalizationResource();

struct TLanguage {
    int iLocale = 0;
    QString sName;          // display name of the locale
    TLanguageSection Texts; // key -> text, in file order
};

class TLocalizer {
public:
    // Prepares the languages from AsFileName: writes the file from the default languages when it does
    // not exist, then reads it. False when the file is neither there nor could be written; the default
    // languages are then offered all the same. The default languages are those of AsDefaultFileName (a
    // program's own file, which the user's copy in AsFileName overrides): every section and key the
    // user's copy lacks is taken from it. Without it (or when it cannot be read) they are the built-in
    // resource, which fills nothing.
    bool LoadLanguages(const QString& AsFileName, const QString& AsDefaultFileName = QString());
    // Reloads the file, makes the language at AiIndex active (limited to -1 .. last), fills its gaps,
    // applies its texts and calls the listeners. Records the choice in gIniSys when it exists.
    void SelectLanguage(int AiIndex);
    // SelectLanguage with the first language of that locale; -1 when none has it (or it is below 0).
    void SelectLanguageByLocale(int AiLocale);
    // The language of the start: the saved locale, or the system's default one when it is -1.
    void SelectStartLanguage(int AiSavedLocale);
    // Adds every registered key the active language lacks, with its English text ("_Translator"
    // gets the language's display name). Nothing for the built-in English.
    void CompleteLanguage();
    // Writes all languages, additions included, in UTF-16; false when the file cannot be written.
    bool SaveLanguages(const QString& AsFileName) const;
    bool SaveLanguages() const { return SaveLanguages(FsFileName); }

    const QList<TLanguage>& Languages() const { return FLanguages; }
    int ActiveIndex() const { return FiActive; }
    int ActiveLocale() const { return FiActive >= 0 ? FLanguages.at(FiActive).iLocale : 0; }
    QString ActiveName() const { return FiActive >= 0 ? FLanguages.at(FiActive).sName : sBuiltInEnglishName; }
    QString FileName() const { return FsFileName; }

    // Called after every change of language; returns an id for RemoveListener.
    int AddListener(std::function<void()> AListener);
    void RemoveListener(int AiId);

private:
    void Reload();
    TLanguageFile DefaultLanguages() const;
    void Take(const TLanguageFile& AFile);
    void Apply();

    QString FsFileName;
    QString FsDefaultFileName;
    QList<TLanguage> FLanguages;
    QList<TLanguageSection> FOthers; // every other section, the English group among them
    int FiActive = -1;
    std::map<int, std::function<void()>> FListeners;
    int FiNextListener = 1;
};
