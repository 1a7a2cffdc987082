#pragma once
// Datagrams from any address and port of a host of the test network (scripts/testnet), as if a module
// there had sent them: a raw IPv4 socket opened in that host's network namespace (the test network's user
// namespace gives the right to enter it). With it a test sends what no simulated module does: junk from a
// module's own address and port, or thousands of search answers from distinct ports, paced by how much
// the receiving socket still holds.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

class TRawUdp {
public:
    // A sender in the network namespace of process AsHostPid (a modules' host of the test network).
    explicit TRawUdp(const QString& AsHostPid) {
        const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int host = open(QStringLiteral("/proc/%1/ns/net").arg(AsHostPid).toLocal8Bit().constData(),
                              O_RDONLY | O_CLOEXEC);
        if (own >= 0 && host >= 0 && setns(host, CLONE_NEWNET) == 0) {
            FFd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
            if (FFd < 0) FsError = QString::fromLocal8Bit(strerror(errno));
            if (setns(own, CLONE_NEWNET) != 0) FsError = QStringLiteral("cannot return to the own network");
        } else {
            FsError = QStringLiteral("cannot enter the network of process %1: %2")
                          .arg(AsHostPid, QString::fromLocal8Bit(strerror(errno)));
        }
        if (own >= 0) close(own);
        if (host >= 0) close(host);
    }
    ~TRawUdp() {
        if (FFd >= 0) close(FFd);
    }
    TRawUdp(const TRawUdp&) = delete;
    TRawUdp& operator=(const TRawUdp&) = delete;

    bool Ok() const { return FFd >= 0 && FsError.isEmpty(); }
    QString Error() const { return FsError; }

    // One datagram; false when it could not be sent.
    bool Send(const QString& AsFromIp, quint16 AiFromPort, const QString& AsToIp, quint16 AiToPort,
              const QByteArray& AData) {
        QByteArray packet(int(sizeof(iphdr) + sizeof(udphdr)), '\0');
        auto* ip = reinterpret_cast<iphdr*>(packet.data());
        ip->version = 4;
        ip->ihl = 5;
        ip->ttl = 64;
        ip->protocol = IPPROTO_UDP;
        ip->saddr = htonl(QHostAddress(AsFromIp).toIPv4Address());
        ip->daddr = htonl(QHostAddress(AsToIp).toIPv4Address());
        ip->tot_len = htons(static_cast<quint16>(packet.size() + AData.size())); // the kernel checks it
        auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
        udp->source = htons(AiFromPort);
        udp->dest = htons(AiToPort);
        udp->len = htons(static_cast<quint16>(sizeof(udphdr) + AData.size())); // checksum 0: none
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip->daddr;
        packet += AData; // the headers move with it
        return sendto(FFd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof(to)) == packet.size();
    }

    // The bytes waiting in the receive queues of this network's UDP sockets on local port AiPort
    // (/proc/net/udp of the calling thread's network), -1 when the table cannot be read.
    static qint64 ReceiveQueueBytes(quint16 AiPort) {
        QFile table(QStringLiteral("/proc/net/udp"));
        if (!table.open(QIODevice::ReadOnly)) return -1;
        const QByteArray local = ':' + QByteArray::number(AiPort, 16).toUpper().rightJustified(4, '0');
        qint64 bytes = 0;
        table.readLine(); // the heading
        for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 4 && f[1].endsWith(local))
                bytes += f[4].split(':').value(1).toLongLong(nullptr, 16);
        }
        return bytes;
    }

private:
    int FFd = -1;
    QString FsError;
};
