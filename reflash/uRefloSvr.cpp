/*
 * Runs the UDP side of all upgrades at once: one listener sends the upgrade-mode packets, one
 * receives and answers BOOTP, and a TFTP server hands out the files. Arriving events are logged
 * and passed to the registered observers, which decide; their answers go back out through
 * TurnToUpMode, RespondBootp or the granted stream. StartServer must have succeeded before
 * anything can be sent, and it rebuilds the bindings when the local addresses have changed.
 * FObservers, FIpLst and FLogCtrl are shared by nearly all of this.
 */
#include "reflash/uRefloSvr.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "platform/uDiagnostics.h"
#include "platform/uLogText.h"
#include "platform/uUdpPortOwner.h"

#include <QCoreApplication>

namespace {

const QString BroadcastIp = QStringLiteral("255.255.255.255");
const QString TftpWhois = QStringLiteral("TFTP");
const QString BootpWhois = QStringLiteral("BOOTP");

QString Arrow(const QString& AsFromIp, std::uint16_t AiFromPort, const char* AsArrow, const QString& AsToIp,
              std::uint16_t AiToPort) {
    return QStringLiteral("%1:%2 %3 %4:%5")
        .arg(AsFromIp)
        .arg(AiFromPort)
        .arg(QLatin1String(AsArrow))
        .arg(AsToIp)
        .arg(AiToPort);
}

} // namespace

QString BindFailureText(const TUdpBindFailure& AFailure, const QString& AsProgram) {
    QString text =
        QStringLiteral("Cannot bind UDP port %1 on %2: %3")
            .arg(AFailure.iPort)
            .arg(AFailure.sIp.isEmpty() ? QStringLiteral("any address") : AFailure.sIp, AFailure.sReason);
    // The remedies help only against a missing privilege, not against a port in use. The sysctl
    // line names the lowest of the three ports, so that one setting covers 9, 67 and 69.
    if (AFailure.bAccessDenied)
        text += QStringLiteral(
                    "\r\nPorts below 1024 need a privilege. Remedy: sudo setcap cap_net_bind_service=+ep %1"
                    "\r\nor: sudo sysctl net.ipv4.ip_unprivileged_port_start=%2")
                    .arg(AsProgram)
                    .arg(TRefloSvr::UpModePort);
    return text;
}

// The callbacks registered here capture this, so the listeners must not outlive the members those
// callbacks use; the destructor sees to that.
TRefloSvr::TRefloSvr(TAddressSource AAddresses)
    : IdUDPServer9(std::make_unique<TUdpListener>(TUdpListener::lmPerAddress, UpModePort)),
      IdUDPServer67(std::make_unique<TUdpListener>(TUdpListener::lmAnyAddress, BootpServerPort)),
      IdTrivialFTPServer69(std::make_unique<TTftpServer>(TftpPort)), FAddresses(std::move(AAddresses)) {
    // Port 9 only sends: what arrives there is dropped unread.
    IdUDPServer67->RegisterOnRead(
        [this](const QNetworkDatagram& d, const TUdpBindingInfo& b) { BootpArrived(d, b); });
    TTftpServer& tftp = *IdTrivialFTPServer69;
    // Requests are short: the first 256 bytes show any well-formed one whole.
    tftp.RegisterOnUDPRead(
        [this](const QByteArray& d, const TUdpBindingInfo& b) { LogReceived(d, b, LogBytesOfStranger); });
    tftp.RegisterOnReadFile([this](const QByteArray& AsName, const TPeerInfo& APeer, bool& AGrant,
                                   std::unique_ptr<QIODevice>& AStream) {
        DoLog(QStringLiteral("%1:%2 %3 %4")
                  .arg(APeer.sPeerIp)
                  .arg(APeer.iPeerPort)
                  .arg(GetResText(QStringLiteral("resRequestFile")), TftpNameForLog(AsName)),
              TeLineType::ltHint, TftpWhois, THexAscType::haUnknow);
        // Refusal is the default: a file goes out only if an observer sets the grant.
        AGrant = false;
        NotifyReadFile(APeer, AGrant, AStream); // the component frees the stream when the transfer ends
    });
    tftp.RegisterOnTransferComplete([this](bool AbSuccess, const TPeerInfo& APeer) {
        DoLog(QStringLiteral("%1:%2 %3 %4")
                  .arg(APeer.sPeerIp)
                  .arg(APeer.iPeerPort)
                  .arg(GetResText(QStringLiteral("resReflo")),
                       GetResText(AbSuccess ? QStringLiteral("resSuccess") : QStringLiteral("resFailure"))),
              TeLineType::ltHint, TftpWhois, THexAscType::haUnknow);
        NotifyTftpTransferComplete(AbSuccess, APeer);
    });
    tftp.RegisterOnStatus([this](const QString& AsStatus) {
        DoLog(AsStatus, TeLineType::ltHint, TftpWhois, THexAscType::haUnknow);
    });
}

