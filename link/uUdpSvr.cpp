#include "link/uUdpSvr.h"

#include "infra/uAnsi.h"
#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "platform/uDiagnostics.h"
#include "platform/uLogText.h"
#include "platform/uUdpPortOwner.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <QVariant>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace {

// Closing frees the port at once; the object goes when control is back in the event loop, so a socket
// can be dropped from inside its own read handler.
struct TSocketCloser {
    void operator()(QUdpSocket* ASocket) const {
        ASocket->close();
        ASocket->deleteLater();
    }
};

QString Endpoint(const QString& AsIp, std::uint16_t AiPort) {
    return QStringLiteral("%1:%2").arg(AsIp).arg(AiPort);
}

// How to let a program bind a privileged port, for the bind-failure warning.
QString PrivilegedPortRemedy(std::uint16_t AiPort) {
    // setcap marks an executable file, hence the path of the running program. The sysctl value is
    // the first port open to everybody: with 80, ports from 80 up need no privilege.
    return QStringLiteral("\r\nPorts below 1024 need root or the capability to bind them: "
                          "sudo setcap cap_net_bind_service=+ep %1, or "
                          "sudo sysctl net.ipv4.ip_unprivileged_port_start=%2")
        .arg(QCoreApplication::applicationFilePath())
        .arg(AiPort);
}

} // namespace

// An entry outlives its socket: Deactivate resets Socket but keeps the addresses, so
// SetActive(true) can reopen the same list. The entry's position in FBindings is the binding index
// the send methods take.
struct TUdpSvr::TBinding {
    QString sIP;
    std::uint16_t iPort = 0;
    QString sInterface; // the interface that holds sIP
    int iInterfaceIndex = 0;
    std::unique_ptr<QUdpSocket, TSocketCloser> Socket;
};

TUdpSvr::TUdpSvr(QObject* AOwner) : QObject(AOwner) {}

TUdpSvr::~TUdpSvr() {
    Deactivate();
}

TRichEditCtrl* TUdpSvr::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    // The server owns the control, and a second call destroys the first one, so pointers returned
    // earlier must not be used after it.
    FLogCtrl = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), QString());
    FLogCtrl->SetHeadFilter(MainLogHeadFilter);
    FLogCtrl->SetMsgFontSize(12);
    return FLogCtrl.get();
}

void TUdpSvr::Warn(const QString& AsText) {
    qCDebug(lcLinkUdp).noquote() << AsText;
    if (FLogCtrl) FLogCtrl->AddWarn(AsText);
}

bool TUdpSvr::F5Bindings(std::uint16_t AiPort) {
    const std::vector<TLocalAddr> addrs = FLocalAddrs ? FLocalAddrs() : LocalIpv4Interfaces();
    QStringList ips;
    for (const TLocalAddr& a : addrs)
        ips.append(a.sIp);
    // The comparison goes position by position, so the same addresses in another order count as a
    // change. Port 0 accepts whatever port the bindings already have.
    bool current = FBindings.size() == addrs.size();
    for (size_t i = 0; current && i < addrs.size(); ++i)
        current = FBindings[i]->sIP == ips[static_cast<qsizetype>(i)] &&
                  FBindings[i]->iInterfaceIndex == addrs[i].iInterfaceIndex &&
                  (AiPort == 0 || FBindings[i]->iPort == AiPort);
    // Matching but closed bindings take the full rebuild below, so the check for another holder of
    // the port runs again before they open.
    if (current && FbActive) return true;
    // This also returns true when nothing was ever bound, so a caller that wants to send has to
    // check Active as well, as SearchDev does.
    if (ips.isEmpty()) {
        qCDebug(lcLinkUdp) << "no local IPv4 address; bindings left as they are";
        return true;
    }

    // Our own sockets must let go of the port first: they bind without address sharing, so new
    // ones on the same addresses would fail while the old ones are open.
    Deactivate();
    FBindings.clear();
    qCDebug(lcLinkUdp) << "rebinding port" << AiPort << "on" << ips;
    if (FLogCtrl) {
        QString list;
        for (const QString& ip : ips)
            list += ip + QStringLiteral("\r\n");
        FLogCtrl->AddHint(QStringLiteral("Local IP:\r\n%1\r\n").arg(list));
    }
    // Whoever holds the port where we would bind is named, also when its process cannot be seen; then
    // nothing is bound and nothing will be sent.
    const TUdpPortOwner owner = GetUdpPortOwner(AiPort, ips);
    // The list is already empty here, so sends fail and the next call with a local address present
    // starts a fresh rebuild.
    if (owner.bHeld) {
        Warn(PortOccupiedText(GetResText(QStringLiteral("resPortBeOccupied")), AiPort, owner));
        return false;
    }
    for (const TLocalAddr& a : addrs) {
        auto binding = std::make_unique<TBinding>();
        binding->sIP = a.sIp;
        binding->iPort = AiPort;
        binding->sInterface = a.sInterfaceName;
        binding->iInterfaceIndex = a.iInterfaceIndex;
        FBindings.push_back(std::move(binding));
    }
    return SetActive(true);
}

