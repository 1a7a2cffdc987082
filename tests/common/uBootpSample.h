#pragma once
// A module's BOOTP request as a module sends it (op 1, htype 1, hlen 6, hops 0, flags 0, MAC 0011223344AB,
// firmware tag "RN52"), with every other byte set to a pattern so that a reply that lost a byte shows.

#include "reflash/uRefloPackets.h"

#include <QByteArray>

inline QByteArray ModuleBootpRequest() {
    QByteArray b(TBootpPacket::Size, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>(i * 13 + 5);
    b[0] = 1;
    b[1] = 1;
    b[2] = 6;
    b[3] = 0;
    b[10] = 0;
    b[11] = 0;
    b.replace(28, 6, QByteArray("\x00\x11\x22\x33\x44\xAB", 6));
    b.replace(44, 4, "RN52");
    return b;
}
