/*
 * Keeps parameters in the order they were added and converts text to the declared type when it is
 * stored, not when it is read. Lookups by position or name return pointers into the list itself,
 * or null.
 */
#include "plugin_platform/uQParams.h"

void TQParam::SetAsString(const QString& AsValue) {
    switch (FType) {
    case TQParamType::ptUtf8String:
        FValue = AsValue;
        break;
    case TQParamType::ptInt64:
        FValue = AsValue.trimmed().toLongLong();
        break;
    case TQParamType::ptBoolean:
        FValue = AsValue.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || AsValue.trimmed() == "1";
        break;
    }
}

TQParam& TQParams::Add(const QString& AsName, TQParamType AType) {
    FItems.append(TQParam(AsName, AType));
    // The reference points into the list, whose storage may move on the next append: set the value
    // before adding another parameter.
    return FItems.last();
}

TQParams& TQParams::AddString(const QString& AsName, const QString& AsValue) {
    Add(AsName).SetAsString(AsValue);
    return *this;
}

const TQParam* TQParams::Items(int AiIndex) const {
    return AiIndex >= 0 && AiIndex < FItems.size() ? &FItems.at(AiIndex) : nullptr;
}

const TQParam* TQParams::ByName(const QString& AsName) const {
    for (const TQParam& p : FItems)
        if (p.Name() == AsName) return &p;
    return nullptr;
}

QString TQParams::StringAt(int AiIndex) const {
    const TQParam* p = Items(AiIndex);
    return p ? p->AsString() : QString();
}
