#pragma once
// TFTP packets (RFC 1350) with option negotiation (RFC 2347) for blksize (RFC 2348), tsize and timeout
// (RFC 2349): parsing and building only, no I/O.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

enum class TTftpOpcode : std::uint16_t { Rrq = 1, Wrq = 2, Data = 3, Ack = 4, Error = 5, Oack = 6 };

enum class TTftpErrorCode : std::uint16_t {
    NotDefined = 0,
    FileNotFound = 1,
    AccessViolation = 2,
    DiskFull = 3,
    IllegalOperation = 4,
    UnknownTransferId = 5,
    FileExists = 6,
    NoSuchUser = 7,
    OptionRefused = 8,
};

struct TTftpOption {
    QByteArray sName; // as sent (compared without regard to case)
    QByteArray sValue;
};

// A read or write request as it arrived.
struct TTftpRequest {
    TTftpOpcode Opcode = TTftpOpcode::Rrq;
    QByteArray sFileName;
    QByteArray sMode;
    QList<TTftpOption> Options; // in the order sent
};

// A packet a client sends during a transfer.
struct TTftpReply {
    TTftpOpcode Opcode = TTftpOpcode::Ack;
    std::uint16_t iBlock = 0;     // ACK: the block acknowledged
    std::uint16_t iErrorCode = 0; // ERROR
    QByteArray sErrorMsg;         // ERROR
};

// The opcode of a datagram, or nothing for a datagram shorter than two bytes.
std::optional<std::uint16_t> TftpOpcodeOf(const QByteArray& AData);

// Parses a read or write request. False for anything malformed, with the reason in AsError: another
// opcode, a missing file name or mode, a field without its terminating zero, an option without a value,
// an empty option name.
bool ParseTftpRequest(const QByteArray& AData, TTftpRequest& ARequest, QString& AsError);

// Parses an ACK or ERROR packet; nothing for any other or a truncated packet.
std::optional<TTftpReply> ParseTftpReply(const QByteArray& AData);

QByteArray TftpDataPacket(std::uint16_t AiBlock, const QByteArray& AData);
QByteArray TftpAckPacket(std::uint16_t AiBlock);
QByteArray TftpErrorPacket(TTftpErrorCode ACode, const QByteArray& AsMessage);
QByteArray TftpOackPacket(const QList<TTftpOption>& AOptions);

// Limits and defaults of the server and of each read transfer.
struct TTftpLimits {
    static constexpr int DefaultBlockSize = 512;  // RFC 1350
    static constexpr int MinBlockSize = 8;        // RFC 2348
    static constexpr int MaxBlockSize = 65464;    // RFC 2348
    static constexpr int MinTimeoutSec = 1;       // RFC 2349: a value outside 1..255 is refused
    static constexpr int MaxTimeoutSec = 255;     // RFC 2349
    static constexpr int TimeoutCeilingSec = 10;  // a longer time-out asked for is not acknowledged
    static constexpr int DefaultTimeoutMs = 2000; // when the client does not ask for one (or too long a one)
    // A transfer ends when no new block has been acknowledged for this many of its time-outs; the packet in
    // flight is sent again at each time-out in between.
    static constexpr int StallTimeouts = 3;
    static constexpr int DefaultRetries = StallTimeouts - 1;
    // A transfer that has averaged less than this after its grace period ends: a client acknowledging tiny
    // blocks at the last moment cannot hold a slot for days.
    static constexpr int DefaultMinBytesPerSec = 1024;
    static constexpr int DefaultRateGraceMs = 30000;
    static constexpr int DefaultMaxTransfers = 64;       // at once; a flood cannot exhaust the threads
    static constexpr int DefaultMaxTransfersPerPeer = 8; // at once from one address

    int iMaxBlockSize = MaxBlockSize; // the largest block this server agrees to
    int iMaxTimeoutSec = TimeoutCeilingSec;
    int iTimeoutMs = DefaultTimeoutMs;
    int iRetries = DefaultRetries; // resends of the packet in flight; one more time-out ends the transfer
    int iMinBytesPerSec = DefaultMinBytesPerSec; // 0: no rate rule
    int iRateGraceMs = DefaultRateGraceMs;
    int iMaxTransfers = DefaultMaxTransfers;
    int iMaxTransfersPerPeer = DefaultMaxTransfersPerPeer;
};

// What a read transfer runs with after negotiation.
struct TTftpNegotiated {
    int iBlockSize = TTftpLimits::DefaultBlockSize;
    int iTimeoutMs = TTftpLimits::DefaultTimeoutMs;
    // The options to acknowledge, in the client's order; empty: no OACK, the transfer starts with data.
    QList<TTftpOption> Acked;
};

// Negotiates the request's options (RFC 2347): blksize is lowered to the server's limit, tsize is answered
// with AiTransferSize (omitted when the size is unknown, below 0, or 0: curl refuses a tsize of 0), timeout
// is taken as asked up to the server's ceiling and left out above it (the default time-out applies).
// Unknown options are left out of the answer; of a repeated option the first counts. False for a value
// that is no number or out of its range, with the reason in AsError (answered with error 8).
bool NegotiateTftpOptions(const QList<TTftpOption>& AOptions, qint64 AiTransferSize,
                          const TTftpLimits& ALimits, TTftpNegotiated& AResult, QString& AsError);

// The option values checked without a size, so a bad request is refused before anyone is asked for a file.
bool CheckTftpOptions(const QList<TTftpOption>& AOptions, QString& AsError);
