// What the simulated module takes in during a network upgrade: the input is cut at every 0xFF byte into
// datagrams. The first is looked at as an upgrade-mode packet and a BOOTP reply; the rest, with the port in
// their first two bytes, go to the module's TFTP client, and whatever it received is read as a firmware
// image.
#include "tools/modsim/modsim_upgrade.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const QList<QByteArray> datagrams = bytes.split('\xFF');
    const QByteArray first = datagrams.front();
    const QString mac = SimUpgradeModeMac(first);
    if (!mac.isEmpty() && mac.size() != 12) __builtin_trap();
    // A short input padded to 300 bytes reaches the reply's fields.
    for (const QByteArray& d : {first, first.leftJustified(300, '\0', true)})
        if (const std::optional<TSimBootpReply> reply =
                SimBootpReplyFor(d, QStringLiteral("02000A09000A"), 0x01020304))
            (void)reply->YourIp.toString();
    TSimTftpFetch fetch(3);
    (void)fetch.Request("firmware.bin");
    for (qsizetype i = 1; i < datagrams.size(); ++i) {
        const QByteArray& d = datagrams[i];
        const quint16 port = d.size() >= 2 ? static_cast<quint16>((quint8(d[0]) << 8) | quint8(d[1])) : 69;
        const TSimTftpFetch::TStep step = d.isEmpty() ? fetch.TimeOut() : fetch.Receive(d.mid(2), port);
        if (fetch.Data().size() > TSimTftpFetch::MaxBytes) __builtin_trap();
        if (step.bDone) break;
    }
    QString error;
    for (const QByteArray& image : {fetch.Data(), bytes})
        if (const std::optional<TSimImage> parsed = SimParseImage(image, error))
            if (parsed->Tag.size() != 4 || parsed->sVersion.isEmpty()) __builtin_trap();
    return 0;
}
