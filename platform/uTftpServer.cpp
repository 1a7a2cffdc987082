/*
 * Serves files to TFTP clients, one worker thread and one socket per transfer. A datagram enters
 * at RequestArrived, passes the checks in Request and ReadRequest, and becomes a TTransfer once
 * the owner grants it. The worker drives a TTftpReadTransfer in RunTransfer, which does the
 * waiting, sending and receiving, then queues TransferEnded to the server's thread. The transfer
 * maps and the owner's callbacks are not touched by workers, so they need no lock; a worker uses
 * just its own TTransfer and copies of the settings.
 */
#include "platform/uTftpServer.h"

#include "platform/uDiagnostics.h"
#include "platform/uLogText.h"
#include "platform/uTftpTransfer.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Filled by the worker and copied into the queued call, so nothing of it is shared between the
// threads.
struct TTftpServer::TResult {
    bool bSuccess = false;
    QString sStatus;
};

// Owned by FTransfers, while the worker holds a plain pointer to it. That pointer stays good
// because the destructor joins the worker before any member goes away.
struct TTftpServer::TTransfer {
    TPeerInfo Peer;
    std::unique_ptr<QIODevice> Stream;
    int iSocket = -1;
    int iStopEvent = -1; // written to end the transfer early
    std::thread Worker;

    ~TTransfer() {
        // False when setting up failed before the thread was started; then there are just the
        // descriptors to close.
        if (Worker.joinable()) {
            // An eventfd takes exactly eight bytes, and adding 1 to its counter makes it readable,
            // which wakes the worker's poll.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(iStopEvent, &one, sizeof one);
            Worker.join();
        }
        // Closed after the join: a descriptor closed earlier could be given out again by the
        // system while the worker still polls that number.
        if (iSocket >= 0) ::close(iSocket);
        if (iStopEvent >= 0) ::close(iStopEvent);
    }
};

