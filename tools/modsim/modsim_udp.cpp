/*
 * Puts simulated modules on the network, each behind a UDP socket of its own, with an extra
 * listener for broadcasts where one is needed. A datagram that equals the search word is answered
 * with address, MAC, model and version; anything else that reaches a module's socket goes to the
 * module as commands, and its answers leave from that same socket. The index into FModules ties a
 * socket to its module, and -1 stands for the listener. Modules must be added before Start, which
 * looks at their endpoints. Each module remembers its last peer, and the timed status packets go
 * there.
 */
#include "tools/modsim/modsim_udp.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

namespace {

// Answers of a few hundred modules to one search leave at once; the tools' queries come in bursts too.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

// Covers the limited broadcast address and the subnet broadcast of each local interface. The
// interfaces are read anew on each call, so address changes during a run are seen.
bool IsBroadcast(const QHostAddress& AAddress) {
    if (AAddress == QHostAddress(QHostAddress::Broadcast)) return true;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces)
        for (const QNetworkAddressEntry& e : nif.addressEntries())
            if (!e.broadcast().isNull() && e.broadcast() == AAddress) return true;
    return false;
}

// The first IPv4 address of the interface a datagram came in on.
QString InterfaceIpv4(int AiInterfaceIndex) {
    const QNetworkInterface nif = QNetworkInterface::interfaceFromIndex(AiInterfaceIndex);
    for (const QNetworkAddressEntry& e : nif.addressEntries())
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) return e.ip().toString();
    return QStringLiteral("0.0.0.0");
}

} // namespace

// The module itself is not owned and must outlive this object; the socket is owned.
struct TSimUdpSide::TNetModule {
    TSimModule* Module = nullptr;
    TSimEndpoint Endpoint;
    std::unique_ptr<QUdpSocket> Socket;
    int iSearchCount = 0;
    QHostAddress LastPeer; // who spoke to the module last: its status reports go there
    // 0 means that nobody has spoken to the module yet, and SendStatus then skips it.
    quint16 iLastPeerPort = 0;
};

TSimUdpSide::TSimUdpSide(const QString& AsSearchWord, quint16 AiSearchPort, TSimLineTiming ATiming,
                         QObject* AParent)
    : QObject(AParent), FSearchWord(AsSearchWord.toUtf8()), FiSearchPort(AiSearchPort), FTiming(ATiming) {}

// Defined here because destroying the module list needs the complete TNetModule.
TSimUdpSide::~TSimUdpSide() = default;

QByteArray TSimUdpSide::SearchAnswer(const QString& AsIp, const QString& AsMac, const TSimModule& AModule) {
    // All four texts go into one arg() call, so a percent sign inside a value is not taken for a
    // placeholder.
    return QStringLiteral("%1,%2,%3,%4").arg(AsIp, AsMac, AModule.Model().sName, AModule.Version()).toUtf8();
}

// The result keeps 12 upper-case digits: "0000000000FF" plus 1 gives "000000000100". The mask
// makes the sum wrap within 48 bits, so "FFFFFFFFFFFF" plus 1 gives all zeros. A base that is not
// hexadecimal or not 12 characters long gives an empty string.
QString TSimUdpSide::MacPlus(const QString& AsBase, int AiOffset) {
    bool ok = false;
    const quint64 base = AsBase.toULongLong(&ok, 16);
    if (!ok || AsBase.size() != 12) return QString();
    const quint64 mac = (base + static_cast<quint64>(AiOffset)) & 0xFFFFFFFFFFFFull;
    return QStringLiteral("%1").arg(mac, 12, 16, QLatin1Char('0')).toUpper();
}

bool TSimUdpSide::AddModule(TSimModule& AModule, const TSimEndpoint& AEndpoint, QString& AsError) {
    auto m = std::make_unique<TNetModule>();
    m->Module = &AModule;
    m->Endpoint = AEndpoint;
    m->Socket = std::make_unique<QUdpSocket>();
    QUdpSocket* socket = m->Socket.get();
    // The address is not shared, so a port that is already taken fails here instead of two sockets
    // competing for datagrams. On failure nothing has been added to FModules.
    if (!socket->bind(QHostAddress(AEndpoint.sIp), AEndpoint.iPort, QAbstractSocket::DontShareAddress)) {
        AsError = QStringLiteral("cannot bind %1:%2: %3")
                      .arg(AEndpoint.sIp)
                      .arg(AEndpoint.iPort)
                      .arg(socket->errorString());
        return false;
    }
    // With port 0 the system picks a free one, so the real port is read back for Endpoint() and
    // the log.
    m->Endpoint.iPort = socket->localPort();
    // This has to follow bind(): before that there is no system socket to set the option on.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(ReceiveBufferBytes));
    // Taken before push_back, so it is the place the new module is about to get. The handler keeps
    // this number, so entries must not be removed or reordered later.
    const int index = ModuleCount();
    connect(socket, &QUdpSocket::readyRead, this, [this, socket, index] { ReadAll(socket, index); });
    FModules.push_back(std::move(m));
    return true;
}

