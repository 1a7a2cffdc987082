/*
 * Plays a module's firmware upgrade from the network side, up to the point where the new version
 * is stored in the TSimModule. An upgrade-mode packet moves a module from idle to BOOTP, a
 * matching reply moves it to the TFTP fetch, and Finish brings it back to idle from either state,
 * whatever the outcome. The free functions build and check packets and do no I/O; TSimTftpFetch
 * decides what to send next, and TSimUpgradeSide owns the sockets and timers and carries those
 * decisions out. The upgrade-mode sockets, the BOOTP client socket and the packet socket are
 * shared by the whole fleet, so incoming packets are matched to modules by MAC. AddModule must
 * come before Start, which binds the addresses it finds then.
 */
#include "tools/modsim/modsim_upgrade.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int BootpSize = 300;
// Six bytes AA followed by the six-byte MAC four times: 6 + 4 * 6 = 30.
constexpr int UpModeSize = 30;
constexpr quint16 BootpServerPort = 67;
constexpr quint16 BootpClientPort = 68;
constexpr quint16 UpModePort = 9;
const QByteArray ImageMagic = QByteArrayLiteral("OXFW ");
// The newline must lie within this many bytes. The longest valid header is 5 + 4 + 1 + 31 = 41
// bytes before its newline, so the limit never cuts off a good one, and a file without a header is
// not searched to its end.
constexpr int ImageHeaderMax = 64;
constexpr int VersionMax = 31;

QByteArray MacBytes(const QString& AsMac) {
    return QByteArray::fromHex(AsMac.toLatin1());
}

// Reads two bytes in network order: 01 02 gives 258. Each char goes through quint8 first, because
// where char is signed a byte such as 0x80 would be sign-extended and spoil the upper half. The
// caller must make sure that AiAt + 1 is inside the data.
quint16 Word(const QByteArray& AData, int AiAt) {
    return static_cast<quint16>((static_cast<quint8>(AData[AiAt]) << 8) |
                                static_cast<quint8>(AData[AiAt + 1]));
}

QByteArray WordBytes(quint16 AiValue) {
    QByteArray out(2, '\0');
    out[0] = static_cast<char>(AiValue >> 8);
    out[1] = static_cast<char>(AiValue & 0xFF);
    return out;
}

QByteArray TftpAck(quint16 AiBlock) {
    return WordBytes(4) + WordBytes(AiBlock);
}

// The closing zero byte belongs to the packet: TFTP error messages are zero-terminated strings.
QByteArray TftpError(quint16 AiCode, const QByteArray& AsMessage) {
    return WordBytes(5) + WordBytes(AiCode) + AsMessage + '\0';
}

// The MAC a module with the "other-mac" fault puts into its request: the same digits behind another first
// byte, so it is never another module's of the fleet.
QString OtherMac(const QString& AsMac) {
    // A MAC that already begins with FE gets FC instead, since putting FE in front would give back
    // the module's own MAC and the fault would have no effect.
    return (AsMac.startsWith(QLatin1String("FE")) ? QStringLiteral("FC") : QStringLiteral("FE")) +
           AsMac.mid(2);
}

QString Dotted(const QHostAddress& AAddress) {
    return AAddress.toString();
}

} // namespace

// Names match exactly, including case. Anything else, the empty string too, gives nullopt, so the
// caller can tell a mistyped name from a valid fault.
std::optional<TSimUpgradeFault> SimUpgradeFaultFromName(const QString& AsName) {
    if (AsName == QLatin1String("silent")) return TSimUpgradeFault::sfSilent;
    if (AsName == QLatin1String("other-mac")) return TSimUpgradeFault::sfOtherMac;
    if (AsName == QLatin1String("no-fetch")) return TSimUpgradeFault::sfNoFetch;
    if (AsName == QLatin1String("abort")) return TSimUpgradeFault::sfAbort;
    if (AsName == QLatin1String("lose-first")) return TSimUpgradeFault::sfLoseFirst;
    return std::nullopt;
}

// The tag that a module announces in its BOOTP request and later demands in the firmware header,
// unless the options set another one. Model numbers other than 1 to 3 share the default tag.
QByteArray SimFirmwareTag(int AiModel) {
    switch (AiModel) {
    case 1:
        return QByteArrayLiteral("R3XA");
    case 2:
        return QByteArrayLiteral("R52A");
    case 3:
        return QByteArrayLiteral("R34B");
    default:
        return QByteArrayLiteral("R52B");
    }
}

