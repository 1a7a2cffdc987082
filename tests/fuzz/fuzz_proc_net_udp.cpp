// The UDP socket tables of /proc: any text, as IPv4 and as IPv6 table.
#include "platform/uUdpPortOwner.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray text(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    for (const bool v6 : {false, true})
        for (const TUdpSocketRow& row : ParseProcNetUdp(text, v6))
            (void)row.sLocalIp.size();
    return 0;
}
