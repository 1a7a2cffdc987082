// BOOTP datagrams as they arrive at port 67.

#include "reflash/uRefloPackets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    // Short inputs are padded to 300 bytes too, so the fields are reached from any seed.
    for (const QByteArray& datagram : {bytes, bytes.leftJustified(TBootpPacket::Size, '\0', true)}) {
        const std::optional<TBootpPacket> packet = TBootpPacket::FromBytes(datagram);
        if (!packet) continue;
        packet->IsAcceptedRequest();
        packet->MacText();
        packet->FirmwareTag();
        const std::optional<TBootpPacket> reply =
            BootpReplyTo(*packet, QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.1"));
        if (!reply || reply->ArrByte().mid(24) != datagram.mid(24) || reply->ArrByte().at(0) != 2)
            __builtin_trap();
    }
    return 0;
}
