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
    // Grant by setting GrantAccess and handing over the stream, positioned where serving starts.
    virtual void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                std::unique_ptr<QIODevice>& AStream) = 0;
    // The server never calls it.
    virtual void HandleTftpUdpRead(const QByteArray& AData, const TUdpBindingInfo& ABinding) = 0;
    virtual void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                           const QString& AsSvrIp, int AiBindingIndex) = 0;
    virtual bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                         const QString& AsSvrIp, int AiBindingIndex) = 0;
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
    // A BOOTP request goes to the enabled observer(s) RouteBootp chooses from their claims; the other two
    // pass their arguments to every enabled observer in registration order.
    virtual void NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) = 0;
    virtual void NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                std::unique_ptr<QIODevice>& AStream) = 0;
    virtual void NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) = 0;
    // Sends the upgrade-mode packet from local port 9 to the module's port 9 (nothing unless AsMac is 12 hex
    // digits); on the binding AiBindingIndex, or on every binding for an index outside the list.
    virtual void TurnToUpMode(const QString& AsMac, const QString& AsDevIp, int AiBindingIndex) = 0;
    // Broadcasts the first AiLen bytes of APBuf from port 67 to 255.255.255.255:68, binding chosen as above.
    virtual void RespondBootp(const QByteArray& APBuf, int AiLen, int AiBindingIndex) = 0;
    virtual bool GetbServerActive() = 0;
    virtual void StopServer() = 0;
    virtual bool StartServer() = 0;
    virtual TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) = 0;
};
