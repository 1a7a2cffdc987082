#pragma once
// Devices: one module the tools talk to, with its identity, the binding it was found on, whether it is
// selected, its order list and its send queue; and the collection a transceiver owns.

#include "link/uOrder.h"
#include "link/uResendTimer.h"
#include "link/uSocketBinding.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// First-in first-out queue of orders of one device's order list; the head is being sent or waited for.
class TOrderQueue {
public:
    void Push(const std::shared_ptr<TOrder>& AOrder) { FItems.push_back(AOrder); }
    TOrder* Peek() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    std::shared_ptr<TOrder> PeekRef() const { return FItems.empty() ? nullptr : FItems.front(); }
    void Pop() {
        if (!FItems.empty()) FItems.pop_front();
    }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TOrder* At(int AiIndex) const { return FItems.at(static_cast<size_t>(AiIndex)).get(); }

private:
    std::deque<std::shared_ptr<TOrder>> FItems;
};

// What the transceiver keeps per device between steps of its queue: when the head order last moved (sent,
// resent or marked timed out), until when no new order may go out, the part of a reply received so far, and
// how long the device takes to answer.
struct TDeviceLinkState {
    qint64 iLastStepMs = 0;
    // When the head order went out first.
    qint64 iFirstSendMs = 0;
    // After an order that was sent more than once, an answer to another send may still be on its way: the
    // next order waits until the last send's answer is due, so that answer cannot be taken for its own.
    qint64 iHoldUntilMs = 0;
    // The wait before a resend, from the device's answer times.
    TResendTimer Resend;
    QString sPendingRcv;
    // Something unmatched arrived since the head order last went out, and was shown.
    bool bUnmatchedShown = false;
};

class TDevices;

// How the last command sent to several modules at once ended on this one: the mark its row shows.
enum class TBatchMark {
    bmNone,    // no such command yet, or the list was cleared since
    bmPending, // the command is on its way
    bmDone,
    bmFailed, // DsBatchReason says why
    bmNote,   // neither: left alone, or a difference found without writing
};

// Whether a network module answers, and if not, why the list shows it as unreachable.
enum class TReach {
    rhAnswers,        // it answered the last search, refresh or command
    rhNoSearchAnswer, // it did not answer the last search or refresh
    rhTimedOut,       // its last command got no answer
    rhAddressTaken,   // another module answers from its address now: nothing is sent to it until found again
};

class TDevice : public std::enable_shared_from_this<TDevice> {
public:
    bool DbChecked = false;
    QString DsIp;
    QString DsName;
    QString DsMac;
    QString DsVer;
    int NotifyId = -1;
    int NotifyLogId = -1;
    bool PingReply = true;
    TReach Reach = TReach::rhAnswers;
    // With rhAddressTaken: the MAC of the module that answers from this device's address now.
    QString DsAddressTakenBy;
    // The address and port it answered from before it moved to its present one; empty while it never moved.
    QString DsMovedFrom;
    TBatchMark BatchMark = TBatchMark::bmNone;
    // The row's result text when the mark's own ("success", "failure") says too little ("changed",
    // "2. Verify upgrade info"); empty: the mark's.
    QString DsBatchText;
    // The result's tool tip: why it failed, or what was done.
    QString DsBatchReason;
    // The network transceiver's count of the search this device last answered, and of its search answers.
    int DiSearch = 0;
    int DiAnswers = 0;

    bool Reachable() const { return Reach == TReach::rhAnswers; }
    // How log lines name the device: its MAC and the address it answers from ("C0FFEE000003 10.9.0.12"),
    // and the local address it was found on when its registry holds devices of more than one local
    // network, since the same MAC and address may be found on each ("... on 10.9.0.1"). The serial line's
    // device, with neither, is named by nothing.
    QString LogName() const;

    TOrders& Orders() { return FOrders; }
    TOrderQueue& Queue() { return FQueue; }
    // Sets the order's status to osUnExecuted and appends it to the queue.
    void Enqueue(TOrder* AOrder);
    // The transceiver's own bookkeeping for this device.
    TDeviceLinkState& LinkState() { return FLinkState; }

    QString BindIP() const { return FBindIP; }
    QString BindPeerIP() const { return FBindPeerIP; }
    std::uint16_t BindPort() const { return FBindPort; }
    std::uint16_t BindPeerPort() const { return FBindPeerPort; }
    int BindIndex() const { return FBindIndex; }
    TDeviceKey Key() const { return {FBindIP, FBindPeerIP, FBindPeerPort}; }
    // Also files the device under its new key in the collection that holds it.
    void SetDBinding(const TSocketBinding& Value);

private:
    friend class TDevices;

