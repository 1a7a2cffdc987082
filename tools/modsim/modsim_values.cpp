/*
 * Builds value forms, checks one value text against its form, writes accepted values back in a
 * canonical spelling, and compares firmware versions. The factory functions fill iMin and iMax,
 * which bound the number itself for vkInt and the length for vkHex and vkText; Check and Describe
 * read them back through a switch on Kind. For these three kinds Check tests the form before the
 * range, so a text with a wrong character gets seFormat even when its length is wrong too.
 */
#include "tools/modsim/modsim_values.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool IsDecimal(const QString& AsText) {
    return !AsText.isEmpty() &&
           std::all_of(AsText.begin(), AsText.end(), [](QChar c) { return c.isDigit(); });
}

bool IsHex(const QString& AsText) {
    return std::all_of(AsText.begin(), AsText.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
    });
}

// The comma is left out because SimSplitValues cuts at each one, so no single value can contain it
// after the split.
bool IsPrintable(const QString& AsText) {
    return std::all_of(AsText.begin(), AsText.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u <= 0x7E && u != ',';
    });
}

} // namespace

TSimValue Int(int AiMin, int AiMax) {
    return {TSimValueKind::vkInt, AiMin, AiMax, {}};
}
TSimValue Choice(QStringList AChoices) {
    return {TSimValueKind::vkChoice, 0, 0, std::move(AChoices)};
}
TSimValue Hex(int AiMinDigits, int AiMaxDigits) {
    return {TSimValueKind::vkHex, AiMinDigits, AiMaxDigits, {}};
}
TSimValue Text(int AiMinChars, int AiMaxChars) {
    return {TSimValueKind::vkText, AiMinChars, AiMaxChars, {}};
}

TSimErr TSimValue::Check(const QString& AsValue, QString& AsOut) const {
    // Only a text form with a minimum of 0 accepts an empty value. This has to come first, since
    // IsHex and IsPrintable return true for an empty string.
    if (AsValue.isEmpty() && !(Kind == TSimValueKind::vkText && iMin == 0)) return TSimErr::seFormat;
    switch (Kind) {
    case TSimValueKind::vkInt: {
        if (!IsDecimal(AsValue)) return TSimErr::seFormat;
        bool ok = false;
        const qlonglong n = AsValue.toLongLong(&ok);
        if (!ok || n < iMin || n > iMax) // too many digits for a number is out of range too
            return TSimErr::seRange;
        // Writing the parsed number instead of the text drops leading zeros: with Int(0, 127),
        // "007" comes out as "7".
        AsOut = QString::number(n);
        return TSimErr::seNone;
    }
    case TSimValueKind::vkChoice:
        for (const QString& c : Choices) {
            if (c.compare(AsValue, Qt::CaseInsensitive) == 0) {
                AsOut = c;
                return TSimErr::seNone;
            }
        }
        return TSimErr::seRange;
    case TSimValueKind::vkHex:
        if (!IsHex(AsValue)) return TSimErr::seFormat;
        if (AsValue.size() < iMin || AsValue.size() > iMax) return TSimErr::seRange;
        AsOut = AsValue.toUpper();
        return TSimErr::seNone;
    case TSimValueKind::vkText:
        if (!IsPrintable(AsValue)) return TSimErr::seFormat;
        if (AsValue.size() < iMin || AsValue.size() > iMax) return TSimErr::seRange;
        AsOut = AsValue;
        return TSimErr::seNone;
    }
    return TSimErr::seFormat;
}

QString TSimValue::Describe() const {
    switch (Kind) {
    case TSimValueKind::vkInt:
        return QStringLiteral("%1-%2").arg(iMin).arg(iMax);
    case TSimValueKind::vkChoice:
        return Choices.join(QLatin1Char('|'));
    case TSimValueKind::vkHex:
        return iMin == iMax ? QStringLiteral("hex, %1 digits").arg(iMin)
                            : QStringLiteral("hex, %1-%2 digits").arg(iMin).arg(iMax);
    case TSimValueKind::vkText:
        return QStringLiteral("text, %1-%2 chars").arg(iMin).arg(iMax);
    }
    return QString();
}

QStringList SimSplitValues(const QString& AsText) {
    return AsText.split(QLatin1Char(','));
}

bool SimParseVersion(const QString& AsVersion, std::vector<int>& ANumbers) {
    // There is no end anchor, so whatever follows the numbers is ignored: "V1.0.2-b" gives 1, 0,
    // 2.
    static const QRegularExpression re(QStringLiteral("^[Vv]?(\\d+(?:\\.\\d+)*)"));
    const QRegularExpressionMatch m = re.match(AsVersion.trimmed());
    if (!m.hasMatch()) return false;
    ANumbers.clear();
    for (const QString& part : m.captured(1).split(QLatin1Char('.')))
        ANumbers.push_back(part.toInt());
    return true;
}

bool SimVersionBelow(const QString& AsVersion, const QString& AsMinimum) {
    std::vector<int> have, need;
    if (!SimParseVersion(AsVersion, have) || !SimParseVersion(AsMinimum, need)) return false;
    const size_t n = std::max(have.size(), need.size());
    // The vector comparison goes element by element, and a shorter vector that is a prefix of the
    // other counts as less. Padding with zeros keeps "1.2" from being below "1.2.0", while 1.9 is
    // still below 1.10 because 9 < 10.
    have.resize(n, 0);
    need.resize(n, 0);
    return have < need;
}
