#pragma once
// One run of the command-line tool on the network: the same network transceiver, orders and parser as the
// windows. A search first; then the chosen modules are read or written all at once, each through its own
// send queue, and the run waits until every queue has run out.

#include "link/uModelCmds.h"
#include "link/uUdpTrx.h"
#include "tools/cli/uCliSession.h"

#include <QObject>

#include <memory>

class TCliUdpSession : public QObject {
    Q_OBJECT
public:
    // AiModel: the query list every found module gets. ALogSink: where the log goes.
    TCliUdpSession(const QString& AsSearchWord, std::uint16_t AiPort, int AiModel,
                   std::shared_ptr<ILogSink> ALogSink);

    // Broadcasts the search word and collects the answers for AiWaitMs. False (with the reason) when
    // nothing could be sent: the port is held by another program (the log has the warning) or there is
    // no local IPv4 network.
    bool Search(int AiWaitMs, QString& AsError);
    // The modules found so far, in the order they answered.
    QList<TDevice*> Found() const;
    // The found module with this MAC (letter case ignored), or null.
    TDevice* FoundByMac(const QString& AsMac) const;

    // Every query of the model, on all the devices at once.
    void ReadAll(const QList<TDevice*>& ADevs);
    // The set orders in the given order, then the restart "Z", on all the devices at once.
    void WriteAll(const QList<TDevice*>& ADevs, const TSetList& ASets);

    TUdpTrx* Trx() const { return FTrx; }

private:
    TUdpTrx* FTrx;
};

// [{"ip": …, "mac": …, "name": …, "ver": …, "peer_port": …, "local_ip": …}, …]
QByteArray FoundToJsonText(const QList<TDevice*>& ADevs);
// {"devices": [{"mac": …, "ip": …, "params": {…}}, …]} with the results of the order class of each device.
QByteArray DevicesToJsonText(const QList<TDevice*>& ADevs, const QList<TOrderClass>& AClasses);
