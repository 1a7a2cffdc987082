// Search answers from the network: any datagram from a peer that is not yet a device.
#include "infra/uAnsi.h"
#include "link/uParseImpl.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TMultiOrderParse parser(QStringLiteral("Orvex.Find"));
    TDevices devices;
    TSocketBinding binding{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.7"), 48899, 48899, 0};
    parser.AddNewDev(&devices, QString::fromLatin1(bytes), binding);
    parser.AddNewDev(&devices, QString::fromUtf8(bytes), binding);
    return 0;
}