bool TSimUdpSide::Start(QString& AsError) {
    // A module bound to all interfaces on the search port receives the broadcasts itself, and its
    // exclusive bind leaves no room for a listener on that port.
    for (const auto& m : FModules)
        if (m->Endpoint.sIp == QLatin1String("0.0.0.0") && m->Endpoint.iPort == FiSearchPort) return true;
    FListener = std::make_unique<QUdpSocket>();
    // Bound to the broadcast address only, so datagrams sent to one module still arrive at that
    // module's socket on the same port.
    if (!FListener->bind(QHostAddress(QHostAddress::Broadcast), FiSearchPort,
                         QAbstractSocket::ShareAddress)) {
        AsError = QStringLiteral("cannot listen for broadcasts on port %1: %2")
                      .arg(FiSearchPort)
                      .arg(FListener->errorString());
        return false;
    }
    FListener->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(ReceiveBufferBytes));
    QUdpSocket* listener = FListener.get();
    connect(listener, &QUdpSocket::readyRead, this, [this, listener] { ReadAll(listener, -1); });
    return true;
}

TSimEndpoint TSimUdpSide::Endpoint(int AiIndex) const {
    // A negative index becomes a huge one in the cast, so at() throws for it just as for one past
    // the end.
    return FModules.at(static_cast<size_t>(AiIndex))->Endpoint;
}

int TSimUdpSide::SearchCount(int AiIndex) const {
    return FModules.at(static_cast<size_t>(AiIndex))->iSearchCount;
}

const TSimModule& TSimUdpSide::Module(int AiIndex) const {
    return *FModules.at(static_cast<size_t>(AiIndex))->Module;
}

// Every datagram waiting is taken per wake-up, so a burst does not overflow the receive buffer.
void TSimUdpSide::ReadAll(QUdpSocket* ASocket, int AiModule) {
    while (ASocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = ASocket->receiveDatagram();
        if (!datagram.isValid()) break;
        Received(datagram, AiModule);
    }
}

void TSimUdpSide::Received(const QNetworkDatagram& ADatagram, int AiModule) {
    const QByteArray data = ADatagram.data();
    // The whole datagram must match byte for byte; a search word with a line end after it is
    // handled as a command.
    if (data == FSearchWord) {
        // A broadcast reaches every module of the network; a search sent to one module only that one.
        const bool broadcast = AiModule < 0 || IsBroadcast(ADatagram.destinationAddress());
        if (broadcast) {
            for (int i = 0; i < ModuleCount(); ++i)
                AnswerSearch(i, ADatagram, true);
        } else {
            AnswerSearch(AiModule, ADatagram, false);
        }
        return;
    }
    // The listener belongs to no single module, so a command that arrives there has nobody to run
    // it.
    if (AiModule < 0) {
        Log(QStringLiteral("broadcast ignored: \"%1\"").arg(SimVisible(data)));
        return;
    }
    TNetModule& m = *FModules[static_cast<size_t>(AiModule)];
    // Noted before the commands run, so a sender becomes the target of status reports even if its
    // command gets no answer.
    m.LastPeer = ADatagram.senderAddress();
    m.iLastPeerPort = static_cast<quint16>(ADatagram.senderPort());
    Send(AiModule, m.Module->FeedDatagram(data), ADatagram.senderAddress(),
         static_cast<quint16>(ADatagram.senderPort()));
}

void TSimUdpSide::AnswerSearch(int AiModule, const QNetworkDatagram& ADatagram, bool AbBroadcast) {
    TNetModule& m = *FModules[static_cast<size_t>(AiModule)];
    ++m.iSearchCount;
    m.LastPeer = ADatagram.senderAddress();
    m.iLastPeerPort = static_cast<quint16>(ADatagram.senderPort());
    QString ip = m.Endpoint.sIp;
    // A module bound to all interfaces has no address of its own to report. A search sent to it
    // alone shows a usable one as its destination; a broadcast does not, so the receiving
    // interface supplies it.
    if (ip == QLatin1String("0.0.0.0"))
        ip = AbBroadcast ? InterfaceIpv4(ADatagram.interfaceIndex())
                         : ADatagram.destinationAddress().toString();
    const QByteArray answer = SearchAnswer(ip, m.Endpoint.sMac, *m.Module);
    Log(QStringLiteral("%1:%2 search from %3:%4 -> \"%5\"")
            .arg(m.Endpoint.sIp)
            .arg(m.Endpoint.iPort)
            .arg(ADatagram.senderAddress().toString())
            .arg(ADatagram.senderPort())
            .arg(QString::fromUtf8(answer)));
    // The false marks this as no command answer, which keeps it in one datagram even with --split.
    Send(AiModule, {{answer, false}}, ADatagram.senderAddress(),
         static_cast<quint16>(ADatagram.senderPort()));
}