// Returns the MAC as 12 upper-case hex digits, or an empty string when the packet is not exactly
// an upgrade-mode packet. The size is tested first, so the reads that follow stay inside the data.
QString SimUpgradeModeMac(const QByteArray& AData) {
    if (AData.size() != UpModeSize || AData.left(6) != QByteArray(6, char(0xAA))) return QString();
    const QByteArray mac = AData.mid(6, 6);
    // Compares the copies at offsets 12, 18 and 24 with the first one at offset 6; a single
    // differing byte rejects the packet.
    for (int i = 1; i < 4; ++i)
        if (AData.mid(6 + 6 * i, 6) != mac) return QString();
    return QString::fromLatin1(mac.toHex()).toUpper();
}

// Builds the fixed 300-byte BOOTP layout: transaction number at 4, hardware address at 28, server
// name field at 44. The tag travels in the first four bytes of that name field. Everything not set
// here stays zero, including the client address, as the module does not claim one yet.
QByteArray SimBootpRequest(const QString& AsMac, quint32 AiXid, const QByteArray& ATag) {
    QByteArray p(BootpSize, '\0');
    p[0] = 1; // op: request
    p[1] = 1; // htype: Ethernet
    p[2] = 6; // hlen
    const quint32 xid = qToBigEndian(AiXid);
    std::memcpy(p.data() + 4, &xid, 4);
    // Padding and truncating to exactly six bytes keeps replace from changing the length of the
    // packet, which would shift every field behind it. The tag below is treated the same way.
    p.replace(28, 6, MacBytes(AsMac).leftJustified(6, '\0', true));
    p.replace(44, 4, ATag.leftJustified(4, '\0', true));
    return p;
}

// Accepts a reply only if it answers this very request: Ethernet reply, same transaction number,
// same hardware address. AsMac must therefore be the MAC that was sent, which under the other-mac
// fault is not the module's own. A reply without a client address or a server address is refused
// too, as the fetch needs both.
std::optional<TSimBootpReply> SimBootpReplyFor(const QByteArray& AData, const QString& AsMac, quint32 AiXid) {
    if (AData.size() != BootpSize || AData[0] != 2 || AData[1] != 1 || AData[2] != 6) return std::nullopt;
    quint32 xid = 0;
    std::memcpy(&xid, AData.constData() + 4, 4);
    if (qFromBigEndian(xid) != AiXid || AData.mid(28, 6) != MacBytes(AsMac)) return std::nullopt;
    quint32 yi = 0, si = 0;
    std::memcpy(&yi, AData.constData() + 16, 4);
    std::memcpy(&si, AData.constData() + 20, 4);
    TSimBootpReply reply{QHostAddress(qFromBigEndian(yi)), QHostAddress(qFromBigEndian(si)),
                         AData.mid(44, 4)};
    if (reply.YourIp.toIPv4Address() == 0 || reply.ServerIp.toIPv4Address() == 0) return std::nullopt;
    return reply;
}

// Reads the header line at the start of the fetched bytes. In "OXFW R3XA V1.1.0" the newline is at
// index 16, so the 11 bytes from index 5 are split into "R3XA" and "V1.1.0". The payload behind
// the newline is not examined. AsError is set whenever nullopt is returned.
std::optional<TSimImage> SimParseImage(const QByteArray& AReceived, QString& AsError) {
    const qsizetype end = AReceived.left(ImageHeaderMax).indexOf('\n');
    if (!AReceived.startsWith(ImageMagic) || end < 0) {
        AsError = QStringLiteral("no firmware header (\"OXFW <tag> <version>\" line)");
        return std::nullopt;
    }
    const QList<QByteArray> fields = AReceived.mid(ImageMagic.size(), end - ImageMagic.size()).split(' ');
    // Splitting at each single space means that a doubled or trailing space yields a third field
    // and the header is refused.
    if (fields.size() != 2 || fields[0].size() != 4 || fields[1].isEmpty() || fields[1].size() > VersionMax) {
        AsError = QStringLiteral("malformed firmware header");
        return std::nullopt;
    }
    // A comma would break the comma-separated search answer that carries the version. The range
    // test also refuses a carriage return, so a header line ending in CR LF does not pass. Bytes
    // above 0x7F fail whether char is signed (negative, so below the space) or unsigned (above the
    // tilde).
    for (const char c : fields[1])
        if (c <= ' ' || c > '~' || c == ',') {
            AsError = QStringLiteral("the firmware header's version holds a character a module cannot show");
            return std::nullopt;
        }
    return TSimImage{fields[0], QString::fromLatin1(fields[1])};
}

