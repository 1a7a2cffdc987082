/*
 * Keeps a transceiver's devices and the hash indexes that find them by binding key, by MAC, and by
 * local address with MAC. FItems shares ownership of the devices, while the indexes hold plain
 * pointers to them. A search answer is checked, appended, given its identity and then its binding;
 * SetDBinding calls back into Rekey, which files the device. An entry of the key index or the
 * address-and-MAC index is taken over only when it is empty or held by a device with a higher
 * position.
 */
#include "link/uDevice.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"

#include <QStringList>

// RefOf turns the plain pointer into a shared one and finds only orders in this device's own list,
// so null or another device's order is dropped without notice. The queue shares ownership: a
// queued order outlives its removal from the list.
void TDevice::Enqueue(TOrder* AOrder) {
    const std::shared_ptr<TOrder> ref = FOrders.RefOf(AOrder);
    if (!ref) return;
    ref->SetOrderStatus(TOrderStatus::osUnExecuted);
    FQueue.Push(ref);
}

QString TDevice::LogName() const {
    QStringList parts;
    if (!DsMac.isEmpty()) parts.append(DsMac);
    if (!FBindPeerIP.isEmpty()) parts.append(FBindPeerIP);
    if (FOwner && FOwner->LocalAddressCount() > 1 && !FBindIP.isEmpty())
        parts.append(QStringLiteral("on ") + FBindIP);
    return parts.join(QLatin1Char(' '));
}

void TDevice::SetDBinding(const TSocketBinding& Value) {
    // Taken before the fields change, because Rekey needs the old key to find the entry to remove.
    const TDeviceKey old = Key();
    FBindIP = Value.sIP;
    FBindPeerIP = Value.sPeerIP;
    FBindPort = Value.iPort;
    FBindPeerPort = Value.iPeerPort;
    FBindIndex = Value.iIndex;
    if (FOwner) FOwner->Rekey(this, old);
}

