#include "infra/uResStrings.h"

namespace {

QHash<QString, QString>& BuiltIn() {
    static QHash<QString, QString> texts = [] {
        QHash<QString, QString> h;
        for (const TResString& r : ResStringTable())
            h.insert(QString::fromLatin1(r.sKey), QString::fromUtf8(r.sEnglish));
        return h;
    }();
    return texts;
}

QHash<QString, QString>& Active() {
    static QHash<QString, QString> texts;
    return texts;
}

} // namespace

QString GetResText(const QString& AsKey) {
    const auto active = Active().constFind(AsKey);
    if (active != Active().cend()) return *active;
    const auto builtIn = BuiltIn().constFind(AsKey);
    return builtIn != BuiltIn().cend() ? *builtIn : AsKey;
}

QString GetResBuiltInText(const QString& AsKey) {
    return BuiltIn().value(AsKey);
}

void SetActiveResTexts(const QHash<QString, QString>& ATexts) {
    Active() = ATexts;
}
const QHash<QString, QString>& ActiveResTexts() {
    return Active();
}
void OverrideResBuiltIn(const QString& AsKey, const QString& AsEnglish) {
    BuiltIn().insert(AsKey, AsEnglish);
}