    TOrders FOrders;
    TOrderQueue FQueue;
    TDeviceLinkState FLinkState;
    QString FBindIP;
    QString FBindPeerIP;
    std::uint16_t FBindPort = 0;
    std::uint16_t FBindPeerPort = 0;
    int FBindIndex = -1;
    TDevices* FOwner = nullptr; // the collection that holds it, null once cleared away
    int FiPos = -1;             // its position there
};

// What a search answer says of a module, as a device keeps it.
struct TDeviceIdentity {
    QString sIp;
    QString sMac;
    QString sName;
    QString sVer;
};

// The fields of a search answer checked: a valid IP and MAC (a valid MAC in the name field, as modules that
// send the two exchanged do, is put right), a name and a version of at most MaxIdentityField characters.
// Nothing when the answer is no module's.
inline constexpr int MaxIdentityField = 64;
std::optional<TDeviceIdentity> SearchAnswerIdentity(const QString& AsIp, const QString& AsMac,
                                                    const QString& AsName, const QString& AsVer);

// The devices of one transceiver, in the order they came. Every lookup by key or MAC is one hash lookup,
// hit or miss: the network transceiver makes one per datagram, and a search may bring thousands.
class TDevices {
public:
    TDevices() = default;
    TDevices(const TDevices&) = delete;
    TDevices& operator=(const TDevices&) = delete;
    ~TDevices();

    TDevice* Add();
    // A device from a search answer, or null when SearchAnswerIdentity refuses the fields.
    TDevice* AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName, const QString& AsVer,
                   const TSocketBinding& ABinding);

    int Count() const { return static_cast<int>(FItems.size()); }
    TDevice* Items(int AiIndex) const { return ItemRef(AiIndex).get(); }
    std::shared_ptr<TDevice> ItemRef(int AiIndex) const;
    // Frees the collection's hold on every device; a device still referred to elsewhere lives on, apart.
    void Clear();
    // The (live) device is one of this collection's: it may have been cleared away meanwhile.
    bool Contains(const TDevice* ADev) const { return ADev && ADev->FOwner == this; }

    int SelectedCount() const;
    TDevice* GetSelectedItem(int AiIndex) const;
    // The first device with the binding's key: its local address, peer address and peer port.
    TDevice* GetDevByPeer(const TSocketBinding& ABinding) const { return GetDevByKey(ABinding.Key()); }
    TDevice* GetDevByKey(const TDeviceKey& AKey) const;
    // The first device with exactly this MAC (letter case counts).
    TDevice* GetDevByMac(const QString& AsMac) const;
    // The first device with this MAC found on this local address: on one network a MAC is one module.
    TDevice* GetDevByNetMac(const QString& AsLocalIp, const QString& AsMac) const;
    // The device is no longer found by its key (another module answers from its address now); filing it
    // under a key again (SetDBinding) ends that.
    void ReleaseKey(TDevice* ADev);
    bool HoldsKey(const TDevice* ADev) const { return Contains(ADev) && GetDevByKey(ADev->Key()) == ADev; }
    // How many local addresses the devices were found on.
    int LocalAddressCount() const { return static_cast<int>(FLocalUse.size()); }

    static QString GetDevsRowName(const TDevices* ADevs);
    static QString GetDevsRowCaption(const TDevices* ADevs);

private:
    friend class TDevice;

    TDevice* Append();
    // Files ADev under its key unless an earlier device holds that key.
    void FileByKey(TDevice* ADev);
    void Rekey(TDevice* ADev, const TDeviceKey& AOld);
    void FileByNetMac(TDevice* ADev);
    void UnfileByNetMac(TDevice* ADev, const QString& AsLocalIp);

    std::vector<std::shared_ptr<TDevice>> FItems;
    QHash<TDeviceKey, TDevice*> FByKey;
    // The MAC of a search answer's device is known when it is added; a device made with Add gets its
    // fields by hand afterwards, so the few such devices (the serial line's one) are looked at one by one.
    QHash<QString, TDevice*> FByMac;
    std::vector<TDevice*> FMadeByHand;
    // Search answers' devices by local address and MAC (the first of each pair), and the number of devices
    // per local address.
    QHash<QPair<QString, QString>, TDevice*> FByNetMac;
    QHash<QString, int> FLocalUse;
};