// The tag appears twice: once in front of the magic and once inside the header. SimParseImage
// wants data that starts at the magic, so it refuses the whole file as built here; the four
// leading bytes have to be taken off before the module receives it.
QByteArray SimMakeImageFile(const QByteArray& ATag, const QString& AsVersion, const QByteArray& APayload) {
    return ATag + ImageMagic + ATag + ' ' + AsVersion.toLatin1() + '\n' + APayload;
}

// Builds the packet from the IP header onwards, because the packet socket it is sent through
// leaves only the link-layer header to the kernel. Addresses and ports come in host byte order.
QByteArray SimIpv4UdpPacket(quint32 AiSrc, quint16 AiSrcPort, quint32 AiDst, quint16 AiDstPort,
                            const QByteArray& APayload) {
    const int total = 20 + 8 + static_cast<int>(APayload.size());
    QByteArray ip(20, '\0');
    ip[0] = 0x45; // version 4, 5 words
    ip.replace(2, 2, WordBytes(static_cast<quint16>(total)));
    ip[8] = 64; // time to live
    ip[9] = 17; // UDP
    const quint32 src = qToBigEndian(AiSrc), dst = qToBigEndian(AiDst);
    std::memcpy(ip.data() + 12, &src, 4);
    std::memcpy(ip.data() + 16, &dst, 4);
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += Word(ip, i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    ip.replace(10, 2, WordBytes(static_cast<quint16>(~sum)));
    // A UDP checksum of zero means "not computed", which IPv4 permits.
    const QByteArray udp = WordBytes(AiSrcPort) + WordBytes(AiDstPort) +
                           WordBytes(static_cast<quint16>(8 + APayload.size())) + WordBytes(0);
    return ip + udp + APayload;
}

// Builds the read request and keeps it in FLastSent, so that TimeOut can repeat it while no block
// has arrived yet.
QByteArray TSimTftpFetch::Request(const QByteArray& AsFileName) {
    FLastSent = WordBytes(1) + AsFileName + '\0' + "octet" + '\0';
    return FLastSent;
}

TSimTftpFetch::TStep TSimTftpFetch::Send(const QByteArray& APacket) {
    TStep step;
    step.Send = APacket;
    return step;
}

// Ends the transfer: later calls of Receive and TimeOut return an empty step. ASend may be empty
// when the server needs no answer, for example after its own error packet or its silence.
TSimTftpFetch::TStep TSimTftpFetch::Fail(const QString& AsError, const QByteArray& ASend) {
    FbDone = true;
    return {ASend, true, false, AsError};
}

// Handles one packet from the server and returns what to send and whether the transfer is over.
// Packets that are too short, come from another port or carry an unexpected block number give an
// empty step: nothing is sent and nothing changes.
TSimTftpFetch::TStep TSimTftpFetch::Receive(const QByteArray& AData, quint16 AiFromPort) {
    if (FbDone || AData.size() < 4) return {};
    if (FiServerPort && AiFromPort != FiServerPort) return {}; // a stranger: not this transfer
    const quint16 opcode = Word(AData, 0);
    if (opcode == 5) {
        const QByteArray message = AData.mid(4).split('\0').front();
        return Fail(QStringLiteral("the server sent error %1: %2")
                        .arg(Word(AData, 2))
                        .arg(QString::fromLatin1(message.left(200))));
    }
    if (opcode != 3)
        return Fail(QStringLiteral("unexpected TFTP packet %1").arg(opcode),
                    TftpError(4, "Illegal TFTP operation"));
    // A TFTP server answers from a port of its own choosing, so the first data packet fixes the
    // port for the rest of the transfer.
    FiServerPort = AiFromPort;
    const quint16 block = Word(AData, 2);
    // FiExpect keeps counting while the block number on the wire has 16 bits and wraps: after
    // block 65535, FiExpect is 65536 and block 0 is expected. The cast in the comparison below
    // makes 65535 the previous block in that case. The test FiExpect > 1 keeps a block 0 at the
    // very start from passing as a repeat.
    const quint16 expected = static_cast<quint16>(FiExpect);
    if (block == static_cast<quint16>(expected - 1) && FiExpect > 1)
        return Send(FLastSent); // the ACK was lost
    if (block != expected) return {};
    const QByteArray data = AData.mid(4);
    // Checked before appending, so FData never grows beyond MaxBytes.
    if (FData.size() + data.size() > MaxBytes)
        return Fail(QStringLiteral("the file is larger than %1 bytes").arg(MaxBytes),
                    TftpError(3, "File too large"));
    FData += data;
    ++FiExpect;
    // Only new data resets the count; a repeated block does not.
    FiTried = 0;
    FLastSent = TftpAck(block);
    // A short block marks the end of the file. A file whose size is an exact multiple of BlockSize
    // therefore ends with an empty block, which takes this path too.
    if (data.size() < BlockSize) {
        FbDone = true;
        return {FLastSent, true, true, QString()};
    }
    return Send(FLastSent);
}

// Called when nothing useful came in time. FiTries counts the first sending as well: with 3, the
// packet goes out again after the first and second time-out, and the third one fails the transfer.
TSimTftpFetch::TStep TSimTftpFetch::TimeOut() {
    if (FbDone) return {};
    if (++FiTried >= FiTries) return Fail(QStringLiteral("the server stopped answering"));
    return Send(FLastSent);
}

// One module's progress through an upgrade. Tftp is set only while State is usFetch; Fetch and
// Server are set when that state begins and keep their last values afterwards.
struct TSimUpgradeSide::TUpModule {
    enum TState { usIdle, usBootp, usFetch };
    TSimModule* Module = nullptr;
    TSimEndpoint Endpoint;
    QByteArray Tag;
    TSimUpgradeFault Fault = TSimUpgradeFault::sfNone; // the options' fault, when it applies to this module
    TState State = usIdle;
    quint32 iXid = 0;
    QString sRequestMac; // the MAC the BOOTP request carries
    int iInterface = 0;
    int iTries = 0;
    // Counted only under the lose-first fault, because the test in UpModePacket evaluates the
    // fault first. It is not reset by a new upgrade, so one packet is lost per run.
    int iUpModePackets = 0; // received so far
    QTimer Timer;           // BOOTP resends, TFTP time-outs
    std::unique_ptr<QUdpSocket> Tftp;
    std::unique_ptr<TSimTftpFetch> Fetch;
    QHostAddress Server;
};

TSimUpgradeSide::TSimUpgradeSide(TSimUpgradeOptions AOptions, QObject* AParent)
    : QObject(AParent), FOptions(std::move(AOptions)) {}

// The packet socket is a plain descriptor and must be closed by hand; the Qt sockets go with their
// owners.
TSimUpgradeSide::~TSimUpgradeSide() {
    if (FiPacketSocket >= 0) ::close(FiPacketSocket);
}

// The module stays the caller's and must outlive this object, which keeps a pointer to it.
void TSimUpgradeSide::AddModule(TSimModule& AModule, const TSimEndpoint& AEndpoint, bool AbFaulty) {
    auto m = std::make_unique<TUpModule>();
    m->Module = &AModule;
    m->Endpoint = AEndpoint;
    m->Fault = AbFaulty ? FOptions.Fault : TSimUpgradeFault::sfNone;
    m->Tag = FOptions.Tag.isEmpty() ? SimFirmwareTag(AModule.Model().iModel) : FOptions.Tag;
    m->Timer.setSingleShot(true);
    // The raw pointer stays valid when FModules grows, since the vector moves the unique_ptrs and
    // not the modules they own.
    TUpModule* raw = m.get();
    // One timer serves both waiting states, so State decides what an expiry means: another BOOTP
    // request, or a time-out for the TFTP transfer.
    connect(&m->Timer, &QTimer::timeout, this, [this, raw] {
        if (raw->State == TUpModule::usBootp) {
            SendBootp(*raw);
        } else if (raw->State == TUpModule::usFetch) {
            TftpStep(*raw, raw->Fetch->TimeOut());
        }
    });
    FModules.push_back(std::move(m));
}

// Binds one socket per distinct address, because modules may share an address and a second
// exclusive bind to the same port would fail. A failure does not stop the loop, so AsError names
// every address that could not be bound, and the sockets that did bind stay in use.
bool TSimUpgradeSide::Start(QString& AsError) {
    QStringList addresses;
    for (const auto& m : FModules)
        if (!addresses.contains(m->Endpoint.sIp)) addresses.append(m->Endpoint.sIp);
    QStringList failed;
    for (const QString& ip : addresses) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(QHostAddress(ip), UpModePort, QAbstractSocket::DontShareAddress)) {
            failed.append(QStringLiteral("%1:%2: %3").arg(ip).arg(UpModePort).arg(socket->errorString()));
            continue;
        }
        QUdpSocket* s = socket.get();
        // The address is captured by value along with the socket: UpModePacket uses it to tell
        // which modules could have heard the packet.
        connect(s, &QUdpSocket::readyRead, this, [this, s, ip] { UpModePacket(s, ip); });
        FUpModeSockets.push_back(std::move(socket));
    }
    if (failed.isEmpty()) return true;
    AsError =
        QStringLiteral("upgrade-mode packets cannot be received on %1 (ports below 1024 need a privilege: "
                       "run it in scripts/testnet, or give it cap_net_bind_service and cap_net_raw)")
            .arg(failed.join(QStringLiteral(", ")));
    return false;
}

