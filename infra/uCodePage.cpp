#include "infra/uCodePage.h"

#include "infra/uAnsi.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <iconv.h>

namespace {

const iconv_t kNoConv = reinterpret_cast<iconv_t>(-1);

// An iconv descriptor that closes itself.
class TIconv {
public:
    TIconv(const char* AsTo, const char* AsFrom) : FCd(iconv_open(AsTo, AsFrom)) {}
    ~TIconv() {
        if (FCd != kNoConv) iconv_close(FCd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    bool Valid() const { return FCd != kNoConv; }

    // Converts as much of [AIn, AIn + AiLen) as it can; returns the bytes consumed, and in AiErr the
    // errno of the stop (0 when all was converted).
    size_t Convert(const char* AIn, size_t AiLen, QByteArray& AOut, int& AiErr) {
        char* in = const_cast<char*>(AIn);
        size_t inLeft = AiLen;
        char buf[1024];
        AiErr = 0;
        while (inLeft > 0) {
            char* out = buf;
            size_t outLeft = sizeof buf;
            const size_t r = iconv(FCd, &in, &inLeft, &out, &outLeft);
            AOut.append(buf, out - buf);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                AiErr = errno;
                break;
            }
        }
        // Flush any shift state at the end of the input.
        if (inLeft == 0) {
            char* out = buf;
            size_t outLeft = sizeof buf;
            iconv(FCd, nullptr, nullptr, &out, &outLeft);
            AOut.append(buf, out - buf);
        }
        return AiLen - inLeft;
    }

private:
    iconv_t FCd;
};

bool IconvKnows(const QByteArray& AsName) {
    const iconv_t cd = iconv_open("UTF-8", AsName.constData());
    if (cd == kNoConv) return false;
    iconv_close(cd);
    return true;
}

// Length of the UTF-8 sequence that starts with AcLead (1 for a stray byte).
int Utf8SeqLen(unsigned char AcLead) {
    if (AcLead >= 0xF0) return 4;
    if (AcLead >= 0xE0) return 3;
    if (AcLead >= 0xC0) return 2;
    return 1;
}

} // namespace

QByteArray CodePageIconvName(int AiCodePage) {
    if (AiCodePage == 936) return QByteArrayLiteral("GBK");
    if (AiCodePage == cpUtf16Le) return QByteArrayLiteral("UTF-16LE");
    if (AiCodePage > 0 && AiCodePage != cpUtf8) {
        const QByteArray name = "CP" + QByteArray::number(AiCodePage);
        if (IconvKnows(name)) return name;
    }
    return QByteArrayLiteral("UTF-8");
}

QByteArray ToCodePage(const QString& AsText, int AiCodePage) {
    if (AiCodePage == cpSystemAnsi) return ToAnsi(AsText);
    const QByteArray name = CodePageIconvName(AiCodePage);
    const QByteArray utf8 = AsText.toUtf8();
    if (name == "UTF-8") return utf8;
    TIconv conv(name.constData(), "UTF-8");
    if (!conv.Valid()) return utf8;
    QByteArray out;
    qsizetype pos = 0;
    while (pos < utf8.size()) {
        int err = 0;
        pos += conv.Convert(utf8.constData() + pos, utf8.size() - pos, out, err);
        if (err == 0) break;
        // A character the code page cannot hold: substitute it and go on after it.
        out.append('?');
        pos += Utf8SeqLen(static_cast<unsigned char>(utf8.at(pos)));
    }
    return out;
}

QString FromCodePage(const QByteArray& ABytes, int AiCodePage) {
    if (AiCodePage == cpSystemAnsi) return FromAnsi(ABytes);
    const QByteArray name = CodePageIconvName(AiCodePage);
    if (name == "UTF-8") return QString::fromUtf8(ABytes);
    TIconv conv("UTF-8", name.constData());
    if (!conv.Valid()) return QString::fromUtf8(ABytes);
    QByteArray out;
    qsizetype pos = 0;
    while (pos < ABytes.size()) {
        int err = 0;
        pos += conv.Convert(ABytes.constData() + pos, ABytes.size() - pos, out, err);
        if (err == 0) break;
        // An invalid or cut-off sequence: mark it and resynchronise on the next byte.
        out.append("\xEF\xBF\xBD");
        ++pos;
    }
    return QString::fromUtf8(out);
}
