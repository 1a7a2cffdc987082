/*
 * Drives one file to a peer as a state machine in which Start, Receive and Tick each return at
 * most one packet to send. Start has to come first: in sIdle the other two return an empty step. A
 * new block comes from SendNextBlock, which also makes it the packet in flight, and every ending
 * goes through Finish, the only way into sDone. FiSentAt and FiAcked tie the parts together, since
 * WakeAt and Tick work out both deadlines from them.
 */
#include "platform/uTftpTransfer.h"

#include "platform/uTftpServer.h" // TftpNameForLog

#include <chrono>

namespace {
// Of a peer's error message the log shows this many bytes, escaped: it is outside text.
constexpr qsizetype MaxPeerMessageLog = 200;

TTftpReadTransfer::TStep Sending(const QByteArray& APacket) {
    TTftpReadTransfer::TStep step;
    step.Send = APacket;
    return step;
}
} // namespace

// The steady clock does not jump when the system time is set, so time-outs and the average rate
// stay correct.
qint64 TftpSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TTftpReadTransfer::TTftpReadTransfer(const TTftpNegotiated& ANegotiated, TBlockSource ASource,
                                     const TTftpLimits& ALimits, TClock AClock)
    : FNegotiated(ANegotiated), FSource(std::move(ASource)), FLimits(ALimits),
      FClock(AClock ? std::move(AClock) : TClock(TftpSteadyMs)) {}

TTftpReadTransfer::TStep TTftpReadTransfer::Start() {
    if (FState != sIdle) return {};
    FiStartedAt = FClock();
    if (!FNegotiated.Acked.isEmpty()) {
        FState = sWaitOackAck;
        FInFlight = TftpOackPacket(FNegotiated.Acked);
        FiSentAt = FiStartedAt;
        return Sending(FInFlight);
    }
    return SendNextBlock();
}

TTftpReadTransfer::TStep TTftpReadTransfer::SendNextBlock() {
    // The source only reads forward, so a block is fetched once and later resends take the bytes
    // kept in FInFlight.
    const std::optional<QByteArray> data = FSource ? FSource(FNegotiated.iBlockSize) : std::nullopt;
    if (!data)
        return Finish(false, QStringLiteral("The file cannot be read"),
                      TftpErrorPacket(TTftpErrorCode::NotDefined, "File read error"));
    ++FiBlocks;
    FiBytes += data->size();
    FiInFlightLen = data->size();
    // With blocks of 512, a file of 1024 bytes goes out as 512, 512 and 0 bytes: the empty third
    // block marks the end. The source must therefore return an empty array at the end of the file,
    // not nullopt.
    FbLastSent = data->size() < FNegotiated.iBlockSize;
    FInFlight = TftpDataPacket(static_cast<std::uint16_t>(FiBlocks & 0xFFFF), *data);
    FiTries = 0;
    FiSentAt = FClock();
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
                                 .arg(TftpNameForLog(reply->sErrorMsg.left(MaxPeerMessageLog))));
    // While the OACK is in flight FiBlocks is still 0, so the same comparison expects ACK 0 for
    // it. Block 65536 also goes out, and is acknowledged, as 0.
    const std::uint16_t inFlight = static_cast<std::uint16_t>(FiBlocks & 0xFFFF);
    if (reply->iBlock != inFlight) return {}; // duplicate or stray ACK: wait for the time-out
    if (FState == sWaitAck) FiAcked += FiInFlightLen;
    if (FState == sWaitAck && FbLastSent)
        return Finish(true, QStringLiteral("%1 bytes sent in %2 blocks").arg(FiBytes).arg(FiBlocks));
    return SendNextBlock();
}

bool TTftpReadTransfer::TooSlow(qint64 AiNow) const {
    const qint64 elapsed = AiNow - FiStartedAt;
    // Multiplying both sides avoids a rounded division. At a minimum of 1000, 5000 bytes after
    // 6000 ms give 5000000 < 6000000, which is too slow.
    return FLimits.iMinBytesPerSec > 0 && elapsed >= FLimits.iRateGraceMs &&
           FiAcked * 1000 < elapsed * FLimits.iMinBytesPerSec;
}

// The first clock time at which the average is below the minimum unless more is acknowledged meanwhile.
qint64 TTftpReadTransfer::RateDeadline() const {
    if (FLimits.iMinBytesPerSec <= 0) return Never;
    // With 1000 bytes acknowledged and a rate of 300, the sum is 3000 + 333 + 1 = 3334 ms. At 3333
    // ms the average still passes, as 999900 is not above 1000000.
    const qint64 rate = FLimits.iMinBytesPerSec;
    // The smallest elapsed time with FiAcked * 1000 < elapsed * rate.
    const qint64 elapsed = FiAcked / rate * 1000 + FiAcked % rate * 1000 / rate + 1;
    // TooSlow reports nothing within the grace period, so an earlier wake-up would find no work.
    return FiStartedAt + qMax<qint64>(FLimits.iRateGraceMs, elapsed);
}

qint64 TTftpReadTransfer::WakeAt() const {
    if (FState == sIdle || FState == sDone) return Never;
    return qMin(FiSentAt + FNegotiated.iTimeoutMs, RateDeadline());
}

TTftpReadTransfer::TStep TTftpReadTransfer::Tick() {
    if (FState == sIdle || FState == sDone) return {};
    const qint64 now = FClock();
    // The rate is tested before the time-out, so a transfer that is due to end does not resend
    // first.
    if (TooSlow(now))
        return Finish(false,
                      QStringLiteral("The transfer was too slow: %1 bytes acknowledged in %2 s")
                          .arg(FiAcked)
                          .arg((now - FiStartedAt) / 1000),
                      TftpErrorPacket(TTftpErrorCode::NotDefined, "Transfer too slow"));
    if (now < FiSentAt + FNegotiated.iTimeoutMs) return {};
    // With iRetries at 2, the first two time-outs resend and the third ends the transfer, reported
    // as FiTries + 1 = 3.
    if (FiTries >= FLimits.iRetries)
        return Finish(false,
                      QStringLiteral("The peer stopped answering: nothing acknowledged for %1 time-outs")
                          .arg(FiTries + 1));
    ++FiTries;
    ++FiResends;
    FiSentAt = now;
    TStep step = Sending(FInFlight);
    step.bResend = true;
    return step;
}

TTftpReadTransfer::TStep TTftpReadTransfer::Finish(bool AbSuccess, const QString& AsStatus,
                                                   const QByteArray& ASend) {
    // From here WakeAt returns Never, so an error packet in ASend goes out once and is not
    // repeated.
    FState = sDone;
    FInFlight.clear();
    TStep step = Sending(ASend);
    step.bDone = true;
    step.bSuccess = AbSuccess;
    step.sStatus = AsStatus;
    return step;
}
