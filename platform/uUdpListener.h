#pragma once
// A UDP listener on one port with one binding per local address, the stand-in for a UDP server with
// several bindings. Two ways to hold the port:
// - lmPerAddress: one socket per binding, bound to its address (unicast traffic; sends leave from the
//   binding's address);
// - lmAnyAddress: one socket on 0.0.0.0, because Linux hands broadcasts only to such a socket; a datagram
//   is matched to a binding by the address it was sent to, else by the interface it arrived on, and a send
//   on a binding leaves through that binding's interface.
// Sockets live on the thread that activates the listener; every datagram is handed to the read event there,
// within a budget per wake-up (uUdpDrain.h), so a flood cannot hold that thread. Listeners never share a
// port with another program (no address reuse).

#include "platform/uLocalAddr.h"
#include "platform/uUdpBinding.h"
#include "platform/uUdpDrain.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <vector>

// Why a listener could not be activated.
struct TUdpBindFailure {
    QString sIp;
    std::uint16_t iPort = 0;
    bool bAccessDenied = false; // the port needs a privilege this process does not have
    QString sReason;
};

class TUdpListener {
public:
    enum TMode { lmPerAddress, lmAnyAddress };
    using TReadEvent =
        std::function<void(const QNetworkDatagram& ADatagram, const TUdpBindingInfo& ABinding)>;

    TUdpListener(TMode AMode, std::uint16_t AiPort);
    ~TUdpListener();

    std::uint16_t Port() const { return FiPort; }
    void ClearBindings();
    void AddBinding(const TLocalAddr& AAddr);
    int BindingCount() const { return static_cast<int>(FBindings.size()); }
    const TLocalAddr& Binding(int AiIndex) const { return FBindings.at(static_cast<size_t>(AiIndex)); }
    // The position of the binding on local address AsIp; -1 for none.
    int BindingIndexOf(const QString& AsIp) const;

    // Opens the sockets; on failure everything opened is closed again and AFailure tells why.
    bool Activate(TUdpBindFailure& AFailure);
    void Deactivate();
    bool Active() const { return FbActive; }

    void RegisterOnRead(TReadEvent A) { FOnRead = std::move(A); }

    // Sends on one binding; false with the reason when the system refused the datagram.
    bool SendOn(int AiIndex, const QHostAddress& ATo, std::uint16_t AiToPort, const QByteArray& AData,
                QString& AsError);
    // The binding a datagram belongs to: by its destination address, else by its interface; -1 for none.
    int BindingOf(const QNetworkDatagram& ADatagram) const;

private:
    void Drain(QUdpSocket* ASocket, int AiBinding);

    TMode FMode;
    std::uint16_t FiPort;
    std::vector<TLocalAddr> FBindings;
    std::vector<std::unique_ptr<QUdpSocket>> FSockets; // one per binding, or the one on 0.0.0.0
    bool FbActive = false;
    int FiDraining = 0;
    TReadEvent FOnRead;
};
