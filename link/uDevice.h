#pragma once
// Devices: one module the tools talk to, with its identity, the binding it was found on, whether it is
// selected, its order list and its send queue; and the collection a transceiver owns.

#include "link/uOrder.h"
#include "link/uSocketBinding.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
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
// resent or marked timed out), until when no new order may go out, and the part of a reply received so far.
struct TDeviceLinkState {
    qint64 iLastStepMs = 0;
    // After an order that was sent more than once, an answer to an earlier send may still be on its way:
    // the next order waits until then, so that answer cannot be taken for the next order's.
    qint64 iHoldUntilMs = 0;
    QString sPendingRcv;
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
    void SetDBinding(const TSocketBinding& Value);

private:
    TOrders FOrders;
    TOrderQueue FQueue;
    TDeviceLinkState FLinkState;
    QString FBindIP;
    QString FBindPeerIP;
    std::uint16_t FBindPort = 0;
    std::uint16_t FBindPeerPort = 0;
    int FBindIndex = -1;
};

class TDevices {
public:
    TDevice* Add();
    // A device from a search answer, or null when the address or MAC is not valid (see the .cpp).
    TDevice* AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName, const QString& AsVer,
                   const TSocketBinding& ABinding);

    int Count() const { return static_cast<int>(FItems.size()); }
    TDevice* Items(int AiIndex) const { return ItemRef(AiIndex).get(); }
    std::shared_ptr<TDevice> ItemRef(int AiIndex) const;
    void Clear();
    // The device is one of this collection's (it may have been cleared away meanwhile).
    bool Contains(const TDevice* ADev) const { return FMembers.contains(ADev); }

    int SelectedCount() const;
    TDevice* GetSelectedItem(int AiIndex) const;
    TDevice* GetDevByPeer(const TSocketBinding& ABinding) const;
    TDevice* GetDevByMac(const QString& AsMac) const;

    static QString GetDevsRowName(const TDevices* ADevs);
    static QString GetDevsRowCaption(const TDevices* ADevs);

private:
    static QString PeerKey(const QString& AsIp, std::uint16_t AiPort);

    std::vector<std::shared_ptr<TDevice>> FItems;
    // Every datagram is routed by its sender: the devices by peer, as their search answers gave them, and
    // the set of members, so that neither lookup walks the whole collection.
    QHash<QString, TDevice*> FByPeer;
    QSet<const TDevice*> FMembers;
};
