/*
 * Finds the socket that stands in the way of binding a UDP port and words a message about it.
 * GetUdpPortOwner reads the kernel's IPv4 table and then the IPv6 one, ParseProcNetUdp turns them
 * into rows, and Blocks picks the first row that matters. Only for that row are the user, the
 * process and its program looked up, with the socket inode as the link from row to process. A
 * lookup that fails leaves a weaker answer, such as a uid in place of a name or pid 0, and the
 * port still counts as held.
 */
#include "platform/uUdpPortOwner.h"

#include "platform/uDiagnostics.h"
#include "platform/uProcessFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <pwd.h>
#include <unistd.h>

namespace {

// The kernel writes an IPv4 address as one 32-bit word and an IPv6 address as four, each in host byte
// order (little-endian here).
QString DecodeAddress(const QByteArray& AHex, bool AbIpv6) {
    const int words = AbIpv6 ? 4 : 1;
    // The length must match exactly, since the loop reads eight hex digits per word. The empty
    // result makes ParseProcNetUdp drop the row.
    if (AHex.size() != words * 8) return {};
    quint8 bytes[16];
    for (int w = 0; w < words; ++w) {
        bool ok = false;
        const quint32 word = AHex.mid(w * 8, 8).toUInt(&ok, 16);
        if (!ok) return {};
        // Taking the lowest byte first restores network order: 0100007F gives 127, 0, 0, 1, which
        // is 127.0.0.1.
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = static_cast<quint8>(word >> (8 * b));
    }
    // For IPv4 only the first four bytes are filled, while the constructor used for IPv6 reads all
    // sixteen.
    if (!AbIpv6)
        return QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 |
                            bytes[3])
            .toString();
    return QHostAddress(bytes).toString();
}

QString UserName(std::uint32_t AiUid) {
    passwd pwd{};
    passwd* result = nullptr;
    char buf[1024];
    // A return of 0 with a null result means that no such user exists. The name lies in buf, so it
    // is copied into a QString before the function returns.
    if (getpwuid_r(AiUid, &pwd, buf, sizeof buf, &result) == 0 && result)
        return QString::fromLocal8Bit(pwd.pw_name);
    return QString::number(AiUid);
}

bool Blocks(const TUdpSocketRow& ARow, const QStringList& AWantedIps) {
    if (AWantedIps.isEmpty()) return true;
    if (ARow.sLocalIp == QLatin1String("0.0.0.0") || ARow.sLocalIp == QLatin1String("::")) return true;
    for (const QString& ip : AWantedIps) {
        if (ARow.sLocalIp == ip || ARow.sLocalIp == QLatin1String("::ffff:") + ip) return true;
    }
    return false;
}

// The process that has the socket with this inode open, or 0.
std::int64_t PidOfInode(std::uint64_t AiInode, const QString& AsProcRoot) {
    // The whole link text is compared, brackets included, so inode 123 does not match
    // socket:[1234].
    const QByteArray target = "socket:[" + QByteArray::number(static_cast<qulonglong>(AiInode)) + "]";
    return FindProcessWithOpenFile([&target](const QByteArray& ALink) { return ALink == target; },
                                   AsProcRoot);
}

} // namespace

std::vector<TUdpSocketRow> ParseProcNetUdp(const QByteArray& AText, bool AbIpv6) {
    std::vector<TUdpSocketRow> rows;
    const QList<QByteArray> lines = AText.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the first line holds the column names
        // The kernel pads its columns with spaces; without simplified() empty fields would shift
        // the indexes below. The empty piece after the last newline yields a single field and is
        // skipped.
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // sl local rem st queues timer retrnsmt uid timeout inode ...
        if (f.size() < 10) continue;
        const QList<QByteArray> local = f[1].split(':');
        if (local.size() != 2) continue;
        TUdpSocketRow row;
        row.bIpv6 = AbIpv6;
        row.sLocalIp = DecodeAddress(local[0], AbIpv6);
        bool okPort = false, okUid = false, okInode = false;
        // The port is hexadecimal, unlike the uid and inode: 00000000:0045 is port 69 on 0.0.0.0.
        const uint port = local[1].toUInt(&okPort, 16);
        row.iUid = f[7].toUInt(&okUid);
        row.iInode = f[9].toULongLong(&okInode);
        if (row.sLocalIp.isEmpty() || !okPort || port > 0xFFFF || !okUid || !okInode) continue;
        row.iLocalPort = static_cast<std::uint16_t>(port);
        rows.push_back(row);
    }
    return rows;
}

TUdpPortOwner GetUdpPortOwner(std::uint16_t AiPort, const QStringList& AWantedIps,
                              const QString& AsProcRoot) {
    TUdpPortOwner owner;
    std::vector<TUdpSocketRow> rows;
    // The IPv4 rows come first, so an IPv4 holder is reported ahead of an IPv6 one.
    for (const bool v6 : {false, true}) {
        QFile table(AsProcRoot + (v6 ? QStringLiteral("/net/udp6") : QStringLiteral("/net/udp")));
        if (!table.open(QIODevice::ReadOnly)) {
            if (!v6) {
                qCWarning(lcPlatformNet) << "cannot read" << table.fileName() << table.errorString();
                return owner;
            }
            continue; // a system without IPv6 has no udp6 table
        }
        // This lets a caller tell a free port from one that could not be checked, as bHeld is
        // false in both cases.
        if (!v6) owner.bTableRead = true;
        const std::vector<TUdpSocketRow> part = ParseProcNetUdp(table.readAll(), v6);
        rows.insert(rows.end(), part.begin(), part.end());
    }
    for (const TUdpSocketRow& row : rows) {
        if (row.iLocalPort != AiPort || !Blocks(row, AWantedIps)) continue;
        owner.bHeld = true;
        owner.sLocalIp = row.sLocalIp;
        owner.sUser = UserName(row.iUid);
        owner.iPid = PidOfInode(row.iInode, AsProcRoot);
        // Without a process there is no program to ask for, and sPath stays empty.
        if (owner.iPid > 0) owner.sPath = GetProcessPath(owner.iPid, AsProcRoot);
        qCDebug(lcPlatformNet) << "UDP port" << AiPort << "held on" << row.sLocalIp << "by pid" << owner.iPid
                               << owner.sPath << "user" << owner.sUser;
        break;
    }
    return owner;
}

QString PortOccupiedText(const QString& AsOccupied, std::uint16_t AiPort, const TUdpPortOwner& AOwner) {
    // The user and address come from the socket's table row, so they are known even when the
    // process is not. They are filled in only for an owner with bHeld set.
    return PortHolderText(AsOccupied, QString::number(AiPort), AOwner.iPid, AOwner.sPath,
                          QStringLiteral("held by user %1 on %2").arg(AOwner.sUser, AOwner.sLocalIp));
}