// The observers are not owned, so only the list is emptied, and first, so that a callback during
// the teardown finds nobody to call. The listeners then go while the log and the other members
// still exist.
TRefloSvr::~TRefloSvr() {
    FObservers.clear();
    FIpLst.clear();
    IdUDPServer9.reset();
    IdUDPServer67.reset();
    IdTrivialFTPServer69.reset();
}

void TRefloSvr::RegisterObserver(IObserver_Reflo* AIObserver) {
    // A second entry for the same observer would deliver each event to it twice.
    if (AIObserver && !FObservers.contains(AIObserver)) FObservers.append(AIObserver);
}

void TRefloSvr::UnregisterObserver(IObserver_Reflo* AIObserver) {
    FObservers.removeAll(AIObserver);
    // The last observer to leave releases the ports. Registering does not bind them again; that
    // takes a call of StartServer.
    if (FObservers.isEmpty()) StopServer();
}

// Disabled observers count too, and so does the asking one if it is registered.
bool TRefloSvr::ObserverDevIpExists(const QString& AsIp) {
    for (IObserver_Reflo* o : FObservers)
        if (o->GetDevIp() == AsIp) return true;
    return false;
}

template <class F> void TRefloSvr::ForEachEnabledObserver(F AFunction) {
    // A handler may register or unregister observers: walk a copy, and skip those that left meanwhile.
    const QList<IObserver_Reflo*> observers = FObservers;
    // The list is tested before GetbEnable because an observer that left may already be destroyed,
    // and its pointer must not be followed. One that registers during the walk is not called in
    // this round.
    for (IObserver_Reflo* o : observers)
        if (FObservers.contains(o) && o->GetbEnable()) AFunction(o);
}

// Works in two passes: all enabled observers state their claim before any of them acts, so the
// choice does not depend on what an earlier handler changed.
void TRefloSvr::NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    // One module's request reaches the upgrade of that module only (uBootpRoute.h).
    QList<IObserver_Reflo*> enabled;
    // Runs parallel to enabled: the indexes in the route point into both lists, so they must be
    // filled together.
    QList<TBootpClaim> claims;
    ForEachEnabledObserver([&](IObserver_Reflo* o) {
        enabled.append(o);
        claims.append(o->ClaimBootp(ABootpPkt, ABinding));
    });
    const TBootpRoute route = RouteBootp(claims);
    qCDebug(lcReflashServer) << "BOOTP request of" << ABootpPkt.MacText() << "taken by" << route.iTaker
                             << "of" << enabled.size() << "enabled observers";
    if (route.iTaker < 0)
        DoLog(QStringLiteral("%1 (firmware tag %2) from %3:%4 ignored: %5")
                  .arg(ABootpPkt.MacText(), TftpNameForLog(ABootpPkt.FirmwareTag()), ABinding.sPeerIp)
                  .arg(ABinding.iPeerPort)
                  .arg(route.sIgnored),
              TeLineType::ltHint, BootpWhois, THexAscType::haUnknow);
    const QList<int> handlers = route.iTaker >= 0 ? QList<int>{route.iTaker} : route.Told;
    for (const int i : handlers) {
        IObserver_Reflo* o = enabled[i];
        // Checked again because a handler called earlier in this loop may have removed or disabled
        // this observer.
        if (FObservers.contains(o) && o->GetbEnable()) o->HandleBootpPkt(ABootpPkt, ABinding);
    }
}

