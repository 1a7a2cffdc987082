// Text from outside on its way into a log: whatever bytes come, what the log shows holds no control or
// format character (line breaks and tabs aside where a message keeps them), no line of a message begins
// like a head line, and escaping it again changes nothing.
#include "platform/uLogText.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(const QString& AsShown, TeLogBreaks ABreaks) {
    const bool keep = ABreaks == TeLogBreaks::lbKeep;
    bool lineStart = true;
    for (qsizetype i = 0; i < AsShown.size(); ++i) {
        char32_t c = AsShown.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= AsShown.size() || !AsShown.at(i + 1).isLowSurrogate()) std::abort();
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), AsShown.at(++i).unicode());
        } else if (QChar::isLowSurrogate(c)) {
            std::abort();
        }
        const bool lineBreak = c == U'\n' || c == U'\r';
        if (lineBreak || c == U'\t') {
            if (!keep) std::abort();
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || QChar::category(c) == QChar::Other_Format ||
                   QChar::category(c) == QChar::Separator_Line ||
                   QChar::category(c) == QChar::Separator_Paragraph) {
            std::abort();
        } else if (keep && lineStart && c == U'>') {
            std::abort();
        }
        lineStart = lineBreak;
    }
    if (LogSafeText(AsShown, ABreaks) != AsShown) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    // UTF-16 straight from the bytes reaches unpaired surrogates and every code unit.
    QString units(static_cast<qsizetype>(ASize / 2), Qt::Uninitialized);
    if (ASize >= 2) std::memcpy(units.data(), AData, ASize / 2 * 2);
    for (const TeLogBreaks breaks : {TeLogBreaks::lbKeep, TeLogBreaks::lbEscape}) {
        Check(LogSafeBytes(bytes, breaks), breaks);
        Check(LogSafeText(QString::fromUtf8(bytes), breaks), breaks);
        Check(LogSafeText(units, breaks), breaks);
    }
    return 0;
}
