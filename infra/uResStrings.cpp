/*
 * Finds a text by its key in the active language's table, then in the built-in one, and falls back
 * to the key itself. The built-in table is derived from the registered rows and is rebuilt
 * whenever another set is registered, while the active texts stay as they are. The tables are made
 * on first use, so a text can be fetched even while other statics are still being set up.
 */
#include "infra/uResStrings.h"

#include <cstring>

namespace {

std::vector<TResString>& Registered() {
    static std::vector<TResString> table = ResStringTable();
    return table;
}

// Inserting replaces an equal key, so the last of duplicate rows wins, and the translator entry,
// added last, wins over any row with its key.
QHash<QString, QString> BuiltInOf(const std::vector<TResString>& ATable) {
    QHash<QString, QString> h;
    for (const TResString& r : ATable)
        h.insert(QString::fromLatin1(r.sKey), QString::fromUtf8(r.sEnglish));
    const TResString& t = ResTranslatorEntry();
    h.insert(QString::fromLatin1(t.sKey), QString::fromUtf8(t.sEnglish));
    return h;
}

QHash<QString, QString>& BuiltIn() {
    static QHash<QString, QString> texts = BuiltInOf(Registered());
    return texts;
}

QHash<QString, QString>& Active() {
    static QHash<QString, QString> texts;
    return texts;
}

} // namespace

const TResString& ResTranslatorEntry() {
    static const TResString entry = {"_Translator", "简体中文 - Orvex 技术文档组",
                                     "Official English - Orvex technical documentation team"};
    return entry;
}

// Starts from ResStringTable(), not from the registered rows, so the result is the same whatever
// was registered before. Rows copy only pointers, not the texts.
std::vector<TResString> VariantBResStringTable() {
    std::vector<TResString> table;
    for (const TResString& r : ResStringTable()) {
        const auto is = [&r](const char* AsKey) { return std::strcmp(r.sKey, AsKey) == 0; };
        // With this row gone, GetResText gives the key itself unless the active language or an
        // override supplies a text.
        if (is("resCptLblNotice")) continue;
        if (is("resCptActionUartSet"))
            table.push_back({"resCptActionSetParams", "保存配置", "Save params"});
        else if (is("resCptlblParamChange"))
            table.push_back({"resCptcxlblParamChange", r.sChinese, r.sEnglish});
        else if (is("resQueryErr2"))
            table.push_back({r.sKey, "请重试，并检查是否已进入配置状态",
                             "Please try again and check if you have entered the configuration state."});
        else if (is("resQueryErr22"))
            table.push_back({r.sKey, r.sChinese, "Query error, please check the firmware version"});
        else if (is("resSetErr2"))
            table.push_back(
                {r.sKey, "设置错误，请查询固件版本", "Set error, please check the firmware version"});
        else
            table.push_back(r);
    }
    return table;
}

const std::vector<TResString>& RegisteredResStrings() {
    return Registered();
}

void RegisterResStrings(const std::vector<TResString>& ATable) {
    // The rows must be replaced first, since the built-in texts are derived from them.
    Registered() = ATable;
    BuiltIn() = BuiltInOf(Registered());
}

void ApplyVariantBResTexts() {
    RegisterResStrings(VariantBResStringTable());
}

QString GetResText(const QString& AsKey) {
    const auto active = Active().constFind(AsKey);
    // A key found with an empty text counts as found: the empty text is returned, not the English
    // one.
    if (active != Active().cend()) return *active;
    const auto builtIn = BuiltIn().constFind(AsKey);
    return builtIn != BuiltIn().cend() ? *builtIn : AsKey;
}

QString GetResBuiltInText(const QString& AsKey) {
    return BuiltIn().value(AsKey);
}

void SetActiveResTexts(const QHash<QString, QString>& ATexts) {
    // Replaces the whole set, so keys missing from the new one fall back to built-in English.
    Active() = ATexts;
}
const QHash<QString, QString>& ActiveResTexts() {
    return Active();
}
void OverrideResBuiltIn(const QString& AsKey, const QString& AsEnglish) {
    BuiltIn().insert(AsKey, AsEnglish);
}