void TRefloSvr::NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                               std::unique_ptr<QIODevice>& AStream) {
    // Shared by all observers asked; a reason left here is logged only when nobody grants. The
    // walk does not stop at a grant, so a handler the request does not concern must leave
    // GrantAccess and AStream alone.
    QString why;
    ForEachEnabledObserver(
        [&](IObserver_Reflo* o) { o->HandleReadFile(PeerInfo, GrantAccess, AStream, why); });
    if (GrantAccess) return;
    if (why.isEmpty()) why = QStringLiteral("no upgrade waits for %1").arg(PeerInfo.sPeerIp);
    DoLog(QStringLiteral("%1:%2 read request refused: %3")
              .arg(PeerInfo.sPeerIp)
              .arg(PeerInfo.iPeerPort)
              .arg(why),
          TeLineType::ltHint, TftpWhois, THexAscType::haUnknow);
}

void TRefloSvr::NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    // Every enabled observer hears of every transfer; the peer tells them apart, as
    // TRefloMachine::TransferEnded does by comparing it with the one it granted.
    ForEachEnabledObserver([&](IObserver_Reflo* o) { o->HandleTftpTransferComplete(Success, PeerInfo); });
}

// AsLocalIp must be one of the bound addresses, because the packet leaves from that binding. On
// false the module was not told to enter upgrade mode, so waiting for its BOOTP request is
// pointless.
bool TRefloSvr::TurnToUpMode(const QString& AsMac, const QString& AsDevIp, const QString& AsLocalIp) {
    const std::optional<QByteArray> packet = UpgradeModePacket(AsMac);
    if (!packet) {
        qCDebug(lcReflashServer) << "upgrade-mode packet not sent: not a MAC:" << AsMac;
        return false;
    }
    return SendBufTo(*IdUDPServer9, AsDevIp, UpModePort, *packet, AsLocalIp);
}

bool TRefloSvr::RespondBootp(const QByteArray& APBuf, int AiLen, const QString& AsLocalIp) {
    // Clamps the length to the buffer: 400 asked of 300 bytes sends 300, and a negative length
    // gives an empty datagram.
    const QByteArray reply = APBuf.left(qBound(0, AiLen, static_cast<int>(APBuf.size())));
    // Broadcast, because the module has no address yet at which it could be reached.
    return SendBufTo(*IdUDPServer67, BroadcastIp, BootpClientPort, reply, AsLocalIp);
}

bool TRefloSvr::GetbServerActive() {
    return IdUDPServer9->Active() && IdUDPServer67->Active() && IdTrivialFTPServer69->Active();
}

// FIpLst stays as it is, so a restart on unchanged addresses skips the rebuild and the port probe
// in StartServer.
void TRefloSvr::StopServer() {
    IdUDPServer9->Deactivate();
    IdUDPServer67->Deactivate();
    IdTrivialFTPServer69->Deactivate();
    qCDebug(lcReflashServer) << "stopped";
}