namespace {

// A name or version as a module gives it: short, and without control characters (a quoted field may hold
// any).
bool IsIdentityField(const QString& AsText) {
    // The limit itself passes: 64 UTF-16 units are accepted, 65 are not. An empty text passes too.
    if (AsText.size() > MaxIdentityField) return false;
    for (QChar c : AsText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

} // namespace

std::optional<TDeviceIdentity> SearchAnswerIdentity(const QString& AsIp, const QString& AsMac,
                                                    const QString& AsName, const QString& AsVer) {
    if (!IsIpv4Text(AsIp) || !IsIdentityField(AsVer)) return {};
    // The fields are tried as named first, so if both hold a valid MAC they are not exchanged.
    if (IsMacText(AsMac, QString()) && IsIdentityField(AsName))
        return TDeviceIdentity{AsIp, AsMac, AsName, AsVer};
    // Some modules send the name and the MAC exchanged.
    if (IsMacText(AsName, QString()) && IsIdentityField(AsMac))
        return TDeviceIdentity{AsIp, AsName, AsMac, AsVer};
    return {};
}

// Clear also cuts the owner pointers, so a device still held elsewhere does not call back into a
// destroyed collection.
TDevices::~TDevices() {
    Clear();
}

TDevice* TDevices::Append() {
    auto dev = std::make_shared<TDevice>();
    dev->FOwner = this;
    // The count before the push, so the first device gets 0. Only Clear removes devices, which
    // keeps positions equal to indexes in FItems.
    dev->FiPos = Count();
    FItems.push_back(std::move(dev));
    return FItems.back().get();
}

TDevice* TDevices::Add() {
    TDevice* dev = Append();
    FMadeByHand.push_back(dev);
    // Files it under the key of an unset binding (empty addresses, port 0). Of several such
    // devices the first keeps that entry until it gets a binding.
    FileByKey(dev);
    return dev;
}

void TDevices::Clear() {
    // From here Contains is false for a device that lives on elsewhere, and its SetDBinding
    // changes only its own fields.
    for (const auto& d : FItems)
        d->FOwner = nullptr;
    FByKey.clear();
    FByMac.clear();
    FByNetMac.clear();
    FLocalUse.clear();
    FMadeByHand.clear();
    FItems.clear();
}

void TDevices::FileByKey(TDevice* ADev) {
    // The subscript inserts null for a new key, and the reference lets the next line fill it in
    // place. If position 2 holds the entry, a device at 5 leaves it alone and one at 0 takes it.
    TDevice*& filed = FByKey[ADev->Key()];
    if (!filed || filed->FiPos > ADev->FiPos) filed = ADev;
}

// A device that leaves a key it was filed under gives the key up; another device with the same old key
// (only devices set up by hand can share one) is then no longer found by it.
void TDevices::Rekey(TDevice* ADev, const TDeviceKey& AOld) {
    if (const auto it = FByKey.constFind(AOld); it != FByKey.cend() && it.value() == ADev) FByKey.erase(it);
    FileByKey(ADev);
    // What follows depends on the local address alone; a module that only changed its peer address
    // or port keeps its entry and its count.
    if (AOld.sLocalIp == ADev->FBindIP) return;
    if (!AOld.sLocalIp.isEmpty()) {
        UnfileByNetMac(ADev, AOld.sLocalIp);
        // The entry must go at zero, since LocalAddressCount is the size of this hash. With two
        // devices on one address, the first to leave makes it 1, the second removes it.
        if (--FLocalUse[AOld.sLocalIp] <= 0) FLocalUse.remove(AOld.sLocalIp);
    }
    if (!ADev->FBindIP.isEmpty()) {
        ++FLocalUse[ADev->FBindIP];
        if (!ADev->DsMac.isEmpty()) FileByNetMac(ADev);
    }
}

// Only the key entry goes; the device stays in the list and in the MAC indexes. SetDBinding files
// it again even with an unchanged binding, because Rekey calls FileByKey before it compares
// addresses.
void TDevices::ReleaseKey(TDevice* ADev) {
    if (!Contains(ADev)) return;
    if (const auto it = FByKey.constFind(ADev->Key()); it != FByKey.cend() && it.value() == ADev)
        FByKey.erase(it);
}

void TDevices::FileByNetMac(TDevice* ADev) {
    TDevice*& filed = FByNetMac[{ADev->FBindIP, ADev->DsMac}];
    if (!filed || filed->FiPos > ADev->FiPos) filed = ADev;
}

void TDevices::UnfileByNetMac(TDevice* ADev, const QString& AsLocalIp) {
    if (const auto it = FByNetMac.constFind({AsLocalIp, ADev->DsMac});
        it != FByNetMac.cend() && it.value() == ADev)
        FByNetMac.erase(it);
}

TDevice* TDevices::AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName,
                         const QString& AsVer, const TSocketBinding& ABinding) {
    const std::optional<TDeviceIdentity> identity = SearchAnswerIdentity(AsIp, AsMac, AsName, AsVer);
    if (!identity) return nullptr;
    TDevice* dev = Append();
    // The identity is set before the binding: Rekey files by local address and MAC only when the
    // MAC is already there.
    dev->DsIp = identity->sIp;
    dev->DsMac = identity->sMac;
    dev->DsName = identity->sName;
    dev->DsVer = identity->sVer;
    // The same MAC may be found on two local networks; the first device keeps this entry.
    if (!FByMac.contains(dev->DsMac)) FByMac.insert(dev->DsMac, dev);
    dev->SetDBinding(ABinding); // files it under its key, and under its local address and MAC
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
    // AiIndex counts checked devices only, as n advances just for those. With positions 1 and 4
    // checked, index 1 gives the device at 4, and index 2 gives null.
    for (const auto& d : FItems)
        if (d->DbChecked && n++ == AiIndex) return d.get();
    return nullptr;
}

TDevice* TDevices::GetDevByKey(const TDeviceKey& AKey) const {
    return FByKey.value(AKey);
}

TDevice* TDevices::GetDevByMac(const QString& AsMac) const {
    TDevice* found = FByMac.value(AsMac);
    if (found && found->DsMac != AsMac) found = nullptr; // changed by hand since
    // Devices made with Add are not in FByMac, so they are compared here, and the lowest position
    // wins over both sources.
    for (TDevice* d : FMadeByHand)
        if (d->DsMac == AsMac && (!found || d->FiPos < found->FiPos)) found = d;
    return found;
}

TDevice* TDevices::GetDevByNetMac(const QString& AsLocalIp, const QString& AsMac) const {
    TDevice* found = FByNetMac.value({AsLocalIp, AsMac});
    // DsMac is a public field and may have changed after filing, so the entry is checked against
    // the device's present values.
    return found && found->DsMac == AsMac && found->FBindIP == AsLocalIp ? found : nullptr;
}

QString TDevices::GetDevsRowName(const TDevices*) {
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}

QString TDevices::GetDevsRowCaption(const TDevices* ADevs) {
    // A null collection counts as nothing selected. GetSelectedItem is called only from one
    // selected device up, so its result is not null below.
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
