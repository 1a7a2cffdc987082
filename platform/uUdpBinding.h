#pragma once
// One UDP binding of a listener as its events report it: the local address and port the datagram
// arrived on, the peer it came from, and the binding's position in the listener's binding list (the
// binding index; -1 when the datagram matched no binding).

#include <QString>

#include <cstdint>

struct TUdpBindingInfo {
    QString sIp;                 // local address of the binding
    std::uint16_t iPort = 0;     // local port
    QString sPeerIp;             // sender of the datagram
    std::uint16_t iPeerPort = 0; // its port
    int iIndex = -1;             // position in the binding list
    int iInterfaceIndex = 0;     // the interface it arrived on, where the receiver tells it (0: unknown)
};

// A peer of a transfer: its address and port.
struct TPeerInfo {
    QString sPeerIp;
    std::uint16_t iPeerPort = 0;
    bool operator==(const TPeerInfo&) const = default;
};