// More than a query: on a change it stores the new list, stops the server and rebuilds the
// bindings of all three listeners.
bool TRefloSvr::IsIpChanged() {
    const std::vector<TLocalAddr> addresses = FAddresses ? FAddresses() : std::vector<TLocalAddr>{};
    QStringList ips;
    for (const TLocalAddr& a : addresses)
        ips.append(a.sIp);
    // The order counts: the same addresses listed differently are a change and cause a rebuild.
    if (ips.join(QLatin1Char('\n')) == FIpLst.join(QLatin1Char('\n'))) return false;
    FIpLst = ips;
    if (ips.isEmpty()) return true;
    // The sockets are released before their bindings are replaced, which also keeps the port probe
    // in StartServer from meeting this server's own sockets.
    StopServer();
    IdUDPServer9->ClearBindings();
    IdUDPServer67->ClearBindings();
    IdTrivialFTPServer69->Listener().ClearBindings();
    for (const TLocalAddr& a : addresses) {
        IdUDPServer9->AddBinding(a);
        IdUDPServer67->AddBinding(a);
        IdTrivialFTPServer69->Listener().AddBinding(a);
    }
    qCDebug(lcReflashServer) << "bindings rebuilt for" << ips;
    return true;
}

bool TRefloSvr::IsPortFree(std::uint16_t AiPort) {
    // The probe exists to tell the user who holds the port. With no log to write to it is skipped,
    // and a clash shows up when Activate fails.
    if (!FLogCtrl) return true;
    // Port 67 is held on 0.0.0.0, so any holder of it is in the way; 9 and 69 are held per address.
    const TUdpPortOwner owner = GetUdpPortOwner(AiPort, AiPort == BootpServerPort ? QStringList() : FIpLst);
    if (!owner.bHeld) return true;
    FLogCtrl->AddWarn(PortOccupiedText(GetResText(QStringLiteral("resPortBeOccupied")), AiPort, owner));
    return false;
}

bool TRefloSvr::StartServer() {
    // The probe runs only after the addresses changed and stops at the first port that is held;
    // otherwise Activate alone finds a clash.
    if (IsIpChanged())
        for (const std::uint16_t port : {UpModePort, BootpServerPort, TftpPort})
            if (!IsPortFree(port)) return false;
    TUdpBindFailure failure;
    // The chain stops at the first listener that fails, so failure describes that one and is not
    // overwritten by a later attempt.
    if (IdUDPServer9->Activate(failure) && IdUDPServer67->Activate(failure) &&
        IdTrivialFTPServer69->Activate(failure)) {
        qCDebug(lcReflashServer) << "started on" << FIpLst;
        return true;
    }
    StopServer(); // what was bound is released
    LogBindFailure(failure);
    return false;
}

void TRefloSvr::LogBindFailure(const TUdpBindFailure& AFailure) {
    // Written even when no log control exists, in which case DoLog drops the user's line.
    qCDebug(lcReflashServer) << "start failed on port" << AFailure.iPort << AFailure.sReason;
    DoLog(BindFailureText(AFailure, QCoreApplication::applicationFilePath()), TeLineType::ltWarn, QString(),
          THexAscType::haUnknow);
}

TRichEditCtrl* TRefloSvr::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    // The old control is destroyed before the new one is built, so two never exist side by side.
    // The returned pointer stays owned here and is dangling after the next call or once the server
    // is gone.
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), QString());
    FLogCtrl->SetHeadFilter(TsetHeadType(LogHeadFilter));
    FLogCtrl->SetMsgFontSize(12);
    return FLogCtrl.get();
}

bool TRefloSvr::SendBufTo(TUdpListener& AServer, const QString& AIP, std::uint16_t APort,
                          const QByteArray& ABuffer, const QString& AsLocalIp) {
    // Looks up the socket that holds the local address, so the datagram leaves from the network
    // the module is on and not from one the system picks.
    const int binding = AServer.BindingIndexOf(AsLocalIp);
    if (binding >= 0) return BindingSendBufTo(AServer, binding, AIP, APort, ABuffer);
    DoLog(
        QStringLiteral("Send failure: %1 is not one of the upgrade server's local addresses").arg(AsLocalIp),
        TeLineType::ltWarn, Arrow(AsLocalIp, AServer.Port(), "->", AIP, APort), THexAscType::haUnknow);
    return false;
}