void TSimUpgradeSide::Log(const TUpModule& AModule, const QString& AsText) const {
    if (OnLog) OnLog(QStringLiteral("%1 upgrade: %2").arg(AModule.Endpoint.sMac, AsText));
}

void TSimUpgradeSide::Warn(const TUpModule& AModule, const QString& AsText) const {
    if (OnWarn) OnWarn(QStringLiteral("%1 upgrade: %2").arg(AModule.Endpoint.sMac, AsText));
}

// Passes each valid packet to the modules that have both the bound address and the MAC. The faults
// are tested before the state, and only an idle module enters upgrade mode, so a repeated packet
// cannot restart an exchange under way.
void TSimUpgradeSide::UpModePacket(QUdpSocket* ASocket, const QString& AsBoundIp) {
    while (ASocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = ASocket->receiveDatagram();
        if (!datagram.isValid()) break;
        const QString mac = SimUpgradeModeMac(datagram.data());
        if (mac.isEmpty()) continue; // not an upgrade-mode packet
        for (const auto& m : FModules) {
            if (m->Endpoint.sIp != AsBoundIp || m->Endpoint.sMac.compare(mac, Qt::CaseInsensitive) != 0)
                continue;
            if (m->Fault == TSimUpgradeFault::sfLoseFirst && m->iUpModePackets++ == 0) {
                Log(*m, QStringLiteral("upgrade-mode packet lost (--upgrade-fault lose-first)"));
            } else if (m->Fault == TSimUpgradeFault::sfSilent) {
                Log(*m, QStringLiteral("upgrade-mode packet ignored (--upgrade-fault silent)"));
            } else if (m->State == TUpModule::usFetch) {
                Log(*m, QStringLiteral("upgrade-mode packet ignored: a transfer is running"));
            } else if (m->State == TUpModule::usBootp) {
                Log(*m, QStringLiteral("upgrade-mode packet ignored: in upgrade mode already"));
            } else {
                Enter(*m, datagram.interfaceIndex());
            }
        }
    }
}

