/*
 * Turns the IPv4 entries of the network interfaces Qt reports into address records, as a full list
 * or for one wanted address. Both read the interfaces afresh at each call, while the subnet test
 * relies on the list its caller passes in.
 */
#include "platform/uLocalAddr.h"

std::vector<TLocalAddr> LocalIpv4Interfaces() {
    std::vector<TLocalAddr> out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        const auto flags = nif.flags();
        // The broadcast flag is what normally leaves loopback out; the lookup of a single address
        // does not ask for it.
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            !flags.testFlag(QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            // An interface with two IPv4 addresses gives two records with the same name and index.
            out.push_back({entry.ip().toString(), entry.broadcast().toString(), nif.name(), nif.index(),
                           entry.prefixLength()});
        }
    }
    return out;
}

QStringList LocalIpv4Addresses() {
    QStringList out;
    for (const TLocalAddr& a : LocalIpv4Interfaces())
        out.append(a.sIp);
    return out;
}

std::optional<TLocalAddr> LocalIpv4InterfaceOf(const QString& AsIp) {
    const QHostAddress wanted(AsIp);
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        if (!nif.flags().testFlag(QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.ip().isEqual(wanted))
                return TLocalAddr{entry.ip().toString(), entry.broadcast().toString(), nif.name(),
                                  nif.index(), entry.prefixLength()};
    }
    return std::nullopt;
}

bool IsInLocalSubnet(const std::vector<TLocalAddr>& AAddrs, const QString& AsLocalIp,
                     const QString& AsPeerIp) {
    const QHostAddress local(AsLocalIp);
    const QHostAddress peer(AsPeerIp);
    // Empty or malformed text parses to an address without the IPv4 protocol, so it ends here as
    // false.
    if (local.protocol() != QAbstractSocket::IPv4Protocol || peer.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    for (const TLocalAddr& a : AAddrs)
        if (QHostAddress(a.sIp).isEqual(local)) return peer.isInSubnet(local, a.iPrefixLength);
    return false;
}