bool TUdpSvr::Bind(TBinding& ABinding) {
    // The binding takes the socket before bind is tried, so the failure path just resets it.
    auto* socket = new QUdpSocket(this); // a child: freed with the server at the latest
    ABinding.Socket.reset(socket);
    if (!socket->bind(QHostAddress(ABinding.sIP), ABinding.iPort, QAbstractSocket::DontShareAddress)) {
        QString text = QStringLiteral("Bind %1 failed: %2")
                           .arg(Endpoint(ABinding.sIP, ABinding.iPort), socket->errorString());
        if (socket->error() == QAbstractSocket::SocketAccessError && ABinding.iPort < 1024)
            text += PrivilegedPortRemedy(ABinding.iPort);
        Warn(text);
        ABinding.Socket.reset();
        return false;
    }
    // With port 0 the system picks a port for each socket. Storing it puts the real number in logs
    // and in Binding, and makes a later reopening ask for the same port.
    if (ABinding.iPort == 0) ABinding.iPort = socket->localPort();
    // Sends leave through the binding's own interface, and it hears only what came in there: two networks
    // may both hold a module's address (one factory address on each), and the routing table alone would
    // send both devices' datagrams through one of them. Where the system refuses, the routing table decides.
    if (!ABinding.sInterface.isEmpty()) {
        const QByteArray name = ABinding.sInterface.toLocal8Bit();
        if (setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE,
                       name.constData(), static_cast<socklen_t>(name.size())) != 0)
            qCDebug(lcLinkUdp) << "not tied to its interface:" << Endpoint(ABinding.sIP, ABinding.iPort)
                               << ABinding.sInterface << strerror(errno);
    }
    // The kernel may grant less than is asked (Linux caps the request at net.core.rmem_max), so
    // the size read back is what gets logged.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(ReceiveBufferBytes));
    qCDebug(lcLinkUdp) << "bound" << Endpoint(ABinding.sIP, ABinding.iPort) << "receive buffer"
                       << socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { DoUDPRead(socket); });
    return true;
}

// Opening is all or nothing: one failed bind closes the sockets opened before it. An empty binding
// list cannot become active and gives false.
bool TUdpSvr::SetActive(bool AbActive) {
    if (!AbActive) {
        Deactivate();
        return true;
    }
    if (FbActive) return true;
    for (const auto& b : FBindings) {
        if (!Bind(*b)) {
            Deactivate();
            return false;
        }
    }
    FbActive = !FBindings.empty();
    return FbActive;
}

// FbDeferredWakePosted stays as it is: a wake already posted still arrives, clears the flag and
// finds an empty queue.
void TUdpSvr::Deactivate() {
    for (const auto& b : FBindings)
        b->Socket.reset();
    FbActive = false;
    FDeferred.clear(); // their bindings are gone
    FiDeferredBytes = 0;
}

TSocketBinding TUdpSvr::Binding(int AiIndex) const {
    if (AiIndex < 0 || AiIndex >= BindingCount()) return {};
    const TBinding& b = *FBindings[static_cast<size_t>(AiIndex)];
    return {b.sIP, QString(), b.iPort, 0, AiIndex};
}

int TUdpSvr::BindingIndexOf(const QString& AsLocalIp) const {
    for (int i = 0; i < BindingCount(); ++i)
        if (FBindings[static_cast<size_t>(i)]->sIP == AsLocalIp) return i;
    return -1;
}

