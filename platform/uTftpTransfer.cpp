#include "platform/uTftpTransfer.h"

namespace {
TTftpReadTransfer::TStep Sending(const QByteArray& APacket) {
    TTftpReadTransfer::TStep step;
    step.Send = APacket;
    return step;
}
} // namespace

TTftpReadTransfer::TTftpReadTransfer(const TTftpNegotiated& ANegotiated, TBlockSource ASource, int AiRetries)
    : FNegotiated(ANegotiated), FSource(std::move(ASource)), FiRetries(AiRetries) {}

TTftpReadTransfer::TStep TTftpReadTransfer::Start() {
    if (FState != sIdle) return {};
    if (!FNegotiated.Acked.isEmpty()) {
        FState = sWaitOackAck;
        FInFlight = TftpOackPacket(FNegotiated.Acked);
        return Sending(FInFlight);
    }
    return SendNextBlock();
}

TTftpReadTransfer::TStep TTftpReadTransfer::SendNextBlock() {
    const std::optional<QByteArray> data = FSource ? FSource(FNegotiated.iBlockSize) : std::nullopt;
    if (!data)
        return Finish(false, QStringLiteral("The file cannot be read"),
                      TftpErrorPacket(TTftpErrorCode::NotDefined, "File read error"));
    ++FiBlocks;
    FiBytes += data->size();
    FbLastSent = data->size() < FNegotiated.iBlockSize;
    FInFlight = TftpDataPacket(static_cast<std::uint16_t>(FiBlocks & 0xFFFF), *data);
    FiTries = 0;
    FState = sWaitAck;
    return Sending(FInFlight);
}

TTftpReadTransfer::TStep TTftpReadTransfer::Receive(const QByteArray& AData) {
    if (FState == sIdle || FState == sDone) return {};
    const std::optional<TTftpReply> reply = ParseTftpReply(AData);
    if (!reply) return {}; // noise on the transfer's port changes nothing
    if (reply->Opcode == TTftpOpcode::Error)
        return Finish(false, QStringLiteral("The peer ended the transfer: error %1 %2")
                                 .arg(reply->iErrorCode)
                                 .arg(QString::fromLatin1(reply->sErrorMsg)));
    const std::uint16_t inFlight = static_cast<std::uint16_t>(FiBlocks & 0xFFFF);
    if (reply->iBlock != inFlight) return {}; // duplicate or stray ACK: wait for the time-out
    if (FState == sWaitAck && FbLastSent)
        return Finish(true, QStringLiteral("%1 bytes sent in %2 blocks").arg(FiBytes).arg(FiBlocks));
    return SendNextBlock();
}

TTftpReadTransfer::TStep TTftpReadTransfer::TimeOut() {
    if (FState == sIdle || FState == sDone) return {};
    if (FiTries >= FiRetries) return Finish(false, QStringLiteral("The peer stopped answering"));
    ++FiTries;
    ++FiResends;
    TStep step = Sending(FInFlight);
    step.bResend = true;
    return step;
}

TTftpReadTransfer::TStep TTftpReadTransfer::Finish(bool AbSuccess, const QString& AsStatus,
                                                   const QByteArray& ASend) {
    FState = sDone;
    FInFlight.clear();
    TStep step = Sending(ASend);
    step.bDone = true;
    step.bSuccess = AbSuccess;
    step.sStatus = AsStatus;
    return step;
}