// Starts the BOOTP phase. If the sockets cannot be opened, the module stays idle, and the next
// upgrade-mode packet tries again.
void TSimUpgradeSide::Enter(TUpModule& AModule, int AiInterfaceIndex) {
    // The interface of the module's own address; a module on 0.0.0.0 answers where the packet came in.
    AModule.iInterface = AiInterfaceIndex;
    const QHostAddress own(AModule.Endpoint.sIp);
    if (own.toIPv4Address() != 0)
        for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry& e : nif.addressEntries())
                if (e.ip() == own) AModule.iInterface = nif.index();
    QString error;
    if (!OpenBootpSockets(error)) {
        Warn(AModule, QStringLiteral("cannot send BOOTP requests: %1").arg(error));
        return;
    }
    AModule.State = TUpModule::usBootp;
    // A fresh number for every attempt keeps a late reply to an earlier attempt from being taken
    // for this one.
    AModule.iXid = QRandomGenerator::global()->generate();
    AModule.sRequestMac = AModule.Fault == TSimUpgradeFault::sfOtherMac ? OtherMac(AModule.Endpoint.sMac)
                                                                        : AModule.Endpoint.sMac;
    AModule.iTries = 0;
    Log(AModule, QStringLiteral("upgrade mode; BOOTP request with MAC %1, tag \"%2\"")
                     .arg(AModule.sRequestMac, QString::fromLatin1(AModule.Tag)));
    SendBootp(AModule);
}

