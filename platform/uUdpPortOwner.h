#pragma once
// Who holds a local UDP port: the sockets of this network namespace from /proc/net/udp and
// /proc/net/udp6 (port -> socket inode and owner uid), and the process behind a socket from
// /proc/<pid>/fd (inode -> process) with its program from /proc/<pid>/exe.
//
// Another user's process is not visible to an unprivileged user: its socket and uid are, so the holder
// is still reported, with the process unknown.

#include "platform/uProcessFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One row of /proc/net/udp or /proc/net/udp6.
struct TUdpSocketRow {
    QString sLocalIp; // dotted IPv4, or IPv6 text ("::", "::ffff:10.0.0.1")
    std::uint16_t iLocalPort = 0;
    std::uint32_t iUid = 0;
    std::uint64_t iInode = 0;
    bool bIpv6 = false;
};

// The rows of one table's text; malformed lines are skipped.
std::vector<TUdpSocketRow> ParseProcNetUdp(const QByteArray& AText, bool AbIpv6);

struct TUdpPortOwner {
    bool bTableRead = false; // /proc/net/udp could be read
    bool bHeld = false;      // a socket holds the port where we want to bind
    std::int64_t iPid = 0;   // its process, 0 when it cannot be seen
    QString sPath;           // the process's program, empty when it cannot be seen
    QString sUser;           // the socket owner's user name (the uid as text when it has no name)
    QString sLocalIp;        // the address the holder is bound to
};

// The first socket that holds local UDP port AiPort in a way that blocks binding it on one of
// AWantedIps: bound to that address, to 0.0.0.0, or to an IPv6 address that covers IPv4 ("::" or the
// IPv4-mapped form). With no wanted addresses every holder of the port counts.
TUdpPortOwner GetUdpPortOwner(std::uint16_t AiPort, const QStringList& AWantedIps = {},
                              const QString& AsProcRoot = QStringLiteral("/proc"));

// The warning text of a held port: the localised "Port is occupied" text AsOccupied, the port, the
// process id ("unknown" when it cannot be seen) and the program path, or the owner's user when the
// process cannot be seen.
QString PortOccupiedText(const QString& AsOccupied, std::uint16_t AiPort, const TUdpPortOwner& AOwner);