bool TUdpSvr::SendBufTo(const QString& AIP, std::uint16_t APort, const QByteArray& ABuffer,
                        int AiBindingIndex) {
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount())
        return BindingSendTo(AiBindingIndex, AIP, APort, ABuffer);
    bool ok = BindingCount() > 0;
    // The send stands left of && so that it runs even after a failure. With three bindings and the
    // second failing, the third still sends and the result is false.
    for (int i = 0; i < BindingCount(); ++i)
        ok = BindingSendTo(i, AIP, APort, ABuffer) && ok;
    return ok;
}

bool TUdpSvr::SendStrTo(const QString& AIP, std::uint16_t APort, const QString& AsStr, int AiBindingIndex) {
    return SendBufTo(AIP, APort, ToAnsi(AsStr), AiBindingIndex);
}

bool TUdpSvr::SendBufFrom(const QString& ALocalIP, const QString& AIP, std::uint16_t APort,
                          const QByteArray& ABuffer) {
    const int index = BindingIndexOf(ALocalIP);
    // An inactive server is caught here too, and gets the same "not bound" warning as an unknown
    // address.
    if (index < 0 || !FbActive) {
        Warn(QStringLiteral("Send failure ! %1 -> %2: the local address %1 is not bound")
                 .arg(ALocalIP.isEmpty() ? QStringLiteral("?") : ALocalIP, Endpoint(AIP, APort)));
        return false;
    }
    return BindingSendTo(index, AIP, APort, ABuffer);
}

bool TUdpSvr::SearchDev(const QString& AsKey, std::uint16_t AiPort) {
    if (!F5Bindings(AiPort) || !FbActive) return false;
    // Index -1 lies outside the list and so selects every binding. The result is false if any one
    // of them fails, even though the others have sent.
    return SendStrTo(QStringLiteral("255.255.255.255"), AiPort, AsKey, -1);
}

bool TUdpSvr::BindingSendTo(int AiIndex, const QString& AIP, std::uint16_t APort, const QByteArray& ABuffer) {
    const TBinding& b = *FBindings[static_cast<size_t>(AiIndex)];
    // Made only where it is shown: a fleet's traffic is many datagrams.
    const auto whois = [&] {
        return QStringLiteral("%1 -> %2").arg(Endpoint(b.sIP, b.iPort), Endpoint(AIP, APort));
    };
    if (!b.Socket) {
        Warn(QStringLiteral("Send failure ! %1: the server is not active").arg(whois()));
        return false;
    }
    const qint64 n = b.Socket->writeDatagram(ABuffer, QHostAddress(AIP), APort);
    if (n != ABuffer.size()) {
        Warn(QStringLiteral("Send failure ! %1: %2").arg(whois(), b.Socket->errorString()));
        return false;
    }
    qCDebug(lcLinkUdp) << "sent" << whois() << ABuffer;
    if (FLogCtrl && FLogCtrl->TakesTraffic())
        LogDatagram(TeLineType::ltTx, whois(), ABuffer, static_cast<int>(ABuffer.size()));
    return true;
}

// Within a budget per wake-up (uUdpDrain.h), so a flood cannot hold the window's thread; a known device's
// datagram is handled at once, any other waits its turn (RegisterIsKnownPeer).
void TUdpSvr::DoUDPRead(QUdpSocket* ASocket) {
    const QPointer<TUdpSvr> self(this);
    // A handler may rebind, which closes this socket while the loop runs; the loop condition then
    // sees it unbound or gone and stops.
    const QPointer<QUdpSocket> socket(ASocket);
    TUdpDrainBudget reads(ReadsPerWake);
    while (self && socket && socket->state() == QAbstractSocket::BoundState &&
           socket->hasPendingDatagrams()) {
        // The socket signals readyRead again at the next turn of the event loop while datagrams wait. Only
        // that signal reads the socket: a read of our own between the loop's poll and the signal would leave
        // the signal with nothing to read, and the socket would stay silent from then on.
        if (!reads.Take()) break;
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) break;
        // The index is looked up for each datagram, because a handler may have rebuilt the list
        // since the last one. A socket found in no binding ends the loop.
        int index = -1;
        for (int i = 0; i < BindingCount() && index < 0; ++i)
            if (FBindings[static_cast<size_t>(i)]->Socket.get() == ASocket) index = i;
        if (index < 0) break;
        TSocketBinding binding = Binding(index);
        binding.sPeerIP = datagram.senderAddress().toString();
        binding.iPeerPort = static_cast<std::uint16_t>(datagram.senderPort());
        if (FIsKnownPeer && FIsKnownPeer(binding))
            Handle(datagram.data(), binding, true);
        else
            Defer(datagram.data(), binding);
    }
    if (self) HandleDeferred();
}