// Opens the shared sockets on the first upgrade and reuses them afterwards. Each is tested on its
// own, so when the second fails the first is kept and the next call retries only what is missing.
bool TSimUpgradeSide::OpenBootpSockets(QString& AsError) {
    if (!FBootpClient) {
        auto client = std::make_unique<QUdpSocket>();
        // Every simulator on a host hears the replies, as every module on a network does.
        if (!client->bind(QHostAddress::AnyIPv4, BootpClientPort,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            AsError = QStringLiteral("port %1: %2").arg(BootpClientPort).arg(client->errorString());
            return false;
        }
        connect(client.get(), &QUdpSocket::readyRead, this, &TSimUpgradeSide::BootpReplies);
        FBootpClient = std::move(client);
    }
    if (FiPacketSocket < 0) {
        FiPacketSocket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (FiPacketSocket < 0) {
            AsError = QStringLiteral("packet socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

// Sends one request and arms the timer, which calls this again until a reply stops it. With
// iBootpTries at 3, calls one to three send and the fourth gives up, so the last request gets its
// full waiting time too. A failed send counts as a try and is retried in the same way.
void TSimUpgradeSide::SendBootp(TUpModule& AModule) {
    if (AModule.iTries++ >= FOptions.iBootpTries) {
        Finish(AModule, QStringLiteral("no BOOTP reply after %1 requests").arg(FOptions.iBootpTries));
        return;
    }
    const QByteArray packet =
        SimIpv4UdpPacket(0, BootpClientPort, 0xFFFFFFFF, BootpServerPort,
                         SimBootpRequest(AModule.sRequestMac, AModule.iXid, AModule.Tag));
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = AModule.iInterface;
    to.sll_halen = 6;
    // The Ethernet broadcast address, matching the IP broadcast destination in the packet.
    std::memset(to.sll_addr, 0xFF, 6);
    if (::sendto(FiPacketSocket, packet.constData(), static_cast<size_t>(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        Warn(AModule,
             QStringLiteral("BOOTP request not sent: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    else
        Log(AModule, QStringLiteral("BOOTP request %1 sent").arg(AModule.iTries));
    AModule.Timer.start(FOptions.iBootpRetryMs);
}

// Offers each datagram to every module waiting for a reply; MAC and transaction number pick the
// right one. Modules in other states are skipped, so a second reply cannot start a second fetch.
void TSimUpgradeSide::BootpReplies() {
    while (FBootpClient->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = FBootpClient->receiveDatagram();
        if (!datagram.isValid()) break;
        for (const auto& m : FModules) {
            if (m->State != TUpModule::usBootp) continue;
            const std::optional<TSimBootpReply> reply =
                SimBootpReplyFor(datagram.data(), m->sRequestMac, m->iXid);
            if (!reply) continue;
            m->Timer.stop();
            Log(*m,
                QStringLiteral("BOOTP reply from %1: address %2, server %3")
                    .arg(Dotted(datagram.senderAddress()), Dotted(reply->YourIp), Dotted(reply->ServerIp)));
            if (m->Fault == TSimUpgradeFault::sfNoFetch) {
                Finish(*m, QStringLiteral("no file fetched (--upgrade-fault no-fetch)"));
                continue;
            }
            Fetch(*m, *reply);
        }
    }
}

// Runs with the BOOTP timer already stopped. The socket is bound before the state changes, so a
// failure here ends the upgrade without a transfer ever existing. An address other than the
// module's own is only warned about, and the fetch goes on from the address in the reply.
void TSimUpgradeSide::Fetch(TUpModule& AModule, const TSimBootpReply& AReply) {
    // The module takes the address the reply gives; here that must be one of this host's.
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(AReply.YourIp, 0, QAbstractSocket::DontShareAddress)) {
        Finish(AModule, QStringLiteral("cannot take the address %1: %2")
                            .arg(Dotted(AReply.YourIp), socket->errorString()));
        return;
    }
    if (Dotted(AReply.YourIp) != AModule.Endpoint.sIp && AModule.Endpoint.sIp != QLatin1String("0.0.0.0"))
        Warn(AModule, QStringLiteral("the reply gives the address %1, not the module's %2")
                          .arg(Dotted(AReply.YourIp), AModule.Endpoint.sIp));
    AModule.State = TUpModule::usFetch;
    AModule.Server = AReply.ServerIp;
    AModule.Fetch = std::make_unique<TSimTftpFetch>(FOptions.iTftpTries);
    AModule.Tftp = std::move(socket);
    TUpModule* m = &AModule;
    connect(AModule.Tftp.get(), &QUdpSocket::readyRead, this, [this, m] { TftpReadable(*m); });
    Log(AModule, QStringLiteral("TFTP read request to %1").arg(Dotted(AReply.ServerIp)));
    TSimTftpFetch::TStep first;
    first.Send = AModule.Fetch->Request(QByteArrayLiteral("firmware.bin"));
    // The request goes through TftpStep like any later packet, which also starts the time-out for
    // the first block.
    TftpStep(AModule, first);
}

void TSimUpgradeSide::TftpReadable(TUpModule& AModule) {
    while (AModule.Tftp && AModule.Tftp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = AModule.Tftp->receiveDatagram();
        if (!datagram.isValid()) break;
        // The port is left to Receive, which learns it from the first data packet; the address is
        // known from the BOOTP reply and checked here.
        if (datagram.senderAddress().toIPv4Address() != AModule.Server.toIPv4Address()) continue;
        TSimTftpFetch::TStep step =
            AModule.Fetch->Receive(datagram.data(), static_cast<quint16>(datagram.senderPort()));
        // Replaces the step that would have acknowledged the block, so the server gets an error
        // packet instead of the ACK. A file that fits in a single block is done with that block
        // and is not aborted.
        if (AModule.Fault == TSimUpgradeFault::sfAbort && !step.bDone && AModule.Fetch->Blocks() >= 1)
            step = {TftpError(0, "Transfer aborted by the module"), true, false,
                    QStringLiteral("transfer aborted (--upgrade-fault abort)")};
        TftpStep(AModule, step);
        // Finish has given the socket away by now, and the transfer object must not be fed any
        // further.
        if (AModule.State != TUpModule::usFetch) return;
    }
}

// Carries out one step: send, then wait on, fail, or judge the received file. Sending comes first
// because the last ACK or an error packet still needs the socket, which Finish gives up.
void TSimUpgradeSide::TftpStep(TUpModule& AModule, const TSimTftpFetch::TStep& AStep) {
    if (!AStep.Send.isEmpty() && AModule.Tftp)
        AModule.Tftp->writeDatagram(AStep.Send, AModule.Server, AModule.Fetch->ServerPort());
    if (!AStep.bDone) {
        AModule.Timer.start(FOptions.iTftpTimeoutMs);
        return;
    }
    if (!AStep.bOk) {
        Finish(AModule, AStep.sError);
        return;
    }
    QString error;
    const std::optional<TSimImage> image = SimParseImage(AModule.Fetch->Data(), error);
    if (!image) {
        Finish(AModule, QStringLiteral("%1 bytes received, firmware refused: %2")
                            .arg(AModule.Fetch->Data().size())
                            .arg(error));
        return;
    }
    // Compared with the tag the module sent in its request, so firmware for another model is
    // refused even when the transfer and the header are in order.
    if (image->Tag != AModule.Tag) {
        Finish(AModule, QStringLiteral("firmware refused: its tag \"%1\" is not \"%2\"")
                            .arg(QString::fromLatin1(image->Tag), QString::fromLatin1(AModule.Tag)));
        return;
    }
    // The only place where an upgrade changes the module. The change handler is called as well,
    // since AbNotify defaults to true.
    AModule.Module->SetFlashedVersion(image->sVersion);
    Finish(AModule, QStringLiteral("%1 bytes received, firmware %2 installed")
                        .arg(AModule.Fetch->Data().size())
                        .arg(image->sVersion));
}

// The single way out of an upgrade, for success and failure alike; the module can be upgraded
// again afterwards.
void TSimUpgradeSide::Finish(TUpModule& AModule, const QString& AsWhy) {
    AModule.Timer.stop();
    AModule.State = TUpModule::usIdle;
    // Empty when the upgrade ends in the BOOTP phase. Releasing the pointer also ends the loop in
    // TftpReadable, which tests it before each read.
    if (AModule.Tftp) {
        // Its read handler may be on the stack: gone with the next turn of the event loop, or with this side.
        QUdpSocket* socket = AModule.Tftp.release();
        socket->setParent(this);
        socket->deleteLater();
    }
    Log(AModule, AsWhy);
}
