/*
 * Converts between raw datagrams and the BOOTP structure and builds the two packets an upgrade
 * sends. Incoming bytes pass through AcceptedBootpRequest, and BootpReplyTo turns an accepted
 * request into its answer. Failures come back as an empty optional, never as a half-filled packet.
 */
#include "reflash/uRefloPackets.h"

#include "infra/uCommon.h"

#include <cstring>

QByteArray TBootpPacket::ArrByte() const {
    return QByteArray(reinterpret_cast<const char*>(this), Size);
}

std::optional<TBootpPacket> TBootpPacket::FromBytes(const QByteArray& AData) {
    if (AData.size() != Size) return std::nullopt;
    TBootpPacket p;
    // The length check above makes this copy fill the structure exactly, without reading past the
    // data.
    std::memcpy(static_cast<void*>(&p), AData.constData(), Size);
    return p;
}

bool TBootpPacket::IsAcceptedRequest() const {
    // Zero reads the same in either byte order, so the flags need no conversion.
    return ucOp == 1 && ucHType == 1 && ucHLen == 6 && ucHops == 0 && usFlags == 0;
}

QString TBootpPacket::MacText() const {
    return BufToHexStr(reinterpret_cast<const char*>(pucCHAddr), 6, QString());
}

QByteArray TBootpPacket::FirmwareTag() const {
    return QByteArray(pcSName, 4);
}

std::optional<TBootpPacket> AcceptedBootpRequest(const QByteArray& ADatagram) {
    const std::optional<TBootpPacket> packet = TBootpPacket::FromBytes(ADatagram);
    if (!packet || !packet->IsAcceptedRequest()) return std::nullopt;
    return packet;
}

std::optional<std::uint32_t> WireIpv4(const QString& AsIp) {
    if (!IsIpv4Text(AsIp)) return std::nullopt;
    // The same items IsIpv4Text accepted, each read as a decimal number.
    const QStringList parts = SplitText(AsIp, QLatin1Char('.'));
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(parts[i].toInt());
    std::uint32_t wire = 0;
    std::memcpy(&wire, bytes, 4);
    return wire;
}

std::optional<TBootpPacket> BootpReplyTo(const TBootpPacket& ARequest, const QString& AsDevIp,
                                         const QString& AsSvrIp) {
    const std::optional<std::uint32_t> dev = WireIpv4(AsDevIp);
    const std::optional<std::uint32_t> svr = WireIpv4(AsSvrIp);
    if (!dev || !svr) return std::nullopt;
    // The copy echoes ulXID and pucCHAddr, by which a BOOTP client recognises the answer to its
    // own request.
    TBootpPacket reply = ARequest;
    reply.ucOp = 2;
    reply.ulCIAddr = *dev;
    reply.ulYIAddr = *dev;
    reply.ulSIAddr = *svr;
    return reply;
}

std::optional<QByteArray> UpgradeModePacket(const QString& AsMac) {
    if (!IsMacText(AsMac, QString())) return std::nullopt;
    const std::optional<QByteArray> mac = HexStrToBytes(AsMac);
    if (!mac || mac->size() != 6) return std::nullopt;
    QByteArray packet(6, char(0xAA));
    for (int i = 0; i < 4; ++i)
        packet.append(*mac);
    return packet;
}
