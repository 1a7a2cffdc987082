#pragma once
// Where a datagram came in: the local address and port of the binding, the peer's address and port,
// and the binding's position in the server's binding list.

#include <QString>

#include <cstdint>

struct TSocketBinding {
    QString sIP;
    QString sPeerIP;
    std::uint16_t iPort = 0;
    std::uint16_t iPeerPort = 0;
    int iIndex = -1;
};
