#pragma once
// One TFTP read transfer as the server runs it, without I/O: the driver hands in every datagram from the
// peer and every time-out, and sends what each step returns.
//
// The first packet is the OACK when options were acknowledged, else DATA block 1. Each ACK of the packet
// in flight sends the next block; a block shorter than the block size is the last, and its ACK ends the
// transfer. A duplicate or stray ACK sends nothing (no "Sorcerer's Apprentice" doubling): the packet in
// flight is sent again only when the time-out passes, at most iRetries times. Block numbers wrap from
// 65535 to 0, so a transfer may have any number of blocks.

#include "platform/uTftpPacket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class TTftpReadTransfer {
public:
    // Up to AiMaxLen bytes of the file from where the last read ended (fewer only at its end); nothing on a
    // read error.
    using TBlockSource = std::function<std::optional<QByteArray>(int AiMaxLen)>;

    struct TStep {
        QByteArray Send;      // the packet to send now, empty for none
        bool bResend = false; // Send repeats the packet in flight
        bool bDone = false;   // the transfer has ended
        bool bSuccess = false;
        QString sStatus; // why it ended (or what happened), for the log
    };

    TTftpReadTransfer(const TTftpNegotiated& ANegotiated, TBlockSource ASource,
                      int AiRetries = TTftpLimits::DefaultRetries);

    TStep Start();
    // A datagram from the peer's transfer identifier.
    TStep Receive(const QByteArray& AData);
    // The time-out passed since the last packet was sent.
    TStep TimeOut();

    int TimeoutMs() const { return FNegotiated.iTimeoutMs; }
    int BlockSize() const { return FNegotiated.iBlockSize; }
    bool Done() const { return FState == sDone; }
    qint64 BytesSent() const { return FiBytes; }
    // Data blocks sent, counting past the 16-bit wrap; resends not counted.
    std::uint64_t Blocks() const { return FiBlocks; }
    int Resends() const { return FiResends; }

private:
    enum TState { sIdle, sWaitOackAck, sWaitAck, sDone };
    TStep SendNextBlock();
    TStep Finish(bool AbSuccess, const QString& AsStatus, const QByteArray& ASend = {});

    TTftpNegotiated FNegotiated;
    TBlockSource FSource;
    int FiRetries;
    TState FState = sIdle;
    QByteArray FInFlight;       // the packet to send again on a time-out
    std::uint64_t FiBlocks = 0; // blocks sent; the block in flight is FiBlocks & 0xFFFF
    bool FbLastSent = false;    // the block in flight is shorter than the block size
    int FiTries = 0;            // resends of the packet in flight
    int FiResends = 0;
    qint64 FiBytes = 0;
};
