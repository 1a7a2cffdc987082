#pragma once
// One TFTP read transfer as the server runs it, without I/O: the driver hands in every datagram from the
// peer and calls Tick() whenever its clock reaches WakeAt(), and sends what each step returns.
//
// The first packet is the OACK when options were acknowledged, else DATA block 1. Each ACK of the packet
// in flight sends the next block; a block shorter than the block size is the last, and its ACK ends the
// transfer. A duplicate or stray ACK sends nothing (no "Sorcerer's Apprentice" doubling): the packet in
// flight is sent again only when its time-out passes. Block numbers wrap from 65535 to 0, so a transfer may
// have any number of blocks.
//
// Two rules keep a peer from holding the transfer for long (TTftpLimits): it ends when no new block has
// been acknowledged for iRetries + 1 time-outs (three by default), and when, past its grace period, it has
// averaged fewer than iMinBytesPerSec acknowledged bytes per second since its start.

#include "platform/uTftpPacket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

// Milliseconds on the steady clock: the clock of transfers and of the server's log throttle.
qint64 TftpSteadyMs();

class TTftpReadTransfer {
public:
    // Up to AiMaxLen bytes of the file from where the last read ended (fewer only at its end); nothing on a
    // read error.
    using TBlockSource = std::function<std::optional<QByteArray>(int AiMaxLen)>;
    // Milliseconds on a steady clock.
    using TClock = std::function<qint64()>;
    static constexpr qint64 Never = std::numeric_limits<qint64>::max();

    struct TStep {
        QByteArray Send;      // the packet to send now, empty for none
        bool bResend = false; // Send repeats the packet in flight
        bool bDone = false;   // the transfer has ended
        bool bSuccess = false;
        QString sStatus; // why it ended (or what happened), for the log
    };

    TTftpReadTransfer(const TTftpNegotiated& ANegotiated, TBlockSource ASource,
                      const TTftpLimits& ALimits = {}, TClock AClock = {});

    TStep Start();
    // A datagram from the peer's transfer identifier.
    TStep Receive(const QByteArray& AData);
    // What the clock asks for now: a resend, or the end by one of the rules; nothing before WakeAt().
    TStep Tick();
    // The clock time at which Tick() has something to do; Never before the start and after the end.
    qint64 WakeAt() const;

    int TimeoutMs() const { return FNegotiated.iTimeoutMs; }
    int BlockSize() const { return FNegotiated.iBlockSize; }
    bool Done() const { return FState == sDone; }
    qint64 BytesSent() const { return FiBytes; }
    qint64 BytesAcked() const { return FiAcked; }
    // Data blocks sent, counting past the 16-bit wrap; resends not counted.
    std::uint64_t Blocks() const { return FiBlocks; }
    int Resends() const { return FiResends; }

private:
    enum TState { sIdle, sWaitOackAck, sWaitAck, sDone };
    TStep SendNextBlock();
    TStep Finish(bool AbSuccess, const QString& AsStatus, const QByteArray& ASend = {});
    bool TooSlow(qint64 AiNow) const;
    qint64 RateDeadline() const;

    TTftpNegotiated FNegotiated;
    TBlockSource FSource;
    TTftpLimits FLimits;
    TClock FClock;
    TState FState = sIdle;
    QByteArray FInFlight;       // the packet to send again on a time-out
    std::uint64_t FiBlocks = 0; // blocks sent; the block in flight is FiBlocks & 0xFFFF
    bool FbLastSent = false;    // the block in flight is shorter than the block size
    qint64 FiInFlightLen = 0;   // data bytes of the block in flight
    int FiTries = 0;            // resends of the packet in flight
    int FiResends = 0;
    qint64 FiBytes = 0;
    qint64 FiAcked = 0;     // data bytes the peer has acknowledged
    qint64 FiStartedAt = 0; // clock times
    qint64 FiSentAt = 0;    // the packet in flight was last sent
};
