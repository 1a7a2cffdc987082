#include "link/uDevice.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"

void TDevice::Enqueue(TOrder* AOrder) {
    const std::shared_ptr<TOrder> ref = FOrders.RefOf(AOrder);
    if (!ref) return;
    ref->SetOrderStatus(TOrderStatus::osUnExecuted);
    FQueue.Push(ref);
}

void TDevice::SetDBinding(const TSocketBinding& Value) {
    FBindIP = Value.sIP;
    FBindPeerIP = Value.sPeerIP;
    FBindPort = Value.iPort;
    FBindPeerPort = Value.iPeerPort;
    FBindIndex = Value.iIndex;
}

TDevice* TDevices::Add() {
    FItems.push_back(std::make_shared<TDevice>());
    FMembers.insert(FItems.back().get());
    return FItems.back().get();
}

void TDevices::Clear() {
    FByPeer.clear();
    FMembers.clear();
    FItems.clear();
}

QString TDevices::PeerKey(const QString& AsIp, std::uint16_t AiPort) {
    return AsIp + QLatin1Char(':') + QString::number(AiPort);
}

// A valid IP and MAC give a device; a valid IP with the MAC in the name field (modules that send the
// two exchanged) gives one with the fields put right; anything else gives none.
TDevice* TDevices::AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName,
                         const QString& AsVer, const TSocketBinding& ABinding) {
    if (!IsIpv4Text(AsIp)) return nullptr;
    QString mac;
    QString name;
    if (IsMacText(AsMac, QString())) {
        mac = AsMac;
        name = AsName;
    } else if (IsMacText(AsName, QString())) {
        mac = AsName;
        name = AsMac;
    } else {
        return nullptr;
    }
    TDevice* dev = Add();
    dev->DsIp = AsIp;
    dev->DsMac = mac;
    dev->DsName = name;
    dev->DsVer = AsVer;
    dev->SetDBinding(ABinding);
    const QString peer = PeerKey(dev->BindPeerIP(), dev->BindPeerPort());
    if (!FByPeer.contains(peer)) FByPeer.insert(peer, dev); // the first device of a peer is the one found
    return dev;
}

std::shared_ptr<TDevice> TDevices::ItemRef(int AiIndex) const {
    if (AiIndex < 0 || AiIndex >= Count()) return nullptr;
    return FItems[static_cast<size_t>(AiIndex)];
}

int TDevices::SelectedCount() const {
    int n = 0;
    for (const auto& d : FItems)
        n += d->DbChecked ? 1 : 0;
    return n;
}

TDevice* TDevices::GetSelectedItem(int AiIndex) const {
    int n = 0;
    for (const auto& d : FItems)
        if (d->DbChecked && n++ == AiIndex) return d.get();
    return nullptr;
}

TDevice* TDevices::GetDevByPeer(const TSocketBinding& ABinding) const {
    // Devices found by a search are indexed; one set up by hand (Add, then SetDBinding) is found by the walk.
    TDevice* indexed = FByPeer.value(PeerKey(ABinding.sPeerIP, ABinding.iPeerPort));
    if (indexed && indexed->BindPeerIP() == ABinding.sPeerIP && indexed->BindPeerPort() == ABinding.iPeerPort)
        return indexed;
    for (const auto& d : FItems)
        if (d->BindPeerIP() == ABinding.sPeerIP && d->BindPeerPort() == ABinding.iPeerPort) return d.get();
    return nullptr;
}

TDevice* TDevices::GetDevByMac(const QString& AsMac) const {
    for (const auto& d : FItems)
        if (d->DsMac == AsMac) return d.get();
    return nullptr;
}

QString TDevices::GetDevsRowName(const TDevices*) {
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}

QString TDevices::GetDevsRowCaption(const TDevices* ADevs) {
    const int n = ADevs ? ADevs->SelectedCount() : 0;
    QString selected;
    if (n == 1)
        selected = QStringLiteral(" [ %1 ]").arg(ADevs->GetSelectedItem(0)->DsMac);
    else if (n >= 2)
        selected = QStringLiteral(" [ %1 .. %2 ]")
                       .arg(ADevs->GetSelectedItem(0)->DsMac, ADevs->GetSelectedItem(n - 1)->DsMac);
    return QStringLiteral("%1 : %2 %3")
               .arg(GetResText(QStringLiteral("resDevsSelectedNum")))
               .arg(n)
               .arg(selected) +
           QStringLiteral(",") + GetResText(QStringLiteral("resSelectedEffect"));
}