// Each answer is one datagram from the module's own socket, after the latency; with --split a command's
// answer goes as two datagrams, the second TSimSerialSide::SplitGapMs after the first.
void TSimUdpSide::Send(int AiModule, const QList<TSimAnswer>& AAnswers, const QHostAddress& ATo,
                       quint16 AiPort) {
    // A delayed write can come due after the socket is gone; the QPointer is null by then and the
    // write is skipped.
    QPointer<QUdpSocket> socket = FModules[static_cast<size_t>(AiModule)]->Socket.get();
    const auto write = [this, socket, ATo, AiPort](const QByteArray& AData) {
        if (!socket) return;
        if (socket->writeDatagram(AData, ATo, AiPort) != AData.size())
            Log(QStringLiteral("answer lost: %1").arg(socket->errorString()));
    };
    const auto at = [this, write](int AiMs, const QByteArray& AData) {
        if (AiMs <= 0)
            write(AData);
        else
            QTimer::singleShot(AiMs, Qt::PreciseTimer, this, [write, AData] { write(AData); });
    };
    for (const TSimAnswer& a : AAnswers) {
        if (FTiming.bSplit && a.bCommand && a.Data.size() >= 2) {
            // An odd byte goes to the second part: 5 bytes are sent as 2 and 3. With a latency of
            // 30 ms the parts leave after 30 and 180 ms.
            const qsizetype half = a.Data.size() / 2;
            at(FTiming.iLatencyMs, a.Data.left(half));
            at(FTiming.iLatencyMs + TSimSerialSide::SplitGapMs, a.Data.mid(half));
        } else {
            at(FTiming.iLatencyMs, a.Data);
        }
    }
}

void TSimUdpSide::Log(const QString& AsText) const {
    if (OnLog) OnLog(AsText);
}

// The value goes out with its high byte first in bytes 3 to 6, and byte 1 stays 0. Code 0x05 with
// value 0xDEADBEEF gives AA 00 05 DE AD BE EF 55.
QByteArray TSimUdpSide::StatusPacket(quint8 AiCode, quint32 AiValue) {
    QByteArray packet(8, '\0');
    packet[0] = static_cast<char>(0xAA);
    packet[2] = static_cast<char>(AiCode);
    for (int i = 0; i < 4; ++i)
        packet[3 + i] = static_cast<char>(AiValue >> (24 - 8 * i));
    packet[7] = static_cast<char>(0x55);
    return packet;
}

const QList<QPair<quint8, quint32>>& TSimUdpSide::StatusScript() {
    static const QList<QPair<quint8, quint32>> script{
        {0x00, 0},          // serial TX buffer overflow
        {0x01, 0},          // CAN1 TX buffer overflow
        {0x04, 0x000000FF}, // CAN1 receiving filter frames
        {0x10, 1},          // CAN1 socket A connected
        {0x10, 2},          // ... and not
        {0x0B, 0x81828384}, // a counter whose bytes lie above 0x7F
        {0x05, 0xDEADBEEF}, // a code nobody knows
        {0x04, 0x80FF7F01}, {0x28, 1},
    };
    return script;
}

void TSimUdpSide::StartStatusReports(int AiEveryMs) {
    // The timer is made and connected once; a later call only restarts it with the new interval,
    // so no report is sent twice.
    if (!FStatusTimer) {
        FStatusTimer = new QTimer(this);
        connect(FStatusTimer, &QTimer::timeout, this, &TSimUdpSide::SendStatus);
    }
    FStatusTimer->start(AiEveryMs);
}

void TSimUdpSide::SendStatus() {
    const auto& [code, value] = StatusScript().at(FiStatusStep);
    // All modules share one step, which wraps from the last of the 9 entries to the first. It also
    // moves on while no module has a peer, so a client that comes late joins in the middle of the
    // script.
    FiStatusStep = (FiStatusStep + 1) % static_cast<int>(StatusScript().size());
    const QByteArray packet = StatusPacket(code, value);
    for (const auto& m : FModules) {
        if (m->iLastPeerPort == 0) continue;
        // Written straight to the socket: latency and splitting apply to answers, not to these
        // reports.
        m->Socket->writeDatagram(packet, m->LastPeer, m->iLastPeerPort);
        Log(QStringLiteral("%1:%2 status %3 to %4:%5")
                .arg(m->Endpoint.sIp)
                .arg(m->Endpoint.iPort)
                .arg(QString::fromLatin1(packet.toHex(' ')))
                .arg(m->LastPeer.toString())
                .arg(m->iLastPeerPort));
    }
}
