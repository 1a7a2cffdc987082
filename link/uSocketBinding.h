#pragma once
// Where a datagram came in: the local address and port of the binding, the peer's address and port,
// and the binding's position in the server's binding list.

#include <QHash>
#include <QString>

#include <cstdint>

// What tells one network device from another: the local address it was found on and the address and
// port it answered from. Two modules with one factory address behind two local networks differ by the
// local address; one module answering from two ports is two devices.
struct TDeviceKey {
    QString sLocalIp;
    QString sPeerIp;
    std::uint16_t iPeerPort = 0;

    bool operator==(const TDeviceKey&) const = default;
};

inline size_t qHash(const TDeviceKey& AKey, size_t ASeed = 0) {
    return qHashMulti(ASeed, AKey.sLocalIp, AKey.sPeerIp, AKey.iPeerPort);
}

struct TSocketBinding {
    QString sIP;
    QString sPeerIP;
    std::uint16_t iPort = 0;
    std::uint16_t iPeerPort = 0;
    int iIndex = -1;

    TDeviceKey Key() const { return {sIP, sPeerIP, iPeerPort}; }
};
