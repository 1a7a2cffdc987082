#pragma once
// Which process has a file (a device, a socket) open: the links in /proc/<pid>/fd. A process of another user
// is not visible to an unprivileged user.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// The first process (in /proc order) with a descriptor whose link target passes the test, other than
// AiSkipPid; 0 when none can be seen.
std::int64_t FindProcessWithOpenFile(const std::function<bool(const QByteArray& ATarget)>& AMatches,
                                     const QString& AsProcRoot = QStringLiteral("/proc"),
                                     std::int64_t AiSkipPid = 0);
// The full path of a process's program; empty when it cannot be seen.
QString GetProcessPath(std::int64_t AiPid, const QString& AsProcRoot = QStringLiteral("/proc"));

// The warning of a port that another process holds: AsOccupied ("Port is occupied" in the user's language),
// the port, the process id and its program. A process that cannot be seen (AiPid 0) shows as "unknown",
// with AsUnseen saying what is known of it instead of the program.
QString PortHolderText(const QString& AsOccupied, const QString& AsPort, std::int64_t AiPid,
                       const QString& AsPath, const QString& AsUnseen = QString());
