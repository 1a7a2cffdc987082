// Language files edited by hand: any bytes, with and without a byte-order mark, in any code page; and a
// user's copy filled from the program's own file (the input cut in two at its first NUL byte).
#include "infra/uCodePage.h"
#include "infra/uLanguageFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    for (int codePage : {cpSystemAnsi, 936, 1251}) {
        const TLanguageFile file = TLanguageFile::Parse(bytes, codePage);
        (void)TLanguageFile::Parse(file.ToUtf16(), codePage);
    }
    const qsizetype cut = bytes.indexOf('\0');
    if (cut >= 0) {
        TLanguageFile own = TLanguageFile::Parse(bytes.left(cut), cpSystemAnsi);
        const TLanguageFile shipped = TLanguageFile::Parse(bytes.mid(cut + 1), cpSystemAnsi);
        own.FillGapsFrom(shipped);
        // Filling again changes nothing: every gap is gone.
        const QString once = own.ToText();
        own.FillGapsFrom(shipped);
        if (own.ToText() != once) __builtin_trap();
    }
    return 0;
}
