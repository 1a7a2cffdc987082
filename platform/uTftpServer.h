#pragma once
// Our TFTP server: read requests only (RFC 1350), octet mode, with blksize, tsize and timeout options
// (RFC 2347, 2348, 2349). Requests arrive on port 69 of each binding, on the thread that activated the
// server; each granted read request becomes a transfer on a port of its own with a worker thread of its
// own, so a long transfer never holds up the owner's event loop.
//
// The owner decides about every read request (OnReadFile: grant and stream); the requested file name is
// passed on for the log and never used to open anything. Write requests, other modes (netascii, mail) and
// requests with unacceptable options are answered with an error packet, as are requests over the limits
// (TTftpLimits: transfers at once in all and per peer address). Only a well-formed request, or a peer with
// a transfer running, gets an error packet: anything else from a stranger is dropped unanswered, so a
// forged sender address cannot turn the server against another host; the same holds on a transfer's port.
// Error packets are never answered. Drops and refusals over the limits are logged once per peer address
// and minute, not once per datagram.
// Completion is reported on the owner's thread with the success flag and the peer; the stream is freed
// there. A granted request that cannot be served (an unreadable stream, no transfer port) is reported as a
// failed transfer, so the owner that granted it never waits for nothing.

#include "platform/uTftpLogThrottle.h"
#include "platform/uTftpPacket.h"
#include "platform/uUdpBinding.h"
#include "platform/uUdpListener.h"

#include <QHash>
#include <QIODevice>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

class TTftpServer : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint16_t DefaultPort = 69;

    // AsFileName: the name as requested (outside bytes). Set AGrantAccess and hand over AStream to serve.
    using TReadFileEvent = std::function<void(const QByteArray& AsFileName, const TPeerInfo& APeer,
                                              bool& AGrantAccess, std::unique_ptr<QIODevice>& AStream)>;
    using TTransferCompleteEvent = std::function<void(bool AbSuccess, const TPeerInfo& APeer)>;
    using TUdpReadEvent = std::function<void(const QByteArray& AData, const TUdpBindingInfo& ABinding)>;
    using TStatusEvent = std::function<void(const QString& AsStatus)>;

    explicit TTftpServer(std::uint16_t AiPort = DefaultPort, QObject* AParent = nullptr);
    ~TTftpServer() override; // ends running transfers

    TUdpListener& Listener() { return FListener; }
    bool Activate(TUdpBindFailure& AFailure) { return FListener.Activate(AFailure); }
    // Stops taking requests; running transfers go on.
    void Deactivate() { FListener.Deactivate(); }
    bool Active() const { return FListener.Active(); }

    const TTftpLimits& Limits() const { return FLimits; }
    void SetLimits(const TTftpLimits& A) { FLimits = A; }
    int RunningTransfers() const { return static_cast<int>(FTransfers.size()); }

    // Every datagram that reaches the request port, before it is looked at.
    void RegisterOnUDPRead(TUdpReadEvent A) { FOnUDPRead = std::move(A); }
    void RegisterOnReadFile(TReadFileEvent A) { FOnReadFile = std::move(A); }
    void RegisterOnTransferComplete(TTransferCompleteEvent A) { FOnTransferComplete = std::move(A); }
    // What happened to a request or transfer, as a line for the log.
    void RegisterOnStatus(TStatusEvent A) { FOnStatus = std::move(A); }

private:
    struct TTransfer;
    struct TResult;

    void RequestArrived(const QNetworkDatagram& ADatagram, const TUdpBindingInfo& ABinding);
    void Request(const TTftpRequest& ARequest, const TUdpBindingInfo& ABinding, const TPeerInfo& APeer);
    void ReadRequest(const TTftpRequest& ARequest, const TUdpBindingInfo& ABinding, const TPeerInfo& APeer);
    void NotARequest(const TUdpBindingInfo& ABinding, const QString& AsWhy);
    void Refuse(const TUdpBindingInfo& ABinding, TTftpErrorCode ACode, const QByteArray& AsMessage,
                const QString& AsStatus);
    bool RefuseWhenBusy(const TUdpBindingInfo& ABinding);
    // AsKind from AsFromIp (empty: from anyone) is logged once a throttle period.
    void LogOnce(const QString& AsKind, const QString& AsFromIp, const TUdpBindingInfo& ABinding,
                 const QString& AsStatus);
    void TransferEnded(const QString& AsKey, const TResult& AResult);
    void Status(const QString& AsText);
    static QString KeyOf(const TPeerInfo& APeer);

    TUdpListener FListener;
    TTftpLimits FLimits;
    std::map<QString, std::unique_ptr<TTransfer>> FTransfers; // by peer "ip:port"
    QHash<QString, int> FTransfersOf;                         // running transfers by peer address
    TTftpLogThrottle FLogThrottle;
    TUdpReadEvent FOnUDPRead;
    TReadFileEvent FOnReadFile;
    TTransferCompleteEvent FOnTransferComplete;
    TStatusEvent FOnStatus;
};

// A requested file name as the log shows it: one line, valid UTF-8 as text, control characters and
// other bytes escaped (LogSafeBytes), so a name cannot forge log lines.
QString TftpNameForLog(const QByteArray& AsName);
