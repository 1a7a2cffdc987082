/*
 * Recognises an eight-byte status packet by its size, first two bytes and last byte, in hex text
 * or raw form; only the hex path also extracts command and value.
 */
#include "link/uParseCan.h"

#include "infra/uCommon.h"

TrCanStatus TCanStatusParse::GetCanStatus(const QString& AsText) {
    TrCanStatus status;
    const std::optional<QByteArray> bytes = HexStrToBytes(AsText);
    if (!bytes || bytes->size() != 8) return status;
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(bytes->at(i)); };
    if (byte(0) != 0xAA || byte(1) != 0x00 || byte(7) != 0x55) return status;
    status.bValid = true;
    status.CanCmd = byte(2);
    // The most significant byte comes first: 00 00 01 02 gives 258.
    status.CanValue = (std::uint32_t(byte(3)) << 24) | (std::uint32_t(byte(4)) << 16) |
                      (std::uint32_t(byte(5)) << 8) | std::uint32_t(byte(6));
    return status;
}

bool TCanStatusParse::IsStatusPacket(const QByteArray& AData) {
    // Without the cast, a signed char would hold 0xAA as -86 and never match.
    return AData.size() == 8 && static_cast<std::uint8_t>(AData[0]) == 0xAA && AData[1] == 0 &&
           static_cast<std::uint8_t>(AData[7]) == 0x55;
}
