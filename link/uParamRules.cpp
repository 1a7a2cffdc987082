/*
 * Judges the text of a set command by rules chosen from command word, product family and model,
 * and words the same limits for a warning. CheckSaveAll runs CheckParamValue over a list of sets
 * and asks ParamExpectation for the limits of an invalid one. Both look words up through
 * NumberRange and Choices, so a change there reaches check and warning together; the MCU, AID and
 * NID forms are written out separately for each and must be kept in step.
 */
#include "link/uParamRules.h"

#include <QRegularExpression>

#include <optional>

namespace {

struct TRange {
    int iMin;
    int iMax;
};

const QStringList UartBauds{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const QStringList UartData{"8"};
const QStringList UartStop{"1", "2"};
const QStringList UartParity{"NONE", "EVEN", "ODD"};
const QStringList UartFlow{"NFC", "485"};

// The limits are inclusive and apply whatever the family. A word without an entry gives nullopt,
// which sends the caller on to its next rule.
std::optional<TRange> NumberRange(const QString& AsWord) {
    static const QHash<QString, TRange> ranges{
        {"RSNUM", {0, 10}}, {"SLOT", {500, 30000}}, {"WTM", {500, 10000}}, {"SPD", {1, 10}},
        {"CH", {0, 127}},   {"ADDR", {0, 65535}},   {"PWR", {10, 20}},
    };
    const auto it = ranges.constFind(AsWord);
    if (it == ranges.cend()) return std::nullopt;
    return *it;
}

// Only family pfA has choice lists; for another family the same words fall through to the later
// rules. Model 1 takes just RUN and WU for PMODE, so "LR" is invalid there and valid for other
// models.
std::optional<QStringList> Choices(TProductFamily AFamily, int AiModel, const QString& AsWord) {
    if (AFamily != TProductFamily::pfA) return std::nullopt;
    if (AsWord == QLatin1String("WMODE")) return QStringList{"FP", "TRANS"};
    if (AsWord == QLatin1String("TMODE")) return QStringList{"0", "1"};
    if (AsWord == QLatin1String("FEC")) return QStringList{"ON", "OFF"};
    if (AsWord == QLatin1String("PMODE"))
        return AiModel == 1 ? QStringList{"RUN", "WU"} : QStringList{"RUN", "WU", "LR", "LSR"};
    return std::nullopt;
}

bool IsHexDigits(const QString& AsText) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    return hex.match(AsText).hasMatch();
}

bool InRange(const QString& AsText, TRange ARange) {
    // At most nine digits keep toInt from overflowing, as 999999999 still fits an int. Signs and
    // blanks fail here, while leading zeros pass: "007" counts as 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(AsText).hasMatch()) return false;
    const int n = AsText.toInt();
    return n >= ARange.iMin && n <= ARange.iMax;
}

TParamVerdict CheckUart(const QString& AsValue) {
    const QStringList f = AsValue.split(QLatin1Char(','));
    // Five unfilled fields arrive as ",,,,", not as an empty text, so they have to be recognised
    // before the table lookup would make them pvInvalid.
    if (f.size() == 5 && std::all_of(f.begin(), f.end(), [](const QString& s) { return s.isEmpty(); }))
        return TParamVerdict::pvEmpty;
    if (f.size() != 5) return TParamVerdict::pvInvalid;
    const bool ok = UartBauds.contains(f[0]) && UartData.contains(f[1]) && UartStop.contains(f[2]) &&
                    UartParity.contains(f[3]) && UartFlow.contains(f[4]);
    return ok ? TParamVerdict::pvOk : TParamVerdict::pvInvalid;
}

// Wake-up data and its kind: ASCII text of 1 to 32 printable characters without a comma, or 2 to 64
// hexadecimal digits (whole bytes).
TParamVerdict CheckWakeUpData(const QString& AsValue) {
    // The kind follows the last comma, so an earlier comma stays in the data and fails both forms:
    // "a,b,ascii" gives the data "a,b" and is invalid.
    const qsizetype comma = AsValue.lastIndexOf(QLatin1Char(','));
    if (comma < 0) return TParamVerdict::pvInvalid;
    const QString data = AsValue.left(comma);
    const QString kind = AsValue.mid(comma + 1);
    if (data.isEmpty()) return TParamVerdict::pvEmpty;
    if (kind == QLatin1String("hex"))
        return IsHexDigits(data) && data.size() % 2 == 0 && data.size() <= 64 ? TParamVerdict::pvOk
                                                                              : TParamVerdict::pvInvalid;
    if (kind == QLatin1String("ascii")) {
        const bool printable = std::all_of(data.begin(), data.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char(',');
        });
        return printable && data.size() <= 32 ? TParamVerdict::pvOk : TParamVerdict::pvInvalid;
    }
    return TParamVerdict::pvInvalid;
}

} // namespace

