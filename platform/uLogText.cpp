/*
 * Rewrites text or raw bytes so that a log can show them, passing characters in order through a
 * writer that decides on each one and remembers whether it stands at a line start. Text is first
 * run through a writer used just for deciding, and a new string is built when that one finds
 * something to escape. Bytes are decoded here by hand, so that each invalid one can be shown by
 * its value.
 */
#include "platform/uLogText.h"

namespace {

bool IsControlOrFormat(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c < 0xA0) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return true; // a surrogate without its other half
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Format || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Decides character by character what is escaped, and writes the result.
class TSafeWriter {
public:
    explicit TSafeWriter(TeLogBreaks ABreaks) : FbKeep(ABreaks == TeLogBreaks::lbKeep) {}

    // Whether c is written as an escape where it stands; moves on past it.
    bool Escapes(char32_t c) {
        const bool lineStart = FbLineStart;
        const bool lineBreak = c == U'\n' || c == U'\r';
        // Set for the next character, after the old value was read above. With lbKeep, the '>' in
        // "a\n>b" follows a line break and becomes \x3e, while the one in "a>b" stays.
        FbLineStart = FbKeep && lineBreak;
        if (FbKeep && (lineBreak || c == U'\t')) return false;
        if (c == U'>') return FbKeep && lineStart;
        return IsControlOrFormat(c);
    }

    void Put(char32_t c) {
        if (Escapes(c))
            Escape(c);
        else if (c >= 0x10000) {
            FOut.append(QChar(QChar::highSurrogate(c)));
            FOut.append(QChar(QChar::lowSurrogate(c)));
        } else
            FOut.append(QChar(static_cast<char16_t>(c)));
    }
    // A byte that is no part of a valid UTF-8 character.
    void PutByte(unsigned char AByte) {
        // The escape now stands first on the line, so a '>' after it needs none.
        FbLineStart = false;
        Hex('x', AByte, 2);
    }

    QString FOut;

private:
    void Escape(char32_t c) {
        if (c < 0x100)
            Hex('x', c, 2);
        else if (c < 0x10000)
            Hex('u', c, 4);
        else
            Hex('U', c, 8);
    }
    void Hex(char AKind, char32_t c, int AiDigits) {
        FOut.append(QLatin1Char('\\'));
        FOut.append(QLatin1Char(AKind));
        FOut.append(QString::number(static_cast<uint>(c), 16).rightJustified(AiDigits, QLatin1Char('0')));
    }

    bool FbKeep;
    bool FbLineStart = true;
};

// Calls AOnChar for every character of the text (a surrogate pair as one).
template <class F> void ForEachChar(const QString& AsText, F AOnChar) {
    const qsizetype n = AsText.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = AsText.at(i).unicode();
        // A surrogate without its partner is passed on alone, and IsControlOrFormat then has it
        // escaped.
        if (QChar::isHighSurrogate(c) && i + 1 < n && AsText.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), AsText.at(++i).unicode());
        if (!AOnChar(c)) return;
    }
}

} // namespace

QString LogSafeText(const QString& AsText, TeLogBreaks ABreaks) {
    TSafeWriter probe(ABreaks);
    bool clean = true;
    // The assignment is also the return value, so the walk stops at the first character that needs
    // an escape.
    ForEachChar(AsText, [&](char32_t c) { return clean = !probe.Escapes(c); });
    if (clean) return AsText;
    // A fresh writer is needed because the probe's line-start state has already moved on.
    TSafeWriter writer(ABreaks);
    writer.FOut.reserve(AsText.size() + 16);
    ForEachChar(AsText, [&](char32_t c) {
        writer.Put(c);
        return true;
    });
    return writer.FOut;
}

QString LogSafeBytes(QByteArrayView ABytes, TeLogBreaks ABreaks) {
    TSafeWriter writer(ABreaks);
    writer.FOut.reserve(ABytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(ABytes.data());
    const qsizetype n = ABytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = data[i];
        int length = 1;
        // The lead byte sets the length, the first payload bits and the smallest value that length
        // may carry. C3 A9 gives (3 << 6) | 0x29 = 0xE9, which is at least 0x80 and valid; C0 AF
        // gives 0x2F, too small for two bytes, and is refused.
        char32_t c = lead, least = 0;
        if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        // A stray continuation byte keeps length 1 and fails here, as does a character cut off by
        // the end; the length check also keeps the loop below inside the data.
        bool valid = lead < 0x80 || (length > 1 && i + length <= n);
        for (int k = 1; valid && k < length; ++k) {
            valid = (data[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (data[i + k] & 0x3F);
        }
        valid = valid && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (valid) {
            writer.Put(c);
            i += length;
        } else {
            writer.PutByte(lead);
            // One byte is given up and the next is tried as a new lead, so E2 28 shows as \xe2
            // followed by '('.
            ++i;
        }
    }
    return writer.FOut;
}

QString LogCutNote(qsizetype AiLength, qsizetype AiShown) {
    // With 300 bytes and 256 shown the note reads " … (300 bytes, the first 256 shown)".
    if (AiShown >= AiLength) return QString();
    return QStringLiteral(" … (%1 bytes, the first %2 shown)").arg(AiLength).arg(AiShown);
}