namespace {

// AsIp is expected as dotted IPv4 text. The port is stored in network byte order, which is also
// how recvfrom reports it.
sockaddr_in SockAddr(const QString& AsIp, std::uint16_t AiPort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(AiPort);
    ::inet_pton(AF_INET, AsIp.toLatin1().constData(), &a.sin_addr);
    return a;
}

// A socket on the binding's address and a port of the system's choice: the transfer's own identifier.
int OpenTransferSocket(const QString& AsLocalIp, QString& AsError) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        AsError = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const sockaddr_in local = SockAddr(AsLocalIp, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The error text is taken before close, which may overwrite errno.
        AsError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file from where the stream stands, up to AiMaxLen bytes per call.
std::optional<QByteArray> ReadBlock(QIODevice* AStream, int AiMaxLen) {
    QByteArray block(AiMaxLen, Qt::Uninitialized);
    qint64 got = 0;
    // A device may return less than asked, and a block shorter than agreed tells the client that
    // the file is over. So reads are joined: 300 and then 212 bytes make one full block of 512.
    while (got < AiMaxLen) {
        const qint64 n = AStream->read(block.data() + got, AiMaxLen - got);
        // A read error gives up the bytes already collected, so a failure is not mistaken for a
        // short last block.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    block.truncate(static_cast<qsizetype>(got));
    return block;
}

// Runs one transfer to its end on the calling (worker) thread.
bool RunTransfer(TTftpReadTransfer& ATransfer, int AiSocket, int AiStopEvent, const TPeerInfo& APeer,
                 QString& AsStatus) {
    const sockaddr_in peer = SockAddr(APeer.sPeerIp, APeer.iPeerPort);
    // An empty packet means that the step has nothing to send. A failed send does not end the
    // transfer; it is left to the time-outs, like a packet lost on the way.
    auto send = [&](const QByteArray& APacket) {
        if (APacket.isEmpty()) return;
        if (::sendto(AiSocket, APacket.constData(), static_cast<size_t>(APacket.size()), 0,
                     reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0)
            qCDebug(lcReflashTftp) << "send to" << APeer.sPeerIp << APeer.iPeerPort
                                   << "failed:" << std::strerror(errno);
    };
    TTftpReadTransfer::TStep step = ATransfer.Start();
    send(step.Send);
    // Room for the largest block and its four-byte header, 65468 bytes, allocated once and reused
    // for each datagram.
    QByteArray buffer(TTftpLimits::MaxBlockSize + 4, Qt::Uninitialized);
    while (!step.bDone) {
        // Worked out anew on each round, also after a stranger's datagram, so that a stream of
        // those cannot put off the time-out. WakeAt must count on the same clock as TftpSteadyMs.
        const qint64 wait = ATransfer.WakeAt() - TftpSteadyMs();
        if (wait <= 0) {
            step = ATransfer.Tick();
            if (step.bResend)
                qCDebug(lcReflashTftp) << "time-out: resend to" << APeer.sPeerIp << APeer.iPeerPort;
            send(step.Send);
            continue;
        }
        pollfd fds[2] = {{AiSocket, POLLIN, 0}, {AiStopEvent, POLLIN, 0}};
        // Capped at an hour (3600000 ms) so that the cast to int cannot overflow. Waking early
        // does no harm: the loop just works out the wait again.
        const int ready = ::poll(fds, 2, static_cast<int>(qMin<qint64>(wait, 3600 * 1000)));
        // After an interrupting signal revents are still zero, so both tests below fail and the
        // loop starts over.
        if (ready < 0 && errno != EINTR) {
            AsStatus = QStringLiteral("The transfer port failed: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Tested before the socket, so a peer that keeps sending cannot delay the stop. The event
        // is not read back, as the worker leaves here.
        if (fds[1].revents & POLLIN) {
            send(TftpErrorPacket(TTftpErrorCode::NotDefined, "Server stopped"));
            AsStatus = QStringLiteral("The server stopped during the transfer");
            return false;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        // One datagram per wake-up: another one waiting wakes the poll at once.
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_DONTWAIT because poll may report a datagram that the system then discards, for
        // example for a bad checksum; a blocking read could then sleep past the deadline and the
        // stop event.
        const ssize_t n = ::recvfrom(AiSocket, buffer.data(), static_cast<size_t>(buffer.size()),
                                     MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) continue;
        // Address and port must both match, since the port is part of what identifies a TFTP
        // transfer. Both sides are in network byte order and compare directly.
        if (from.sin_addr.s_addr != peer.sin_addr.s_addr || from.sin_port != peer.sin_port) {
            // Not this transfer's peer: no answer (its sender address may be forged), the transfer goes on.
            qCDebug(lcReflashTftp) << "datagram from a stranger on the transfer port of" << APeer.sPeerIp
                                   << APeer.iPeerPort << "dropped";
            continue;
        }
        // The array refers to the buffer without copying it, so it is valid just until the next
        // recvfrom; the receiver must not keep it.
        step = ATransfer.Receive(QByteArray::fromRawData(buffer.constData(), static_cast<qsizetype>(n)));
        send(step.Send);
    }
    // The last step's packet has already been sent, since each step is sent before bDone is
    // tested.
    AsStatus = step.sStatus;
    return step.bSuccess;
}

} // namespace

QString TftpNameForLog(const QByteArray& AsName) {
    return LogSafeBytes(AsName, TeLogBreaks::lbEscape);
}

TTftpServer::TTftpServer(std::uint16_t AiPort, QObject* AParent)
    : QObject(AParent), FListener(TUdpListener::lmPerAddress, AiPort) {
    FListener.RegisterOnRead(
        [this](const QNetworkDatagram& d, const TUdpBindingInfo& b) { RequestArrived(d, b); });
}

TTftpServer::~TTftpServer() {
    // The listener goes first, so no new request can add a transfer while the map is emptied.
    // Clearing blocks until the workers have ended. Their queued TransferEnded calls are dropped
    // with this object, so no completion is reported for them.
    FListener.Deactivate();
    FTransfers.clear(); // each transfer is told to stop and joined
    FTransfersOf.clear();
}

QString TTftpServer::KeyOf(const TPeerInfo& APeer) {
    // The port is part of the key, so one host can run several transfers at once from different
    // ports; FTransfersOf counts them by address alone.
    return APeer.sPeerIp + QLatin1Char(':') + QString::number(APeer.iPeerPort);
}

void TTftpServer::Status(const QString& AsText) {
    qCDebug(lcReflashTftp) << AsText;
    // Workers write to the debug log directly and do not come through here, so the owner's
    // callback is not called from their threads.
    if (FOnStatus) FOnStatus(AsText);
}

void TTftpServer::Refuse(const TUdpBindingInfo& ABinding, TTftpErrorCode ACode, const QByteArray& AsMessage,
                         const QString& AsStatus) {
    QString error;
    // Goes out through the binding the request came in on. A failed send is not reported: error is
    // filled and dropped.
    FListener.SendOn(ABinding.iIndex, QHostAddress(ABinding.sPeerIp), ABinding.iPeerPort,
                     TftpErrorPacket(ACode, AsMessage), error);
    // An empty status means that the caller does its own logging, through LogOnce.
    if (!AsStatus.isEmpty())
        Status(QStringLiteral("%1:%2 %3").arg(ABinding.sPeerIp).arg(ABinding.iPeerPort).arg(AsStatus));
}

void TTftpServer::LogOnce(const QString& AsKind, const QString& AsFromIp, const TUdpBindingInfo& ABinding,
                          const QString& AsStatus) {
    const qint64 seconds = FLogThrottle.PeriodMs() / 1000;
    // Kind and address together make the key, so a drop and a refusal from one address are
    // throttled apart. With an empty address all senders share the one key of that kind.
    switch (FLogThrottle.Admit(AsKind + QLatin1Char(' ') + AsFromIp)) {
    case TTftpLogThrottle::tvLog:
        Status(QStringLiteral("%1:%2 %3 (the like%4 is not logged again for %5 s)")
                   .arg(ABinding.sPeerIp)
                   .arg(ABinding.iPeerPort)
                   .arg(AsStatus, AsFromIp.isEmpty() ? QString() : QStringLiteral(" from ") + AsFromIp)
                   .arg(seconds));
        return;
    case TTftpLogThrottle::tvTableFull:
        Status(QStringLiteral("Too many addresses send what is dropped or refused: no more of it is logged "
                              "for %1 s")
                   .arg(seconds));
        return;
    case TTftpLogThrottle::tvQuiet:
        // Held back from the owner's status callback, yet still in the debug log.
        qCDebug(lcReflashTftp) << ABinding.sPeerIp << ABinding.iPeerPort << AsStatus;
        return;
    }
}

void TTftpServer::RequestArrived(const QNetworkDatagram& ADatagram, const TUdpBindingInfo& ABinding) {
    const QByteArray data = ADatagram.data();
    if (FOnUDPRead) FOnUDPRead(data, ABinding);
    const std::optional<std::uint16_t> opcode = TftpOpcodeOf(data);
    if (!opcode) {
        NotARequest(ABinding, QStringLiteral("a datagram too short for TFTP"));
        return;
    }
    // The opcode may be any 16-bit number. The enum has a fixed underlying type, so the cast is
    // defined for values without a name too, and they end up in the default branch, as do DATA,
    // ACK and OACK.
    switch (static_cast<TTftpOpcode>(*opcode)) {
    case TTftpOpcode::Rrq:
    case TTftpOpcode::Wrq: {
        TTftpRequest request;
        QString error;
        if (ParseTftpRequest(data, request, error))
            Request(request, ABinding, TPeerInfo{ABinding.sPeerIp, ABinding.iPeerPort});
        else
            NotARequest(ABinding, QStringLiteral("a malformed request (%1)").arg(error));
        return;
    }
    // Kept apart from the default branch, which may send an error packet: two ends answering each
    // other's errors could go on without end.
    case TTftpOpcode::Error:
        return; // never answer an error
    default:
        NotARequest(ABinding, QStringLiteral("a packet with opcode %1").arg(*opcode));
        return;
    }
}

// Only a peer with a transfer is told; from anyone else it may carry a forged sender address, and an answer
// would go to a host that never asked.
void TTftpServer::NotARequest(const TUdpBindingInfo& ABinding, const QString& AsWhy) {
    if (FTransfers.count(KeyOf(TPeerInfo{ABinding.sPeerIp, ABinding.iPeerPort}))) {
        // The status is left empty because the throttled LogOnce below reports it.
        Refuse(ABinding, TTftpErrorCode::IllegalOperation, "Illegal TFTP operation", QString());
        LogOnce(QStringLiteral("refuse"), ABinding.sPeerIp, ABinding,
                QStringLiteral("%1 refused").arg(AsWhy));
        return;
    }
    LogOnce(QStringLiteral("drop"), ABinding.sPeerIp, ABinding,
            QStringLiteral("%1 dropped unanswered").arg(AsWhy));
}

void TTftpServer::Request(const TTftpRequest& ARequest, const TUdpBindingInfo& ABinding,
                          const TPeerInfo& APeer) {
    if (ARequest.Opcode == TTftpOpcode::Wrq) {
        Refuse(ABinding, TTftpErrorCode::AccessViolation, "Write requests are not accepted",
               QStringLiteral("write request refused"));
        return;
    }
    // The mode is compared without regard to case, so "OCTET" is served as well.
    if (ARequest.sMode.compare("octet", Qt::CaseInsensitive) != 0) {
        // A firmware image must arrive byte for byte: netascii would let the client rewrite line ends.
        Refuse(ABinding, TTftpErrorCode::NotDefined, "Only octet (binary) mode is served",
               QStringLiteral("read request in mode %1 refused").arg(TftpNameForLog(ARequest.sMode)));
        return;
    }
    ReadRequest(ARequest, ABinding, APeer);
}

bool TTftpServer::RefuseWhenBusy(const TUdpBindingInfo& ABinding) {
    const int all = static_cast<int>(FTransfers.size());
    // value() gives 0 for an address with no transfers and, unlike operator[], adds no entry for
    // it.
    const int ofPeer = FTransfersOf.value(ABinding.sPeerIp);
    // With the default limits, a peer with 7 transfers gets an eighth if fewer than 64 run in all;
    // with 8 it is refused.
    if (all < FLimits.iMaxTransfers && ofPeer < FLimits.iMaxTransfersPerPeer) return false;
    Refuse(ABinding, TTftpErrorCode::NotDefined, "Server busy", QString());
    // The peer's own limit is named first when both are reached. The overall limit is logged under
    // an empty address, so a crowd of different peers yields one line a period instead of one
    // each.
    if (ofPeer >= FLimits.iMaxTransfersPerPeer)
        LogOnce(QStringLiteral("busy"), ABinding.sPeerIp, ABinding,
                QStringLiteral("read request refused, server busy: %1 transfers of this address running")
                    .arg(ofPeer));
    else
        LogOnce(QStringLiteral("busy"), QString(), ABinding,
                QStringLiteral("read request refused, server busy: %1 transfers running").arg(all));
    return true;
}

void TTftpServer::ReadRequest(const TTftpRequest& ARequest, const TUdpBindingInfo& ABinding,
                              const TPeerInfo& APeer) {
    QString error;
    const QString key = KeyOf(APeer);
    // Clients repeat a request when the first answer is late or lost, and the running transfer
    // does its own resending. The emplace below also relies on this test: with the key already
    // taken it would insert nothing.
    if (FTransfers.count(key)) {
        qCDebug(lcReflashTftp) << "repeated request from" << key << "while its transfer runs: ignored";
        return;
    }
    if (!CheckTftpOptions(ARequest.Options, error)) {
        Refuse(ABinding, TTftpErrorCode::OptionRefused, error.toLatin1(),
               QStringLiteral("read request refused: %1").arg(error));
        return;
    }
    // Asked before the owner is, so that a request is not granted first and then turned away for
    // want of a slot.
    if (RefuseWhenBusy(ABinding)) return;
    // Stays false if no handler is registered or the handler decides nothing, which refuses the
    // request.
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    if (FOnReadFile) FOnReadFile(ARequest.sFileName, APeer, grant, stream);
    if (!grant) {
        Refuse(ABinding, TTftpErrorCode::FileNotFound, "File not found",
               QStringLiteral("read request refused: no file is offered for it"));
        return;
    }
    // Granted, yet it cannot be served: the owner that granted it waits for the transfer and learns it
    // failed.
    const auto failGranted = [&](const QByteArray& AsMessage, const QString& AsStatus) {
        Refuse(ABinding, TTftpErrorCode::NotDefined, AsMessage, AsStatus);
        if (FOnTransferComplete) FOnTransferComplete(false, APeer);
    };
    if (!stream || !stream->isReadable()) {
        failGranted("File cannot be read",
                    QStringLiteral("read request refused: the file offered cannot be read"));
        return;
    }
    TTftpNegotiated negotiated;
    // Counts from where the stream stands: 1000 bytes at position 200 announce 800. A sequential
    // device cannot tell its size, and -1 makes the negotiation leave tsize out.
    const qint64 size = stream->isSequential() ? -1 : stream->size() - stream->pos();
    NegotiateTftpOptions(ARequest.Options, size, FLimits, negotiated, error); // checked above
    // Owns the stream and both descriptors from here on, so the early return below releases
    // whatever was opened.
    auto transfer = std::make_unique<TTransfer>();
    transfer->Peer = APeer;
    transfer->Stream = std::move(stream);
    // Bound to the address the request was sent to, so the client sees its data come from the host
    // it asked.
    transfer->iSocket = OpenTransferSocket(ABinding.sIp, error);
    transfer->iStopEvent = ::eventfd(0, EFD_CLOEXEC);
    if (transfer->iSocket < 0 || transfer->iStopEvent < 0) {
        failGranted("Server cannot open a transfer port",
                    QStringLiteral("read request refused: no transfer port (%1)").arg(error));
        return;
    }
    qCDebug(lcReflashTftp) << "transfer to" << key << "blksize" << negotiated.iBlockSize << "timeout"
                           << negotiated.iTimeoutMs << "ms size" << size;
    // A copy for the worker: SetLimits may change FLimits during the transfer, and that then
    // affects later requests without a race.
    const TTftpLimits limits = FLimits;
    TTransfer* t = transfer.get();
    // Moving the unique_ptr into the map does not move the object, so t stays valid for the
    // worker.
    FTransfers.emplace(key, std::move(transfer));
    ++FTransfersOf[APeer.sPeerIp];
    t->Worker = std::thread([this, t, key, negotiated, limits] {
        // Until the join the stream belongs to this worker; the owner must not use it from another
        // thread meanwhile.
        QIODevice* stream = t->Stream.get();
        TTftpReadTransfer machine(
            negotiated, [stream](int n) { return ReadBlock(stream, n); }, limits);
        TResult result;
        result.bSuccess = RunTransfer(machine, t->iSocket, t->iStopEvent, t->Peer, result.sStatus);
        qCDebug(lcReflashTftp) << "transfer to" << key << (result.bSuccess ? "done:" : "failed:")
                               << result.sStatus << "resends" << machine.Resends();
        // The owner's thread joins this worker and frees the stream; a stopped server drops the event.
        QMetaObject::invokeMethod(
            this, [this, key, result] { TransferEnded(key, result); }, Qt::QueuedConnection);
    });
}

void TTftpServer::TransferEnded(const QString& AsKey, const TResult& AResult) {
    const auto it = FTransfers.find(AsKey);
    // A running transfer leaves the map here or in the destructor, and ReadRequest ignores a key
    // in use, so an entry found is the one that ended, not a newer one from the same peer.
    if (it == FTransfers.end()) return;
    // Copied because the erase below destroys the entry that holds it.
    const TPeerInfo peer = it->second->Peer;
    FTransfers.erase(it); // joins the finished worker, frees the stream
    // Removing the count at zero keeps the hash to addresses with running transfers: 2 becomes 1
    // and stays, 1 becomes 0 and goes.
    if (--FTransfersOf[peer.sPeerIp] <= 0) FTransfersOf.remove(peer.sPeerIp);
    Status(QStringLiteral("%1:%2 %3").arg(peer.sPeerIp).arg(peer.iPeerPort).arg(AResult.sStatus));
    // Called last, when the slot is free and the stream gone, so RunningTransfers no longer counts
    // this transfer if the owner asks from the callback.
    if (FOnTransferComplete) FOnTransferComplete(AResult.bSuccess, peer);
}
