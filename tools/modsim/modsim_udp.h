#pragma once
// The simulated module's network side: one or many modules (a fleet), each with a UDP socket of its own on
// its own address (or on one shared address with a port of its own). Each answers the search word with
// "IP,MAC,NAME,VER" from that socket and takes AT commands there, one datagram each, answering the sender
// with the latency and splitting of the command line. A search that arrives as a broadcast is answered by
// every module, as every module on a network would.
//
// A socket bound to a unicast address never receives a broadcast. So unless a module listens on 0.0.0.0 at
// the search port, a listener bound to 255.255.255.255 at the search port takes the broadcasts for the
// fleet. That listener shares its address (SO_REUSEADDR), so several simulators on one host can each have
// one, each receiving every broadcast.

#include "tools/modsim/modsim_module.h"
#include "tools/modsim/modsim_port.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTimer;
class QUdpSocket;
class QNetworkDatagram;

// The word the tools broadcast unless told otherwise.
inline const QString SimDefaultSearchWord = QStringLiteral("Orvex.Find");
inline constexpr quint16 SimDefaultSearchPort = 48899;

struct TSimEndpoint {
    QString sIp; // "0.0.0.0": every local address (the answer then names the address it was reached on)
    quint16 iPort = SimDefaultSearchPort;
    QString sMac; // 12 hex digits
};

class TSimUdpSide : public QObject {
    Q_OBJECT
public:
    TSimUdpSide(const QString& AsSearchWord, quint16 AiSearchPort, TSimLineTiming ATiming,
                QObject* AParent = nullptr);
    ~TSimUdpSide() override;

    // A module on an endpoint; the module stays the caller's. Binds at once.
    bool AddModule(TSimModule& AModule, const TSimEndpoint& AEndpoint, QString& AsError);
    // After the last AddModule: the broadcast listener, when no module receives broadcasts itself.
    bool Start(QString& AsError);

    int ModuleCount() const { return static_cast<int>(FModules.size()); }
    // The endpoint as bound (a port of 0 is replaced by the one the system chose).
    TSimEndpoint Endpoint(int AiIndex) const;
    // Search words answered by module AiIndex.
    int SearchCount(int AiIndex) const;
    const TSimModule& Module(int AiIndex) const;

    // --verbose lines.
    void RegisterOnLog(std::function<void(const QString&)> AOnLog) { OnLog = std::move(AOnLog); }

    // Status reports (--status-every): every AiEveryMs each module sends the next packet of StatusScript()
    // to the address and port that last spoke to it (a search or a command); a module nobody spoke to yet
    // sends nothing.
    void StartStatusReports(int AiEveryMs);
    // One status packet: AA 00 code, the value's four bytes (most significant first), 55.
    static QByteArray StatusPacket(quint8 AiCode, quint32 AiValue);
    // The codes and values the modules report in turn: every kind of row, an unknown code, and values
    // whose bytes lie above 0x7F.
    static const QList<QPair<quint8, quint32>>& StatusScript();

    // The search answer of a module: "IP,MAC,NAME,VER".
    static QByteArray SearchAnswer(const QString& AsIp, const QString& AsMac, const TSimModule& AModule);
    // MAC AsBase plus AiOffset, as 12 upper-case hex digits; empty when AsBase is not 12 hex digits.
    static QString MacPlus(const QString& AsBase, int AiOffset);

private:
    struct TNetModule;

    void ReadAll(QUdpSocket* ASocket, int AiModule);
    void Received(const QNetworkDatagram& ADatagram, int AiModule);
    void AnswerSearch(int AiModule, const QNetworkDatagram& ADatagram, bool AbBroadcast);
    void Send(int AiModule, const QList<TSimAnswer>& AAnswers, const QHostAddress& ATo, quint16 AiPort);
    void Log(const QString& AsText) const;
    void SendStatus();

    QByteArray FSearchWord;
    quint16 FiSearchPort;
    TSimLineTiming FTiming;
    std::vector<std::unique_ptr<TNetModule>> FModules;
    std::unique_ptr<QUdpSocket> FListener;
    QTimer* FStatusTimer = nullptr;
    int FiStatusStep = 0;
    std::function<void(const QString&)> OnLog;
};