bool HasControlChars(const QString& AsText) {
    return std::any_of(AsText.begin(), AsText.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

QString TrimTrailingLineEnds(const QString& AsText) {
    qsizetype n = AsText.size();
    while (n > 0 && (AsText[n - 1] == QLatin1Char('\r') || AsText[n - 1] == QLatin1Char('\n')))
        --n;
    return AsText.left(n);
}

TParamVerdict CheckParamValue(TProductFamily AFamily, int AiModel, const QString& AsCmdWord,
                              const QString& AsValue) {
    // This has to run first: the $ in the digit and hex patterns also matches before a final line
    // feed, so "12" with a line feed behind it would get past them.
    if (HasControlChars(AsValue)) return TParamVerdict::pvInvalid;
    // UART and MCU texts hold commas even when their fields are unfilled, so their own checks
    // decide on pvEmpty ahead of the plain test for an empty text.
    if (AsCmdWord == QLatin1String("UART")) return CheckUart(AsValue);
    if (AFamily == TProductFamily::pfB && AsCmdWord == QLatin1String("MCU")) return CheckWakeUpData(AsValue);
    if (AsValue.isEmpty()) return TParamVerdict::pvEmpty;
    if (const auto range = NumberRange(AsCmdWord))
        return InRange(AsValue, *range) ? TParamVerdict::pvOk : TParamVerdict::pvInvalid;
    if (const auto choices = Choices(AFamily, AiModel, AsCmdWord))
        return choices->contains(AsValue) ? TParamVerdict::pvOk : TParamVerdict::pvInvalid;
    if (AFamily == TProductFamily::pfB &&
        (AsCmdWord == QLatin1String("AID") || AsCmdWord == QLatin1String("NID")))
        return IsHexDigits(AsValue) && AsValue.size() <= 8 ? TParamVerdict::pvOk : TParamVerdict::pvInvalid;
    return TParamVerdict::pvOk;
}

QString ParamExpectation(TProductFamily AFamily, int AiModel, const QString& AsCmdWord) {
    if (AsCmdWord == QLatin1String("UART"))
        return QStringLiteral("%1, %2, %3, %4, %5")
            .arg(UartBauds.join('|'), UartData.join('|'), UartStop.join('|'), UartParity.join('|'),
                 UartFlow.join('|'));
    if (AFamily == TProductFamily::pfB && AsCmdWord == QLatin1String("MCU"))
        return QStringLiteral("1-32 printable characters without a comma, or 2-64 hex digits");
    if (const auto range = NumberRange(AsCmdWord))
        return QStringLiteral("%1-%2").arg(range->iMin).arg(range->iMax);
    if (const auto choices = Choices(AFamily, AiModel, AsCmdWord)) return choices->join('|');
    if (AFamily == TProductFamily::pfB &&
        (AsCmdWord == QLatin1String("AID") || AsCmdWord == QLatin1String("NID")))
        return QStringLiteral("1-8 hex digits");
    return QStringLiteral("no control characters");
}

TSaveAllCheck CheckSaveAll(TProductFamily AFamily, int AiModel, const TSetList& ASets) {
    TSaveAllCheck check;
    // The loop goes on after an invalid value so that Invalid names all of them; CH with 200 adds
    // "CH (0-127)". Sets is filled even then, so a caller has to look at Invalid before sending.
    for (const auto& [word, value] : ASets) {
        switch (CheckParamValue(AFamily, AiModel, word, value)) {
        case TParamVerdict::pvOk:
            check.Sets.append(qMakePair(word, value));
            break;
        case TParamVerdict::pvEmpty:
            break;
        case TParamVerdict::pvInvalid:
            check.Invalid.append(
                QStringLiteral("%1 (%2)").arg(word, ParamExpectation(AFamily, AiModel, word)));
            break;
        }
    }
    return check;
}
