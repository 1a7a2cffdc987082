#pragma once
// The network link's UDP server: one socket per local IPv4 address, all on one port, rebuilt when the
// computer's addresses change; it refuses to start when another program holds the port (and names that
// program), sends a datagram on one binding or on all, and logs every datagram sent and received with its
// local and remote address.
//
// Why one socket per address, bound to that address (and not one socket on 0.0.0.0):
// - a broadcast sent from a socket bound to an interface's address leaves through that interface; one sent
//   from 0.0.0.0 leaves through the default route only, so a search would miss every other network;
// - answers to the search and to AT commands are unicast datagrams to the address and port we sent from,
//   so each arrives on the socket of the interface it came in on, which is the binding a device keeps;
// - a socket bound to a unicast address never receives a broadcast, and nothing here needs one.
// Sockets bound to different addresses share the port without any option; none is set (SO_REUSEADDR would
// let another program share the port silently).

#include "infra/uRichEditCtrl.h"
#include "link/uSocketBinding.h"
#include "platform/uLocalAddr.h"
#include "platform/uUdpDrain.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QUdpSocket;

// A received datagram: its bytes as they came, and the binding with the sender filled in.
using TUdpReadEvent = std::function<void(const QByteArray& AData, const TSocketBinding& ABinding)>;
// Whether a datagram's sender (the binding with the peer filled in) is a device the link knows.
using TKnownPeerQuery = std::function<bool(const TSocketBinding& ABinding)>;
using TLocalAddrSource = std::function<std::vector<TLocalAddr>()>;
// Whether a known device's datagram is one its reader logs itself, readably (a status report).
using TLogsItselfQuery = std::function<bool(const QByteArray& AData)>;

class TUdpSvr : public QObject {
    Q_OBJECT
public:
    // Big enough for a few hundred answers arriving at once (the default of about 200 KiB keeps fewer
    // than half of 600 search answers).
    static constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
    // Datagrams read per wake-up of a socket (reading and putting aside costs little).
    static constexpr int ReadsPerWake = 256;
    // Datagrams of strangers waiting at most, in number and bytes: a search's answers from as many modules
    // as a search lists, and as much as the receive buffer holds.
    static constexpr int MaxDeferred = 4096;
    static constexpr qint64 MaxDeferredBytes = ReceiveBufferBytes;

    explicit TUdpSvr(QObject* AOwner = nullptr);
    ~TUdpSvr() override;

    // (Re)binds to every local IPv4 address on AiPort and activates the server. True when the bindings are
    // current and active, or when the computer has no address at all (nothing is changed then). False when
    // another program holds the port (the warning names it) or a binding failed.
    bool F5Bindings(std::uint16_t AiPort);
    // Sends on the binding at AiBindingIndex, or on every binding for an index outside the list.
    bool SendBufTo(const QString& AIP, std::uint16_t APort, const QByteArray& ABuffer, int AiBindingIndex);
    // The text through the system code page, as the serial line sends it.
    bool SendStrTo(const QString& AIP, std::uint16_t APort, const QString& AsStr, int AiBindingIndex);
    // Sends once, on the binding of local address ALocalIP, looked up now; when that address is no longer
    // bound nothing is sent and a warning is logged.
    bool SendBufFrom(const QString& ALocalIP, const QString& AIP, std::uint16_t APort,
                     const QByteArray& ABuffer);
    // F5Bindings(AiPort), then AsKey to 255.255.255.255:AiPort out of every interface. False when the
    // bindings could not be made (nothing is sent then).
    bool SearchDev(const QString& AsKey, std::uint16_t AiPort);

    TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit);
    TRichEditCtrl* LogCtrl() const { return FLogCtrl.get(); }

    bool Active() const { return FbActive; }
    // Opens (or closes) the sockets of the current binding list; true when the state is now AbActive.
    bool SetActive(bool AbActive);
    int BindingCount() const { return static_cast<int>(FBindings.size()); }
    // The local side of binding AiIndex (no peer), or an empty binding with index -1.
    TSocketBinding Binding(int AiIndex) const;
    // The position of the binding on this local address, or -1.
    int BindingIndexOf(const QString& AsLocalIp) const;

    void RegisterOnUDPRead(TUdpReadEvent AEvent) { OnUDPRead = std::move(AEvent); }
    // Asked for every datagram received. A known device's datagram is handled as soon as it is read and
    // logged up to 8 KiB. Any other sender's waits in a bounded queue, handled within what each wake-up
    // has left, and is logged as its first 256 bytes and its length; what comes faster than that is dropped
    // and counted in the log once a second. So a stranger's flood never holds up a module's replies.
    // Without it every sender is a stranger.
    void RegisterIsKnownPeer(TKnownPeerQuery AQuery) { FIsKnownPeer = std::move(AQuery); }
    // A known device's datagram this query claims is not logged here (neither as text nor as hex).
    void RegisterLogsItself(TLogsItselfQuery AQuery) { FLogsItself = std::move(AQuery); }
    // Where the local addresses come from (LocalIpv4Interfaces unless a test sets another).
    void SetLocalAddrSource(TLocalAddrSource ASource) { FLocalAddrs = std::move(ASource); }

private:
    struct TBinding;

    struct TDeferred {
        QByteArray Data;
        TSocketBinding Binding;
    };

    bool Bind(TBinding& ABinding);
    void Deactivate();
    void DoUDPRead(QUdpSocket* ASocket);
    void Defer(const QByteArray& AData, const TSocketBinding& ABinding);
    void HandleDeferred();
    void Handle(const QByteArray& AData, const TSocketBinding& ABinding, bool AbKnown);
    void ReportShed(bool AbFinal);
    bool BindingSendTo(int AiIndex, const QString& AIP, std::uint16_t APort, const QByteArray& ABuffer);
    // The first AiMaxBytes of AData, and a note of its length when that is not all.
    void LogDatagram(TeLineType AKind, const QString& AsWhois, const QByteArray& AData, int AiMaxBytes);
    void Warn(const QString& AsText);

    std::vector<std::unique_ptr<TBinding>> FBindings;
    bool FbActive = false;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    TUdpReadEvent OnUDPRead;
    TKnownPeerQuery FIsKnownPeer;
    TLogsItselfQuery FLogsItself;
    // Datagrams of senders that are no known device, read and waiting to be handled; bounded.
    std::deque<TDeferred> FDeferred;
    qint64 FiDeferredBytes = 0;
    bool FbDeferredWakePosted = false;
    qint64 FiShed = 0; // dropped since last reported
    QElapsedTimer FShedClock;
    TLocalAddrSource FLocalAddrs;
};
