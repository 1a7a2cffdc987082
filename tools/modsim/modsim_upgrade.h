#pragma once
// The simulated module's side of a network firmware upgrade (README.md, "Network firmware upgrade"):
// 1. the 30-byte upgrade-mode packet on UDP port 9 (six 0xAA bytes, then the module's MAC four times) puts
//    the module with that MAC into upgrade mode;
// 2. it broadcasts a 300-byte BOOTP request from 0.0.0.0:68 to port 67 (through a packet socket: a normal
//    UDP socket would send from the host's address) with its MAC and the firmware tag it accepts, again
//    every two seconds until a reply comes (five tries);
// 3. the reply (to port 68, op 2, its MAC and transaction id) gives its address and the server's;
// 4. it fetches the firmware by TFTP from the server (octet mode, 512-byte blocks), checks the image's
//    header and tag, and from then on reports the image's version (kept in its state file).
// A module that asks already takes no further upgrade-mode packet until it is done.
// Faults for tests: never answers the packet, a wrong tag, a request with another MAC, no fetch after
// the reply, a transfer aborted after its first block, the first upgrade-mode packet lost; for every module
// or only those --fault-mac names.
//
// The packet code (upgrade-mode packet, BOOTP request and reply, the image header, the TFTP client steps)
// does no I/O; TSimUpgradeSide does the sockets.

#include "tools/modsim/modsim_module.h"
#include "tools/modsim/modsim_udp.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QUdpSocket;

enum class TSimUpgradeFault {
    sfNone,
    sfSilent,    // the upgrade-mode packet is ignored
    sfOtherMac,  // the BOOTP request carries another MAC than the search answer
    sfNoFetch,   // the reply is taken, but no file is fetched
    sfAbort,     // the transfer is aborted after its first block
    sfLoseFirst, // the first upgrade-mode packet is lost on the way
};
// "silent", "other-mac", "no-fetch", "abort", "lose-first"; nothing for another word.
std::optional<TSimUpgradeFault> SimUpgradeFaultFromName(const QString& AsName);

struct TSimUpgradeOptions {
    QByteArray Tag; // the firmware tag the modules accept; empty: their model's (SimFirmwareTag)
    TSimUpgradeFault Fault = TSimUpgradeFault::sfNone;
    int iBootpRetryMs = 2000;
    int iBootpTries = 5;
    int iTftpTimeoutMs = 2000;
    int iTftpTries = 5;
};

// The firmware tag of a model: R3XA, R52A, R34B, R52B.
QByteArray SimFirmwareTag(int AiModel);

// The MAC (12 upper-case hex digits) an upgrade-mode packet names; empty for anything else.
QString SimUpgradeModeMac(const QByteArray& AData);
// A module's BOOTP request: op 1, htype 1, hlen 6, hops 0, flags 0, the MAC in chaddr, the tag in sname.
QByteArray SimBootpRequest(const QString& AsMac, quint32 AiXid, const QByteArray& ATag);

struct TSimBootpReply {
    QHostAddress YourIp;   // yiaddr: the module's address
    QHostAddress ServerIp; // siaddr: where the file is
    QByteArray Tag;        // sname's first 4 bytes, as carried back
};
// The reply to the request with this MAC and transaction id; nothing for any other datagram.
std::optional<TSimBootpReply> SimBootpReplyFor(const QByteArray& AData, const QString& AsMac, quint32 AiXid);

// A firmware image as the module receives it (the file without its first 4 bytes): a header line
// "OXFW <tag> <version>\n" within the first 64 bytes, then the payload.
struct TSimImage {
    QByteArray Tag;
    QString sVersion;
};
std::optional<TSimImage> SimParseImage(const QByteArray& AReceived, QString& AsError);
// A whole firmware file: the tag, the header line, the payload.
QByteArray SimMakeImageFile(const QByteArray& ATag, const QString& AsVersion, const QByteArray& APayload);

// An IPv4 datagram with a UDP header (checksum 0: none), for the packet socket.
QByteArray SimIpv4UdpPacket(quint32 AiSrc, quint16 AiSrcPort, quint32 AiDst, quint16 AiDstPort,
                            const QByteArray& APayload);

// The module's TFTP client for one read request, without I/O.
class TSimTftpFetch {
public:
    static constexpr int BlockSize = 512;
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024; // a larger image does not fit the module

    struct TStep {
        QByteArray Send; // to the server's transfer port (69 until the first block named it)
        bool bDone = false;
        bool bOk = false;
        QString sError;
    };
    explicit TSimTftpFetch(int AiTries = 5) : FiTries(AiTries) {}

    QByteArray Request(const QByteArray& AsFileName);
    // A datagram from the server, from AiFromPort.
    TStep Receive(const QByteArray& AData, quint16 AiFromPort);
    TStep TimeOut();
    // The port to send to: the server's transfer port, or 69 before the first block.
    quint16 ServerPort() const { return FiServerPort ? FiServerPort : 69; }
    const QByteArray& Data() const { return FData; }
    int Blocks() const { return FiExpect - 1; }

private:
    static TStep Send(const QByteArray& APacket);
    TStep Fail(const QString& AsError, const QByteArray& ASend = {});

    int FiTries;
    int FiTried = 0;
    quint16 FiServerPort = 0;
    int FiExpect = 1; // the next block, counted without wrap
    QByteArray FData;
    QByteArray FLastSent;
    bool FbDone = false;
};

class TSimUpgradeSide : public QObject {
    Q_OBJECT
public:
    explicit TSimUpgradeSide(TSimUpgradeOptions AOptions, QObject* AParent = nullptr);
    ~TSimUpgradeSide() override;

    // A module on its endpoint (as the network side bound it); the options' fault applies to it when
    // AbFaulty.
    void AddModule(TSimModule& AModule, const TSimEndpoint& AEndpoint, bool AbFaulty = true);
    // Listens on port 9 of every module address. False with the reason when a port cannot be bound (the
    // modules then simply never enter upgrade mode).
    bool Start(QString& AsError);

    // --verbose lines, and warnings that always reach stderr.
    void RegisterOnLog(std::function<void(const QString&)> A) { OnLog = std::move(A); }
    void RegisterOnWarn(std::function<void(const QString&)> A) { OnWarn = std::move(A); }

private:
    struct TUpModule;

    void UpModePacket(QUdpSocket* ASocket, const QString& AsBoundIp);
    void Enter(TUpModule& AModule, int AiInterfaceIndex);
    void SendBootp(TUpModule& AModule);
    void BootpReplies();
    void Fetch(TUpModule& AModule, const TSimBootpReply& AReply);
    void TftpReadable(TUpModule& AModule);
    void TftpStep(TUpModule& AModule, const TSimTftpFetch::TStep& AStep);
    void Finish(TUpModule& AModule, const QString& AsWhy);
    bool OpenBootpSockets(QString& AsError);
    void Log(const TUpModule& AModule, const QString& AsText) const;
    void Warn(const TUpModule& AModule, const QString& AsText) const;

    TSimUpgradeOptions FOptions;
    std::vector<std::unique_ptr<TUpModule>> FModules;
    std::vector<std::unique_ptr<QUdpSocket>> FUpModeSockets; // port 9, one per module address
    std::unique_ptr<QUdpSocket> FBootpClient;                // 0.0.0.0:68, the replies
    int FiPacketSocket = -1;                                 // the requests, from 0.0.0.0
    std::function<void(const QString&)> OnLog;
    std::function<void(const QString&)> OnWarn;
};
