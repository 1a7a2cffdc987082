// Language files edited by hand: any bytes, with and without a byte-order mark, in any code page.
#include "infra/uCodePage.h"
#include "infra/uLanguageFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    for (int codePage : {cpSystemAnsi, 936, 1251}) {
        const TLanguageFile file = TLanguageFile::Parse(bytes, codePage);
        (void)TLanguageFile::Parse(file.ToUtf16(), codePage);
    }
    return 0;
}
