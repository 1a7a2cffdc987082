#pragma once
// The packets of a network firmware upgrade besides TFTP, without I/O: the upgrade-mode packet that puts a
// module into upgrade mode, and the 300-byte BOOTP message (RFC 951) with the vendor area as the modules
// use it.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// The 300-byte BOOTP message. Multi-byte numbers and addresses stay in wire (network) order as received.
struct TBootpPacket {
    static constexpr int Size = 300;

    std::uint8_t ucOp = 0;    // 1 request, 2 reply
    std::uint8_t ucHType = 0; // 1: Ethernet
    std::uint8_t ucHLen = 0;  // 6: MAC length
    std::uint8_t ucHops = 0;
    std::uint32_t ulXID = 0;
    std::uint16_t usSecs = 0;
    std::uint16_t usFlags = 0; // 0x8000 in wire order: the client asks for a broadcast reply
    std::uint32_t ulCIAddr = 0;
    std::uint32_t ulYIAddr = 0;
    std::uint32_t ulSIAddr = 0;
    std::uint32_t ulGIAddr = 0;
    std::uint8_t pucCHAddr[16] = {}; // first 6 bytes: the module's MAC
    char pcSName[64] = {};           // first 4 bytes: the module's firmware tag
    char pcFile[128] = {};
    std::uint8_t bootpb1 = 0, bootpb2 = 0, bootpb3 = 0, bootpb4 = 0, bootpb5 = 0, bootpb6 = 0;
    std::uint8_t NiAddr[4] = {};
    std::uint8_t PxeUseSet[54] = {};

    // The message as it goes on the wire.
    QByteArray ArrByte() const;
    // The message from exactly 300 bytes; nothing for any other length.
    static std::optional<TBootpPacket> FromBytes(const QByteArray& AData);

    // A request this server answers: op 1, htype 1, hlen 6, hops 0, flags 0 (a client that asks for a
    // broadcast reply is not one of the modules).
    bool IsAcceptedRequest() const;
    // The module's MAC as 12 upper-case hex digits.
    QString MacText() const;
    // The first 4 bytes of sname: the firmware tag.
    QByteArray FirmwareTag() const;
};

static_assert(sizeof(TBootpPacket) == TBootpPacket::Size, "the BOOTP message is 300 bytes without padding");
static_assert(offsetof(TBootpPacket, ulXID) == 4 && offsetof(TBootpPacket, usFlags) == 10 &&
              offsetof(TBootpPacket, ulSIAddr) == 20 && offsetof(TBootpPacket, pucCHAddr) == 28 &&
              offsetof(TBootpPacket, pcSName) == 44 && offsetof(TBootpPacket, pcFile) == 108 &&
              offsetof(TBootpPacket, bootpb1) == 236 && offsetof(TBootpPacket, NiAddr) == 242 &&
              offsetof(TBootpPacket, PxeUseSet) == 246);

// A datagram that arrived at port 67 as a request this server answers: exactly 300 bytes that
// IsAcceptedRequest; nothing for anything else.
std::optional<TBootpPacket> AcceptedBootpRequest(const QByteArray& ADatagram);

// A dotted IPv4 text as 4 bytes in network order, as BOOTP address fields hold it; nothing for another text.
std::optional<std::uint32_t> WireIpv4(const QString& AsIp);

// The reply to an accepted request: a copy with op 2, ciaddr and yiaddr set to the module's address and
// siaddr to the server's; every other byte as received. Nothing when an address is not a dotted IPv4 text.
std::optional<TBootpPacket> BootpReplyTo(const TBootpPacket& ARequest, const QString& AsDevIp,
                                         const QString& AsSvrIp);

// The 30-byte upgrade-mode packet: six 0xAA bytes, then the MAC four times. Nothing unless AsMac is exactly
// 12 hex digits.
std::optional<QByteArray> UpgradeModePacket(const QString& AsMac);