void TUdpSvr::Defer(const QByteArray& AData, const TSocketBinding& ABinding) {
    // The newcomer is dropped and what already waits is kept. Reaching a limit exactly is allowed:
    // with 4,194,000 bytes waiting, 304 more still fit into 4,194,304, but 400 do not.
    if (static_cast<int>(FDeferred.size()) >= MaxDeferred ||
        FiDeferredBytes + AData.size() > MaxDeferredBytes) {
        ++FiShed;
        ReportShed(false);
        return;
    }
    FiDeferredBytes += AData.size();
    FDeferred.push_back({AData, ABinding});
}

void TUdpSvr::HandleDeferred() {
    const QPointer<TUdpSvr> self(this);
    TUdpDrainBudget budget;
    while (self && !FDeferred.empty()) {
        if (!budget.Take()) {
            // At most one wake is posted at a time. Going through the event loop lets other events
            // run between batches, and the flag is cleared before the next batch so that it can
            // post its own wake.
            if (!FbDeferredWakePosted) {
                FbDeferredWakePosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        FbDeferredWakePosted = false;
                        HandleDeferred();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        // The entry is moved out and the byte count lowered before handling, since the handler may
        // reach Deactivate, which clears the queue and zeroes the count.
        const TDeferred next = std::move(FDeferred.front());
        FDeferred.pop_front();
        FiDeferredBytes -= next.Data.size();
        // Asked again: a stranger's search answer, handled, makes it a known device.
        Handle(next.Data, next.Binding, FIsKnownPeer && FIsKnownPeer(next.Binding));
    }
    if (self) ReportShed(true);
}

void TUdpSvr::ReportShed(bool AbFinal) {
    // The first drop is reported at once, as the clock has not started. If 49 more follow within
    // the second, they are only counted, and are reported together by the first drop after that
    // second or as soon as the queue runs empty.
    if (FiShed == 0 || (!AbFinal && FShedClock.isValid() && FShedClock.elapsed() < 1000)) return;
    Warn(QStringLiteral("%1 datagrams of senders that are no known device were dropped: they came faster "
                        "than they could be taken")
             .arg(FiShed));
    FiShed = 0;
    FShedClock.start();
}

void TUdpSvr::Handle(const QByteArray& AData, const TSocketBinding& ABinding, bool AbKnown) {
    const auto whois = [&] {
        return QStringLiteral("%1 <- %2")
            .arg(Endpoint(ABinding.sIP, ABinding.iPort), Endpoint(ABinding.sPeerIP, ABinding.iPeerPort));
    };
    qCDebug(lcLinkUdp) << "received" << whois() << AData.left(LogBytesOfKnownPeer);
    if ((!AbKnown || !FLogsItself || !FLogsItself(AData)) && FLogCtrl && FLogCtrl->TakesTraffic())
        LogDatagram(AData.startsWith("ERR") ? TeLineType::ltRxErr : TeLineType::ltRxOk, whois(), AData,
                    AbKnown ? LogBytesOfKnownPeer : LogBytesOfStranger);
    if (OnUDPRead) OnUDPRead(AData, ABinding);
}

void TUdpSvr::LogDatagram(TeLineType AKind, const QString& AsWhois, const QByteArray& AData, int AiMaxBytes) {
    if (!FLogCtrl || !FLogCtrl->TakesTraffic()) return;
    const QByteArray shown = AData.left(AiMaxBytes);
    const QString note = LogCutNote(AData.size(), shown.size());
    FLogCtrl->AddLine(FromAnsi(shown) + note, AKind, AsWhois, THexAscType::haAsc, QString());
    if (bDebug)
        FLogCtrl->AddLine(BytesToHexStr(shown, QStringLiteral(" ")) + note, AKind, AsWhois,
                          THexAscType::haHex, QString());
}
