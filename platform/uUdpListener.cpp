/*
 * Holds a UDP port through Qt sockets and hands each datagram read to one handler, together with
 * the binding it belongs to. Bindings are added first, and Activate then turns them into sockets
 * whose readyRead signals lead to Drain. SendOn goes the other way, from a binding index to a
 * socket. In lmPerAddress mode FSockets and FBindings run in parallel by position, so the bindings
 * must be complete before Activate and stay unchanged while it is active.
 */
#include "platform/uUdpListener.h"

#include "platform/uDiagnostics.h"

TUdpListener::TUdpListener(TMode AMode, std::uint16_t AiPort) : FMode(AMode), FiPort(AiPort) {}

TUdpListener::~TUdpListener() {
    Deactivate();
}

void TUdpListener::ClearBindings() {
    // The sockets go first because Drain and SendOn use positions in FBindings.
    Deactivate();
    FBindings.clear();
}

void TUdpListener::AddBinding(const TLocalAddr& AAddr) {
    FBindings.push_back(AAddr);
}

bool TUdpListener::Activate(TUdpBindFailure& AFailure) {
    if (FbActive) return true;
    // At least one binding is needed even for lmAnyAddress, where the socket itself binds to
    // 0.0.0.0.
    if (FBindings.empty()) {
        AFailure = {QString(), FiPort, false, QStringLiteral("No local IPv4 address to bind to")};
        return false;
    }
    std::vector<QString> addresses;
    if (FMode == lmAnyAddress)
        addresses.push_back(QStringLiteral("0.0.0.0"));
    else
        for (const TLocalAddr& b : FBindings)
            addresses.push_back(b.sIp);
    for (size_t i = 0; i < addresses.size(); ++i) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(QHostAddress(addresses[i]), FiPort, QAbstractSocket::DontShareAddress)) {
            AFailure = {addresses[i], FiPort, socket->error() == QAbstractSocket::SocketAccessError,
                        socket->errorString()};
            qCDebug(lcPlatformNet) << "bind" << addresses[i] << FiPort << "failed:" << socket->errorString();
            FSockets.clear();
            return false;
        }
        QUdpSocket* raw = socket.get();
        // A socket of its own fixes the binding: the second address always reports 1. The shared
        // socket passes -1, which makes Drain look the binding up for each datagram.
        const int binding = FMode == lmAnyAddress ? -1 : static_cast<int>(i);
        QObject::connect(raw, &QUdpSocket::readyRead, raw, [this, raw, binding] { Drain(raw, binding); });
        FSockets.push_back(std::move(socket));
    }
    FbActive = true;
    qCDebug(lcPlatformNet) << "UDP port" << FiPort << "listening on" << addresses.size() << "socket(s)";
    return true;
}

void TUdpListener::Deactivate() {
    // A handler may stop the listener while its socket is still draining: that socket goes later.
    for (auto& s : FSockets) {
        // Disconnecting before the close keeps a late readyRead from calling Drain again.
        s->disconnect();
        s->close();
        // FiDraining above 0 means that a socket may still be inside its own readyRead signal,
        // where deleting it would pull it from under the caller. After release() the entry is
        // null, so clear() deletes nothing for it.
        if (FiDraining > 0) s.release()->deleteLater();
    }
    FSockets.clear();
    FbActive = false;
}

void TUdpListener::Drain(QUdpSocket* ASocket, int AiBinding) {
    QPointer<QUdpSocket> guard(ASocket);
    ++FiDraining;
    TUdpDrainBudget budget;
    // The handler can close or destroy the socket, so guard and state are checked again before
    // every read.
    while (guard && guard->state() == QAbstractSocket::BoundState && guard->hasPendingDatagrams()) {
        // The socket signals readyRead again at the next turn of the event loop while datagrams wait.
        if (!budget.Take()) break;
        // The budget is asked before this read, so a datagram it refuses stays in the socket for
        // the next turn.
        const QNetworkDatagram d = guard->receiveDatagram();
        if (!d.isValid()) break;
        const int index = AiBinding >= 0 ? AiBinding : BindingOf(d);
        TUdpBindingInfo info;
        info.iIndex = index;
        info.sIp = index >= 0 ? FBindings[static_cast<size_t>(index)].sIp : d.destinationAddress().toString();
        info.iPort = FiPort;
        info.sPeerIp = QHostAddress(d.senderAddress().toIPv4Address()).toString();
        info.iPeerPort = static_cast<std::uint16_t>(d.senderPort());
        if (FOnRead) FOnRead(d, info);
    }
    --FiDraining;
}

int TUdpListener::BindingOf(const QNetworkDatagram& ADatagram) const {
    const QHostAddress to = ADatagram.destinationAddress();
    for (size_t i = 0; i < FBindings.size(); ++i)
        if (QHostAddress(FBindings[i].sIp).isEqual(to, QHostAddress::TolerantConversion))
            return static_cast<int>(i);
    // Interface 0 means unknown and must not match a datagram whose interface is unknown too.
    for (size_t i = 0; i < FBindings.size(); ++i)
        if (FBindings[i].iInterfaceIndex != 0 &&
            static_cast<uint>(FBindings[i].iInterfaceIndex) == ADatagram.interfaceIndex())
            return static_cast<int>(i);
    return -1;
}

int TUdpListener::BindingIndexOf(const QString& AsIp) const {
    // This compares text, so AsIp must be spelled as in the binding.
    for (size_t i = 0; i < FBindings.size(); ++i)
        if (FBindings[i].sIp == AsIp) return static_cast<int>(i);
    return -1;
}

bool TUdpListener::SendOn(int AiIndex, const QHostAddress& ATo, std::uint16_t AiToPort,
                          const QByteArray& AData, QString& AsError) {
    // The index check also turns away -1, the index reported for a datagram that matched no
    // binding.
    if (!FbActive || AiIndex < 0 || AiIndex >= BindingCount()) {
        AsError = QStringLiteral("The listener on port %1 is not active").arg(FiPort);
        return false;
    }
    QUdpSocket* socket = FSockets[FMode == lmAnyAddress ? 0 : static_cast<size_t>(AiIndex)].get();
    QNetworkDatagram d(AData, ATo, AiToPort);
    if (FMode == lmAnyAddress)
        d.setInterfaceIndex(static_cast<uint>(FBindings[static_cast<size_t>(AiIndex)].iInterfaceIndex));
    // A failed write returns -1, which differs from every size, so an empty datagram is still told
    // apart from an error.
    if (socket->writeDatagram(d) != AData.size()) {
        AsError = socket->errorString();
        return false;
    }
    return true;
}