bool TRefloSvr::BindingSendBufTo(TUdpListener& AServer, int AiBinding, const QString& AIP,
                                 std::uint16_t APort, const QByteArray& ABuffer) {
    const QString head = Arrow(AServer.Binding(AiBinding).sIp, AServer.Port(), "->", AIP, APort);
    QString error;
    const QHostAddress to(AIP);
    // Text that is not an address gives a null QHostAddress, whose protocol is not IPv4, so it
    // ends here too; host names are not resolved.
    if (to.protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("not an IPv4 address");
    } else if (AServer.SendOn(AiBinding, to, APort, ABuffer, error)) {
        DoLog(BufToHexStr(ABuffer.constData(), static_cast<int>(ABuffer.size()), QStringLiteral(" ")),
              TeLineType::ltTx, head, THexAscType::haHex);
        return true;
    }
    // A datagram the system refused is reported, never dropped silently.
    DoLog(QStringLiteral("Send failure: %1").arg(error), TeLineType::ltWarn, head, THexAscType::haUnknow);
    return false;
}

void TRefloSvr::DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat) {
    if (!FLogCtrl) return;
    // Relies on the order of the TeLineType values: types after ltRxOther carry text, not bytes,
    // so a hex marking from the caller is overridden.
    if (ALineType > TeLineType::ltRxOther) AHat = THexAscType::haUnknow;
    FLogCtrl->AddLine(AsMsg, ALineType, AsWhois, AHat, QString());
}

void TRefloSvr::LogReceived(const QByteArray& AData, const TUdpBindingInfo& ABinding, int AiMaxBytes) {
    // Caps the hex dump: 1000 bytes with a limit of 256 show the first 256, and LogCutNote gets
    // both numbers.
    const int shown = static_cast<int>(std::min<qsizetype>(AData.size(), AiMaxBytes));
    DoLog(BufToHexStr(AData.constData(), shown, QStringLiteral(" ")) + LogCutNote(AData.size(), shown),
          TeLineType::ltRxOk,
          QStringLiteral("[BOOTP] ") +
              Arrow(ABinding.sIp, ABinding.iPort, "<-", ABinding.sPeerIp, ABinding.iPeerPort),
          THexAscType::haHex);
}

void TRefloSvr::BootpArrived(const QNetworkDatagram& ADatagram, const TUdpBindingInfo& ABinding) {
    const QByteArray data = ADatagram.data();
    const std::optional<TBootpPacket> packet = AcceptedBootpRequest(data);
    // A request is logged whole; anything else arriving here is outside junk and is logged bounded.
    LogReceived(data, ABinding, packet ? static_cast<int>(data.size()) : LogBytesOfStranger);
    if (!packet) {
        qCDebug(lcReflashServer) << "BOOTP datagram of" << data.size() << "bytes not accepted";
        return;
    }
    if (ABinding.iIndex < 0) {
        // It could only be answered on an interface the server holds no address on.
        DoLog(
            QStringLiteral("%1 from %2:%3 ignored: it arrived on a network without an address of the server")
                .arg(packet->MacText(), ABinding.sPeerIp)
                .arg(ABinding.iPeerPort),
            TeLineType::ltHint, BootpWhois, THexAscType::haUnknow);
        return;
    }
    // The interface the datagram itself reports wins; 0 means the system did not tell, and the
    // binding's own interface is used instead. That lookup needs the index check above.
    // TRefloMachine::OnOwnNetwork compares this value to decide whether the request came from the
    // upgrade's network.
    TUdpBindingInfo arrival = ABinding;
    arrival.iInterfaceIndex = ADatagram.interfaceIndex() > 0
                                  ? static_cast<int>(ADatagram.interfaceIndex())
                                  : IdUDPServer67->Binding(ABinding.iIndex).iInterfaceIndex;
    NotifyBootpPkt(*packet, arrival);
}
