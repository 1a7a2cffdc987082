#pragma once
// The firmware upgrade server: the listeners on ports 9 (upgrade-mode packet), 67 (BOOTP) and 69 (TFTP)
// on every local IPv4 address, the log of what arrives and what is sent, and the hand-over of every
// accepted BOOTP request, TFTP read request and TFTP completion to the observers. It decides nothing about
// a particular module.

#include "infra/uRichEditCtrl.h"
#include "platform/uLocalAddr.h"
#include "platform/uTftpServer.h"
#include "platform/uUdpListener.h"
#include "reflash/uRefloIntf.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TRefloSvr : public ISubject_Reflo {
public:
    static constexpr std::uint16_t UpModePort = 9;
    static constexpr std::uint16_t BootpServerPort = 67;
    static constexpr std::uint16_t BootpClientPort = 68;
    static constexpr std::uint16_t TftpPort = 69;
    static constexpr std::uint8_t LogHeadFilter = 42; // line type, who, time

    // The local addresses to bind, in binding-index order; LocalIpv4Interfaces unless told otherwise.
    using TAddressSource = std::function<std::vector<TLocalAddr>()>;

    explicit TRefloSvr(TAddressSource AAddresses = LocalIpv4Interfaces);
    ~TRefloSvr() override;

    void RegisterObserver(IObserver_Reflo* AIObserver) override;
    void UnregisterObserver(IObserver_Reflo* AIObserver) override;
    bool ObserverDevIpExists(const QString& AsIp) override;
    void NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;
    void NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                        std::unique_ptr<QIODevice>& AStream) override;
    void NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    bool TurnToUpMode(const QString& AsMac, const QString& AsDevIp, const QString& AsLocalIp) override;
    bool RespondBootp(const QByteArray& APBuf, int AiLen, const QString& AsLocalIp) override;
    bool GetbServerActive() override;
    void StopServer() override;
    bool StartServer() override;
    TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;

    TRichEditCtrl* LogCtrl() const { return FLogCtrl.get(); }
    // The TFTP component, for its limits (time-out, retries, block size).
    TTftpServer& Tftp() { return *IdTrivialFTPServer69; }

private:
    bool IsIpChanged();
    bool IsPortFree(std::uint16_t AiPort);
    // Sends on the binding of the local address AsLocalIp, looked up now (a rebuild may have renumbered
    // the bindings); false, and logged, when there is none or the system refused the datagram.
    bool SendBufTo(TUdpListener& AServer, const QString& AIP, std::uint16_t APort, const QByteArray& ABuffer,
                   const QString& AsLocalIp);
    bool BindingSendBufTo(TUdpListener& AServer, int AiBinding, const QString& AIP, std::uint16_t APort,
                          const QByteArray& ABuffer);
    void DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat);
    // As hex, at most AiMaxBytes of it, with a note of its length when cut.
    void LogReceived(const QByteArray& AData, const TUdpBindingInfo& ABinding, int AiMaxBytes);
    void LogBindFailure(const TUdpBindFailure& AFailure);
    void BootpArrived(const QNetworkDatagram& ADatagram, const TUdpBindingInfo& ABinding);
    // The observers to notify now: enabled and still registered when their turn comes.
    template <class F> void ForEachEnabledObserver(F AFunction);

    std::unique_ptr<TUdpListener> IdUDPServer9;
    std::unique_ptr<TUdpListener> IdUDPServer67;
    std::unique_ptr<TTftpServer> IdTrivialFTPServer69;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    QStringList FIpLst;
    QList<IObserver_Reflo*> FObservers;
    TAddressSource FAddresses;
};

// The log text of a port that cannot be bound, with the remedy when it needs a privilege; AsProgram is
// the program to give the capability to.
QString BindFailureText(const TUdpBindFailure& AFailure, const QString& AsProgram);
