// TFTP datagrams as the server meets them: requests on port 69 (parsing, option checks and negotiation) and
// whatever a peer sends during a transfer.

#include "platform/uTftpPacket.h"
#include "platform/uTftpTransfer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TTftpRequest request;
    QString error;
    if (ParseTftpRequest(bytes, request, error)) {
        TTftpNegotiated negotiated;
        if (CheckTftpOptions(request.Options, error))
            NegotiateTftpOptions(request.Options, static_cast<qint64>(ASize), TTftpLimits{}, negotiated,
                                 error);
    }
    // The same bytes as replies during a transfer of a small file, some of them a clock that moves on.
    QByteArray file(1500, 'x');
    qsizetype pos = 0;
    qint64 now = 0;
    TTftpNegotiated n;
    n.iBlockSize = 8 + static_cast<int>(ASize % 600);
    TTftpLimits limits;
    limits.iRateGraceMs = 100;
    TTftpReadTransfer transfer(
        n,
        [&](int AiMax) {
            const QByteArray part = file.mid(pos, AiMax);
            pos += part.size();
            return std::optional<QByteArray>(part);
        },
        limits, [&] { return now; });
    transfer.Start();
    for (qsizetype at = 0; at + 4 <= bytes.size() && !transfer.Done(); at += 4) {
        if (bytes[at + 1] & 1) {
            now += static_cast<unsigned char>(bytes[at + 2]) * 50;
            if (now >= transfer.WakeAt()) transfer.Tick();
        } else {
            transfer.Receive(bytes.mid(at, 4 + (bytes[at] & 3)));
        }
    }
    now = transfer.WakeAt() == TTftpReadTransfer::Never ? now : transfer.WakeAt();
    transfer.Tick();
    ParseTftpReply(bytes);
    return 0;
}
