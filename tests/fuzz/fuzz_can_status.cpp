// Status reports: any text handed to the decoder as the packet's hex form, and any 8 raw bytes.
#include "link/uParseCan.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TCanStatusParse parser;
    parser.GetCanStatus(QString::fromLatin1(bytes));
    parser.GetCanStatus(QString::fromLatin1(bytes.toHex(' ')));
    return 0;
}
