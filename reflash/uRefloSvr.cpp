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
    if (AFailure.bAccessDenied)
        text += QStringLiteral(
                    "\r\nPorts below 1024 need a privilege. Remedy: sudo setcap cap_net_bind_service=+ep %1"
                    "\r\nor: sudo sysctl net.ipv4.ip_unprivileged_port_start=%2")
                    .arg(AsProgram)
                    .arg(TRefloSvr::UpModePort);
    return text;
}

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

TRefloSvr::~TRefloSvr() {
    FObservers.clear();
    FIpLst.clear();
    IdUDPServer9.reset();
    IdUDPServer67.reset();
    IdTrivialFTPServer69.reset();
}

void TRefloSvr::RegisterObserver(IObserver_Reflo* AIObserver) {
    if (AIObserver && !FObservers.contains(AIObserver)) FObservers.append(AIObserver);
}

void TRefloSvr::UnregisterObserver(IObserver_Reflo* AIObserver) {
    FObservers.removeAll(AIObserver);
    if (FObservers.isEmpty()) StopServer();
}

bool TRefloSvr::ObserverDevIpExists(const QString& AsIp) {
    for (IObserver_Reflo* o : FObservers)
        if (o->GetDevIp() == AsIp) return true;
    return false;
}

template <class F> void TRefloSvr::ForEachEnabledObserver(F AFunction) {
    // A handler may register or unregister observers: walk a copy, and skip those that left meanwhile.
    const QList<IObserver_Reflo*> observers = FObservers;
    for (IObserver_Reflo* o : observers)
        if (FObservers.contains(o) && o->GetbEnable()) AFunction(o);
}

void TRefloSvr::NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    // One module's request reaches the upgrade of that module only (uBootpRoute.h).
    QList<IObserver_Reflo*> enabled;
    QList<TBootpClaim> claims;
    ForEachEnabledObserver([&](IObserver_Reflo* o) {
        enabled.append(o);
        claims.append(o->ClaimBootp(ABootpPkt, ABinding));
    });
    const QList<int> chosen = RouteBootp(claims);
    qCDebug(lcReflashServer) << "BOOTP request of" << ABootpPkt.MacText() << "to" << chosen.size() << "of"
                             << enabled.size() << "enabled observers";
    for (const int i : chosen) {
        IObserver_Reflo* o = enabled[i];
        if (FObservers.contains(o) && o->GetbEnable()) o->HandleBootpPkt(ABootpPkt, ABinding);
    }
}

void TRefloSvr::NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                               std::unique_ptr<QIODevice>& AStream) {
    ForEachEnabledObserver([&](IObserver_Reflo* o) { o->HandleReadFile(PeerInfo, GrantAccess, AStream); });
}

void TRefloSvr::NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    ForEachEnabledObserver([&](IObserver_Reflo* o) { o->HandleTftpTransferComplete(Success, PeerInfo); });
}

void TRefloSvr::TurnToUpMode(const QString& AsMac, const QString& AsDevIp, int AiBindingIndex) {
    const std::optional<QByteArray> packet = UpgradeModePacket(AsMac);
    if (!packet) {
        qCDebug(lcReflashServer) << "upgrade-mode packet not sent: not a MAC:" << AsMac;
        return;
    }
    SendBufTo(*IdUDPServer9, AsDevIp, UpModePort, *packet, AiBindingIndex);
}

void TRefloSvr::RespondBootp(const QByteArray& APBuf, int AiLen, int AiBindingIndex) {
    const QByteArray reply = APBuf.left(qBound(0, AiLen, static_cast<int>(APBuf.size())));
    SendBufTo(*IdUDPServer67, BroadcastIp, BootpClientPort, reply, AiBindingIndex);
}

bool TRefloSvr::GetbServerActive() {
    return IdUDPServer9->Active() && IdUDPServer67->Active() && IdTrivialFTPServer69->Active();
}

void TRefloSvr::StopServer() {
    IdUDPServer9->Deactivate();
    IdUDPServer67->Deactivate();
    IdTrivialFTPServer69->Deactivate();
    qCDebug(lcReflashServer) << "stopped";
}

