#pragma once
// Keyed texts. English is built in; a language chosen by the user replaces texts by key. Every keyed
// text is fetched through GetResText at the moment it is shown, so a language switch reaches it.

#include <QHash>
#include <QString>

#include <vector>

struct TResString {
    const char* sKey;
    const char* sChinese; // language 2052
    const char* sEnglish; // built in
};

// Every keyed text of the tools, in key order.
const std::vector<TResString>& ResStringTable();
// The same table as variant B words it: some keys replaced, one absent, some texts different.
std::vector<TResString> VariantBResStringTable();
// The entry that names a translation (and its translator) beside the keyed texts: "_Translator".
const TResString& ResTranslatorEntry();

// The table the running tool registered (ResStringTable() until a tool registers another). The
// built-in English texts follow it; registering drops earlier OverrideResBuiltIn changes.
const std::vector<TResString>& RegisteredResStrings();
void RegisterResStrings(const std::vector<TResString>& ATable);
// Registers variant B's table.
void ApplyVariantBResTexts();

// The text of AsKey in the active language, else its built-in English text, else the key itself.
QString GetResText(const QString& AsKey);
// The built-in English text of AsKey (empty for an unknown key).
QString GetResBuiltInText(const QString& AsKey);

// The active language's texts by key; empty for the built-in English.
void SetActiveResTexts(const QHash<QString, QString>& ATexts);
const QHash<QString, QString>& ActiveResTexts();
// Replaces or adds built-in texts (a tool variant that words some texts differently).
void OverrideResBuiltIn(const QString& AsKey, const QString& AsEnglish);
