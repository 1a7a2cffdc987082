/*
 * Finds modules on the network with one broadcast search and then reads or writes a chosen set of
 * them together. Search has to come first, because Found and FoundByMac look only at the
 * transceiver's device list, which the answers fill. ReadAll and WriteAll return nothing: they
 * leave the outcome in the devices' order lists, where DevicesToJsonText picks it up through the
 * helpers shared with the serial session.
 */
#include "tools/cli/uCliUdpSession.h"

#include <QEventLoop>
#include <QTimer>

TCliUdpSession::TCliUdpSession(const QString& AsSearchWord, std::uint16_t AiPort, int AiModel,
                               std::shared_ptr<ILogSink> ALogSink)
    : FTrx(new TUdpTrx(this)) {
    FTrx->SetTrxParam(TrUdpTrxParam{AsSearchWord, AiPort, AiPort});
    FTrx->SetDevModel(AiModel);
    FTrx->CreatLogCtrl(std::move(ALogSink));
}

bool TCliUdpSession::Search(int AiWaitMs, QString& AsError) {
    FTrx->Search();
    // Search returns no result itself, so the active state afterwards tells whether it could
    // start. Having neither a binding nor a local address means there is no network; otherwise the
    // port is blamed.
    if (!FTrx->GetIsActive()) {
        AsError = FTrx->UdpSvr()->BindingCount() == 0 && LocalIpv4Addresses().isEmpty()
                      ? QStringLiteral("no local IPv4 network to search on")
                      : QStringLiteral("UDP port %1 cannot be bound").arg(FTrx->iSearchPort());
        return false;
    }
    // The number of modules is unknown, so the full wait is always spent. Finding none still
    // returns true, and the caller has to check Found.
    QEventLoop loop;
    QTimer::singleShot(AiWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

QList<TDevice*> TCliUdpSession::Found() const {
    QList<TDevice*> out;
    for (int i = 0; i < FTrx->Devices()->Count(); ++i)
        out.append(FTrx->Devices()->Items(i));
    return out;
}

TDevice* TCliUdpSession::FoundByMac(const QString& AsMac) const {
    for (TDevice* dev : Found())
        if (dev->DsMac.compare(AsMac, Qt::CaseInsensitive) == 0) return dev;
    return nullptr;
}

void TCliUdpSession::ReadAll(const QList<TDevice*>& ADevs) {
    for (TDevice* dev : ADevs)
        QueueAllQueries(dev);
    RunQueues(FTrx, ADevs);
}

// All queues are filled before RunQueues starts, so the modules work in parallel: three modules
// with five orders apiece are bounded like five orders, not fifteen.
void TCliUdpSession::WriteAll(const QList<TDevice*>& ADevs, const TSetList& ASets) {
    for (TDevice* dev : ADevs) {
        dev->Orders().DeleteClass(TOrderClass::ocManager);
        QueueSetOrdersAndRestart(dev, ASets);
    }
    RunQueues(FTrx, ADevs);
}

QByteArray FoundToJsonText(const QList<TDevice*>& ADevs) {
    QByteArray out = "[";
    for (int i = 0; i < ADevs.size(); ++i) {
        const TDevice* d = ADevs[i];
        out += (i ? ", " : "") + QByteArray("{\"ip\": ") + JsonString(d->DsIp) +
               ", \"mac\": " + JsonString(d->DsMac) + ", \"name\": " + JsonString(d->DsName) +
               ", \"ver\": " + JsonString(d->DsVer) +
               ", \"peer_port\": " + QByteArray::number(d->BindPeerPort()) +
               ", \"local_ip\": " + JsonString(d->BindIP()) + "}";
    }
    return out + "]";
}

QByteArray DevicesToJsonText(const QList<TDevice*>& ADevs, const QList<TOrderClass>& AClasses) {
    QByteArray out = "{\"devices\": [";
    for (int i = 0; i < ADevs.size(); ++i) {
        // Results are joined in the sequence of AClasses, which therefore decides the order of the
        // parameters in the text.
        QList<TCliOrderResult> results;
        for (TOrderClass c : AClasses)
            results += OrderResults(ADevs[i], c);
        out += (i ? ", " : "") + QByteArray("{\"mac\": ") + JsonString(ADevs[i]->DsMac) +
               ", \"ip\": " + JsonString(ADevs[i]->DsIp) + ", \"params\": " + ParamsToJsonText(results) + "}";
    }
    return out + "]}";
}
