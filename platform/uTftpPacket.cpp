/*
 * Turns raw datagrams into request and reply structures, builds outgoing packets as byte arrays,
 * and settles which option values a read transfer runs with. No state is kept between calls. The
 * helpers in the unnamed namespace carry the shared rules: byte order, strict numbers and option
 * ranges. CheckTftpOptions and NegotiateTftpOptions both judge values through CheckedValue, so a
 * list that passes the first also passes the second.
 */
#include "platform/uTftpPacket.h"

namespace {

// High byte first, as the network expects, whatever the host's byte order: 258 (0x0102) goes out
// as 01 02.
void AppendU16(QByteArray& AOut, std::uint16_t AiValue) {
    AOut.append(static_cast<char>(AiValue >> 8));
    AOut.append(static_cast<char>(AiValue & 0xFF));
}

// The caller must have checked that AiPos + 1 lies inside the data. The casts keep bytes from 0x80
// up from turning negative where char is signed.
std::uint16_t U16At(const QByteArray& AData, qsizetype AiPos) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(AData[AiPos]) << 8) |
                                      static_cast<unsigned char>(AData[AiPos + 1]));
}

// A decimal number of at most 15 digits, nothing else; -1 otherwise.
qint64 StrictNumber(const QByteArray& AText) {
    // Fifteen digits stay below 10^15, so the multiplication in the loop cannot overflow a qint64.
    if (AText.isEmpty() || AText.size() > 15) return -1;
    qint64 value = 0;
    for (const char c : AText) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool NameIs(const TTftpOption& AOption, const char* AsName) {
    return AOption.sName.compare(AsName, Qt::CaseInsensitive) == 0;
}

// The first three values index the array seen in NegotiateTftpOptions: a new known option goes
// before koOther, and the array must grow with it.
enum class TKnownOption { koBlksize, koTsize, koTimeout, koOther };

TKnownOption KindOf(const TTftpOption& AOption) {
    if (NameIs(AOption, "blksize")) return TKnownOption::koBlksize;
    if (NameIs(AOption, "tsize")) return TKnownOption::koTsize;
    if (NameIs(AOption, "timeout")) return TKnownOption::koTimeout;
    return TKnownOption::koOther;
}

// The checked value of a known option, or -1 with the reason.
qint64 CheckedValue(const TTftpOption& AOption, QString& AsError) {
    const qint64 value = StrictNumber(AOption.sValue);
    // This stands for tsize, where any number from 0 up passes. The cases for blksize and timeout
    // replace it with ranges that also exclude the -1 of a failed parse.
    bool inRange = value >= 0;
    switch (KindOf(AOption)) {
    case TKnownOption::koBlksize:
        inRange = value >= TTftpLimits::MinBlockSize; // larger values are lowered, not refused
        break;
    case TKnownOption::koTimeout:
        inRange = value >= TTftpLimits::MinTimeoutSec && value <= TTftpLimits::MaxTimeoutSec;
        break;
    case TKnownOption::koTsize:
    case TKnownOption::koOther:
        break;
    }
    if (!inRange) {
        AsError =
            QStringLiteral("Option %1 has an unacceptable value").arg(QString::fromLatin1(AOption.sName));
        return -1;
    }
    return value;
}

} // namespace

std::optional<std::uint16_t> TftpOpcodeOf(const QByteArray& AData) {
    if (AData.size() < 2) return std::nullopt;
    return U16At(AData, 0);
}

bool ParseTftpRequest(const QByteArray& AData, TTftpRequest& ARequest, QString& AsError) {
    const std::optional<std::uint16_t> opcode = TftpOpcodeOf(AData);
    if (!opcode || (*opcode != quint16(TTftpOpcode::Rrq) && *opcode != quint16(TTftpOpcode::Wrq))) {
        AsError = QStringLiteral("Not a request");
        return false;
    }
    // The fields after the opcode: each ends with a zero byte; the last one must too.
    QList<QByteArray> fields;
    // For 00 01 "a" 00 "octet" 00, pos goes 2, 4, 10 and stops at the size, giving the fields "a"
    // and "octet".
    qsizetype pos = 2;
    while (pos < AData.size()) {
        const qsizetype end = AData.indexOf('\0', pos);
        if (end < 0) {
            AsError = QStringLiteral("Request field without its terminating zero");
            return false;
        }
        fields.append(AData.mid(pos, end - pos));
        pos = end + 1;
    }
    if (fields.size() < 2 || fields[0].isEmpty() || fields[1].isEmpty()) {
        AsError = QStringLiteral("Request without file name or mode");
        return false;
    }
    // File name and mode form a pair as well, so a complete request has an even number of fields.
    if (fields.size() % 2 != 0) {
        AsError = QStringLiteral("Option without a value");
        return false;
    }
    // Up to here ARequest is untouched; an empty option name below still fails with it partly
    // filled, so use it only after true.
    ARequest = TTftpRequest{};
    ARequest.Opcode = static_cast<TTftpOpcode>(*opcode);
    ARequest.sFileName = fields[0];
    ARequest.sMode = fields[1];
    for (qsizetype i = 2; i < fields.size(); i += 2) {
        if (fields[i].isEmpty()) {
            AsError = QStringLiteral("Option without a name");
            return false;
        }
        ARequest.Options.append({fields[i], fields[i + 1]});
    }
    return true;
}

