/*
 * Keeps three values for each parameter of a command and moves whole columns of them to and from
 * comma text. ValuesText gathers one value from each item and JoinCommaText quotes where needed;
 * SetValuesText takes a text apart with SplitCommaText and hands the pieces out by position, so
 * the order of the Add calls decides which item gets which piece.
 */
#include "link/uParam.h"

QString TOdrParam::Value(int AiIndex) const {
    switch (AiIndex) {
    case 0:
        return sParamQueried;
    case 1:
        return sParamChanged;
    default:
        return sParamDef;
    }
}

void TOdrParam::SetValue(int AiIndex, const QString& AsValue) {
    switch (AiIndex) {
    case -1:
        sParamDef = AsValue;
        break;
    case 0:
        sParamQueried = AsValue;
        break;
    case 1:
        sParamChanged = AsValue;
        break;
    default:
        break;
    }
}

TOdrParam* TOdrParams::Add() {
    // The list owns the item. The returned pointer survives later Add calls, since only the
    // unique_ptr moves when the vector grows, but it does not survive Clear.
    FItems.push_back(std::make_unique<TOdrParam>());
    return FItems.back().get();
}

TOdrParam* TOdrParams::Items(int AiIndex) const {
    if (AiIndex < 0 || AiIndex >= Count()) return nullptr;
    return FItems[static_cast<size_t>(AiIndex)].get();
}

bool TOdrParams::bIsParamsChanged() const {
    for (const auto& item : FItems)
        if (item->bIsChanged()) return true;
    return false;
}

QString TOdrParams::ValuesText(int AiIndex) const {
    QStringList values;
    for (const auto& item : FItems)
        values.append(item->Value(AiIndex));
    return JoinCommaText(values);
}

void TOdrParams::SetValuesText(int AiIndex, const QString& AsText) {
    if (FItems.empty()) return;
    const QStringList pieces = SplitCommaText(AsText);
    // Pieces beyond the last item are dropped: with two items, "a,b,c" sets a and b, while "a"
    // sets the first and empties the second.
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->SetValue(AiIndex,
                            i < static_cast<size_t>(pieces.size()) ? pieces[static_cast<int>(i)] : QString());
}

QString TOdrParams::JoinCommaText(const QStringList& AValues) {
    // Without the quotes one empty value would give the same text as an empty list, and
    // SplitCommaText would return no piece for it.
    if (AValues.size() == 1 && AValues.front().isEmpty()) return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& v : AValues) {
        bool quote = false;
        for (QChar c : v)
            if (c.unicode() <= 0x20 || c == QLatin1Char('"') || c == QLatin1Char(',')) {
                quote = true;
                break;
            }
        if (quote) {
            QString inner = v;
            inner.replace(QLatin1String("\""), QLatin1String("\"\""));
            parts.append(QLatin1Char('"') + inner + QLatin1Char('"'));
        } else {
            parts.append(v);
        }
    }
    return parts.join(QLatin1Char(','));
}

QStringList TOdrParams::SplitCommaText(const QString& AsText) {
    QStringList out;
    if (AsText.isEmpty()) return out;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    while (true) {
        QString piece;
        if (i < n && AsText[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AsText[i] == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one and does not end the piece:
                    // "x""y" is read as x"y.
                    if (i + 1 < n && AsText[i + 1] == QLatin1Char('"')) {
                        piece.append(QLatin1Char('"'));
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece.append(AsText[i++]);
            }
            // Whatever stands between the closing quote and the next comma belongs to the piece.
            while (i < n && AsText[i] != QLatin1Char(','))
                piece.append(AsText[i++]);
        } else {
            while (i < n && AsText[i] != QLatin1Char(','))
                piece.append(AsText[i++]);
        }
        out.append(piece);
        if (i >= n) break;
        ++i; // the comma
        // A comma at the very end opens one more piece: "a," gives "a" and an empty piece.
        if (i == n) {
            out.append(QString());
            break;
        }
    }
    return out;
}
