// The head of a firmware file as orvex-cli upgrade reads it for the version the image names.
#include "reflash/uFirmwareImage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const QString version = FirmwareImageVersion(bytes);
    if (version.size() > 31 || version.contains(QLatin1Char(','))) __builtin_trap();
    return 0;
}