std::optional<TTftpReply> ParseTftpReply(const QByteArray& AData) {
    const std::optional<std::uint16_t> opcode = TftpOpcodeOf(AData);
    if (!opcode) return std::nullopt;
    TTftpReply reply;
    if (*opcode == quint16(TTftpOpcode::Ack) && AData.size() >= 4) {
        reply.Opcode = TTftpOpcode::Ack;
        reply.iBlock = U16At(AData, 2);
        return reply;
    }
    if (*opcode == quint16(TTftpOpcode::Error) && AData.size() >= 4) {
        reply.Opcode = TTftpOpcode::Error;
        reply.iErrorCode = U16At(AData, 2);
        const qsizetype end = AData.indexOf('\0', 4);
        // A message without its closing zero is accepted: length -1 takes the rest, which is empty
        // for a packet of exactly four bytes.
        reply.sErrorMsg = AData.mid(4, end < 0 ? -1 : end - 4);
        return reply;
    }
    return std::nullopt;
}

QByteArray TftpDataPacket(std::uint16_t AiBlock, const QByteArray& AData) {
    QByteArray out;
    out.reserve(4 + AData.size());
    AppendU16(out, quint16(TTftpOpcode::Data));
    AppendU16(out, AiBlock);
    out.append(AData);
    return out;
}

QByteArray TftpAckPacket(std::uint16_t AiBlock) {
    QByteArray out;
    AppendU16(out, quint16(TTftpOpcode::Ack));
    AppendU16(out, AiBlock);
    return out;
}

QByteArray TftpErrorPacket(TTftpErrorCode ACode, const QByteArray& AsMessage) {
    QByteArray out;
    AppendU16(out, quint16(TTftpOpcode::Error));
    AppendU16(out, quint16(ACode));
    // The message must hold no zero byte itself, as a reader would take that for its end.
    out.append(AsMessage);
    out.append('\0');
    return out;
}

QByteArray TftpOackPacket(const QList<TTftpOption>& AOptions) {
    QByteArray out;
    AppendU16(out, quint16(TTftpOpcode::Oack));
    for (const TTftpOption& o : AOptions) {
        out.append(o.sName);
        out.append('\0');
        out.append(o.sValue);
        out.append('\0');
    }
    return out;
}

bool CheckTftpOptions(const QList<TTftpOption>& AOptions, QString& AsError) {
    for (const TTftpOption& o : AOptions)
        if (KindOf(o) != TKnownOption::koOther && CheckedValue(o, AsError) < 0) return false;
    return true;
}

bool NegotiateTftpOptions(const QList<TTftpOption>& AOptions, qint64 AiTransferSize,
                          const TTftpLimits& ALimits, TTftpNegotiated& AResult, QString& AsError) {
    AResult = TTftpNegotiated{};
    AResult.iTimeoutMs = ALimits.iTimeoutMs;
    bool seen[3] = {false, false, false};
    for (const TTftpOption& o : AOptions) {
        const TKnownOption kind = KindOf(o);
        if (kind == TKnownOption::koOther) continue;
        // Checked before the test for repeats, so a bad value is refused even in a repeated
        // option.
        const qint64 value = CheckedValue(o, AsError);
        if (value < 0) return false;
        bool& already = seen[static_cast<int>(kind)];
        if (already) continue;
        // Set even if the value is then passed over: timeout 60 followed by timeout 5 leaves the
        // default time-out in force under a ceiling of 10.
        already = true;
        switch (kind) {
        case TKnownOption::koBlksize:
            // The minimum is taken in 64 bits before narrowing: with the default limits 100000
            // becomes 65464, while 1428 stays. The lowered value is the one acknowledged.
            AResult.iBlockSize = static_cast<int>(
                qMin<qint64>(value, qMin(ALimits.iMaxBlockSize, int(TTftpLimits::MaxBlockSize))));
            AResult.Acked.append({o.sName, QByteArray::number(AResult.iBlockSize)});
            break;
        case TKnownOption::koTsize:
            // An empty file is announced by leaving tsize out: some clients take a size of 0 for an error.
            if (AiTransferSize > 0) AResult.Acked.append({o.sName, QByteArray::number(AiTransferSize)});
            break;
        case TKnownOption::koTimeout:
            // A client asking for minutes would hold a transfer slot that long for each of its silences.
            if (value > ALimits.iMaxTimeoutSec) break;
            AResult.iTimeoutMs = static_cast<int>(value) * 1000;
            AResult.Acked.append({o.sName, QByteArray::number(value)});
            break;
        case TKnownOption::koOther:
            break;
        }
    }
    return true;
}
