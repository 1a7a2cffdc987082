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

// Limits and defaults of a read transfer.
struct TTftpLimits {
    static constexpr int DefaultBlockSize = 512;  // RFC 1350
    static constexpr int MinBlockSize = 8;        // RFC 2348
    static constexpr int MaxBlockSize = 65464;    // RFC 2348
    static constexpr int MinTimeoutSec = 1;       // RFC 2349
    static constexpr int MaxTimeoutSec = 255;     // RFC 2349
    static constexpr int DefaultTimeoutMs = 2000; // when the client does not ask for one
    static constexpr int DefaultRetries = 5;      // resends of one packet before the transfer fails

    int iMaxBlockSize = MaxBlockSize; // the largest block this server agrees to
    int iTimeoutMs = DefaultTimeoutMs;
    int iRetries = DefaultRetries;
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
// is taken as asked.
// Unknown options are left out of the answer; of a repeated option the first counts. False for a value
// that is no number or out of its range, with the reason in AsError (answered with error 8).
bool NegotiateTftpOptions(const QList<TTftpOption>& AOptions, qint64 AiTransferSize,
                          const TTftpLimits& ALimits, TTftpNegotiated& AResult, QString& AsError);

// The option values checked without a size, so a bad request is refused before anyone is asked for a file.
bool CheckTftpOptions(const QList<TTftpOption>& AOptions, QString& AsError);
