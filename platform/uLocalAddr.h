#pragma once
// The host's local IPv4 addresses: interfaces that are up and can broadcast, in interface order.
// The UDP server and the upgrade server both use this list, so a binding index names the same
// address in both.

#include <QNetworkInterface>
#include <QStringList>

#include <optional>
#include <vector>

struct TLocalAddr {
    QString sIp;
    QString sBroadcast;
    QString sInterfaceName;
    int iInterfaceIndex = 0;
    int iPrefixLength = 32;
};

std::vector<TLocalAddr> LocalIpv4Interfaces();
QStringList LocalIpv4Addresses();

// The up interface (loopback included) that holds the IPv4 address AsIp; nothing when no interface does.
std::optional<TLocalAddr> LocalIpv4InterfaceOf(const QString& AsIp);

// True when the local address AsLocalIp is one of AAddrs and AsPeerIp lies in its subnet (the address with
// its prefix length as the interface has it): a peer this computer reaches directly on that network.
bool IsInLocalSubnet(const std::vector<TLocalAddr>& AAddrs, const QString& AsLocalIp,
                     const QString& AsPeerIp);