bool TRefloSvr::IsIpChanged() {
    const std::vector<TLocalAddr> addresses = FAddresses ? FAddresses() : std::vector<TLocalAddr>{};
    QStringList ips;
    for (const TLocalAddr& a : addresses)
        ips.append(a.sIp);
    if (ips.join(QLatin1Char('\n')) == FIpLst.join(QLatin1Char('\n'))) return false;
    FIpLst = ips;
    if (ips.isEmpty()) return true;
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
    if (!FLogCtrl) return true;
    // Port 67 is held on 0.0.0.0, so any holder of it is in the way; 9 and 69 are held per address.
    const TUdpPortOwner owner = GetUdpPortOwner(AiPort, AiPort == BootpServerPort ? QStringList() : FIpLst);
    if (!owner.bHeld) return true;
    FLogCtrl->AddWarn(PortOccupiedText(GetResText(QStringLiteral("resPortBeOccupied")), AiPort, owner));
    return false;
}

bool TRefloSvr::StartServer() {
    if (IsIpChanged())
        for (const std::uint16_t port : {UpModePort, BootpServerPort, TftpPort})
            if (!IsPortFree(port)) return false;
    TUdpBindFailure failure;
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
    qCDebug(lcReflashServer) << "start failed on port" << AFailure.iPort << AFailure.sReason;
    DoLog(BindFailureText(AFailure, QCoreApplication::applicationFilePath()), TeLineType::ltWarn, QString(),
          THexAscType::haUnknow);
}

TRichEditCtrl* TRefloSvr::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), QString());
    FLogCtrl->SetHeadFilter(TsetHeadType(LogHeadFilter));
    FLogCtrl->SetMsgFontSize(12);
    return FLogCtrl.get();
}

void TRefloSvr::SendBufTo(TUdpListener& AServer, const QString& AIP, std::uint16_t APort,
                          const QByteArray& ABuffer, int AiBindingIndex) {
    if (AiBindingIndex >= 0 && AiBindingIndex < AServer.BindingCount()) {
        BindingSendBufTo(AServer, AiBindingIndex, AIP, APort, ABuffer);
        return;
    }
    for (int i = 0; i < AServer.BindingCount(); ++i)
        BindingSendBufTo(AServer, i, AIP, APort, ABuffer);
}

void TRefloSvr::BindingSendBufTo(TUdpListener& AServer, int AiBinding, const QString& AIP,
                                 std::uint16_t APort, const QByteArray& ABuffer) {
    const QString head = Arrow(AServer.Binding(AiBinding).sIp, AServer.Port(), "->", AIP, APort);
    QString error;
    const QHostAddress to(AIP);
    if (to.protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("not an IPv4 address");
    } else if (AServer.SendOn(AiBinding, to, APort, ABuffer, error)) {
        DoLog(BufToHexStr(ABuffer.constData(), static_cast<int>(ABuffer.size()), QStringLiteral(" ")),
              TeLineType::ltTx, head, THexAscType::haHex);
        return;
    }
    // A datagram the system refused is reported, never dropped silently.
    DoLog(QStringLiteral("Send failure: %1").arg(error), TeLineType::ltWarn, head, THexAscType::haUnknow);
}

void TRefloSvr::DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat) {
    if (!FLogCtrl) return;
    if (ALineType > TeLineType::ltRxOther) AHat = THexAscType::haUnknow;
    FLogCtrl->AddLine(AsMsg, ALineType, AsWhois, AHat, QString());
}

void TRefloSvr::LogReceived(const QByteArray& AData, const TUdpBindingInfo& ABinding, int AiMaxBytes) {
    const int shown = static_cast<int>(std::min<qsizetype>(AData.size(), AiMaxBytes));
    DoLog(BufToHexStr(AData.constData(), shown, QStringLiteral(" ")) + LogCutNote(AData.size(), shown),
          TeLineType::ltRxOk,
          QStringLiteral("[BOOTP] ") +
              Arrow(ABinding.sIp, ABinding.iPort, "<-", ABinding.sPeerIp, ABinding.iPeerPort),
          THexAscType::haHex);
}

void TRefloSvr::BootpArrived(const QNetworkDatagram& ADatagram, const TUdpBindingInfo& ABinding) {
    const QByteArray data = ADatagram.data();
    const std::optional<TBootpPacket> packet = TBootpPacket::FromBytes(data);
    const bool accepted = packet && packet->IsAcceptedRequest();
    // A request is logged whole; anything else arriving here is outside junk and is logged bounded.
    LogReceived(data, ABinding, accepted ? static_cast<int>(data.size()) : LogBytesOfStranger);
    if (!accepted) {
        qCDebug(lcReflashServer) << "BOOTP datagram of" << data.size() << "bytes not accepted";
        return;
    }
    NotifyBootpPkt(*packet, ABinding);
}
