#pragma once
// The upgrade server and its observers. The server carries the exchanges (upgrade-mode packet, BOOTP,
// TFTP); the observers (the upgrade dialogs, one per module) decide whether a request is theirs, build the
// BOOTP reply and supply the file.
//
// Users hold the server through std::shared_ptr<ISubject_Reflo>. Observers are not owned: an observer
// unregisters itself before it goes away. Every call, in both directions, runs on the thread that created
// the server (the window's thread).

#include "platform/uUdpBinding.h"
#include "reflash/uBootpRoute.h"
#include "reflash/uRefloPackets.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class ILogSink;
class TRichEditCtrl;

class IObserver_Reflo {
public:
    virtual ~IObserver_Reflo() = default;
    virtual void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) = 0;
    virtual void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) = 0;
    // Grant by setting GrantAccess and handing over the stream, positioned where serving starts. An observer
    // whose module the request concerns and that refuses it says why in AsRefusal (for the log).
    virtual void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                std::unique_ptr<QIODevice>& AStream, QString& AsRefusal) = 0;
    // The server never calls it.
    virtual void HandleTftpUdpRead(const QByteArray& AData, const TUdpBindingInfo& ABinding) = 0;
    // AsSvrIp: the local address the module was found on; the packets of the upgrade leave from it.
    virtual void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                           const QString& AsSvrIp) = 0;
    virtual bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                         const QString& AsSvrIp) = 0;
    virtual QString GetDevIp() = 0;
    virtual bool GetbEnable() = 0;
    virtual void SetbEnable(bool Value) = 0;
    // How an accepted BOOTP request stands to this observer, so that the server hands it to the one upgrade
    // it belongs to (uBootpRoute.h). An observer that does not care about BOOTP takes any request.
    virtual TBootpClaim ClaimBootp(const TBootpPacket& /*ABootpPkt*/, const TUdpBindingInfo& /*ABinding*/) {
        return TBootpClaim::bcAnyMac;
    }
};

class ISubject_Reflo {
public:
    virtual ~ISubject_Reflo() = default;
    // Appends the observer unless it is registered already.
    virtual void RegisterObserver(IObserver_Reflo* AIObserver) = 0;
    // Removes it; when none is left, stops the server.
    virtual void UnregisterObserver(IObserver_Reflo* AIObserver) = 0;
    // Whether any registered observer, enabled or not, works on the module address AsIp.
    virtual bool ObserverDevIpExists(const QString& AsIp) = 0;
    // A BOOTP request goes to the enabled observer(s) RouteBootp chooses from their claims (one that is
    // ignored is logged with the reason); the other two pass their arguments to every enabled observer in
    // registration order, and a read request nobody grants is logged with the reason.
    virtual void NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) = 0;
    virtual void NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                std::unique_ptr<QIODevice>& AStream) = 0;
    virtual void NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) = 0;
    // Sends the upgrade-mode packet from port 9 of the local address AsLocalIp to the module's port 9; the
    // binding is looked up by that address now. False (and logged) when nothing went out: AsMac is not 12
    // hex digits, no binding has that address, or the system refused the datagram.
    virtual bool TurnToUpMode(const QString& AsMac, const QString& AsDevIp, const QString& AsLocalIp) = 0;
    // Broadcasts the first AiLen bytes of APBuf from port 67 to 255.255.255.255:68 through the interface of
    // the local address AsLocalIp only; false (and logged) when nothing went out.
    virtual bool RespondBootp(const QByteArray& APBuf, int AiLen, const QString& AsLocalIp) = 0;
    virtual bool GetbServerActive() = 0;
    virtual void StopServer() = 0;
    virtual bool StartServer() = 0;
    virtual TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) = 0;
    // A hint in the server's log from an observer about its module (AsWhois: the module's MAC and address);
    // nothing without a log writer.
    virtual void LogHint(const QString& AsWhois, const QString& AsMsg) = 0;
};
