/*
 * Queues the orders of one step and holds shared references to them, so their outcomes can still
 * be read after the queue has popped or dropped them. Both queueing methods begin with Release,
 * which ends the step before; Replies must therefore be called first.
 */
#include "link/uQueuedOrders.h"

TPlanReply PlanReplyOf(const TOrder& AOrder) {
    TPlanReply r{AOrder.sCmdWord(), AOrder.OrderStatus(), QString(), QString()};
    // A value is taken only from a query that succeeded; otherwise sValue stays empty.
    if (AOrder.OrderClass() == TOrderClass::ocQuery && AOrder.OrderStatus() == TOrderStatus::osSuccess)
        r.sValue = const_cast<TOrder&>(AOrder).Params()->sParamsQueried;
    // Only the parser sets these two, from the module's answer.
    if (AOrder.OrderStatus() == TOrderStatus::osFailure || AOrder.OrderStatus() == TOrderStatus::osERR2)
        r.sError = AOrder.sNewRcv;
    return r;
}

bool TQueuedOrders::QueueQueries(TDevice* ADev, const QStringList& AWords) {
    Release();
    if (!ADev || !ADev->Queue().IsEmpty()) return false;
    FDev = ADev->weak_from_this();
    TOrders& orders = ADev->Orders();
    for (const QString& word : AWords) {
        std::shared_ptr<TOrder> order;
        for (int i = 0; i < orders.Count() && !order; ++i)
            if (orders.Items(i)->OrderClass() == TOrderClass::ocQuery && orders.Items(i)->sCmdWord() == word)
                order = orders.ItemRef(i);
        if (!order) {
            // Noted in FAdded as well, so that Release removes this order but leaves the device's
            // own queries in place.
            order = orders.RefOf(orders.AddQuery(word));
            FAdded.push_back(order);
        }
        ADev->Enqueue(order.get());
        FOrders.push_back(order);
    }
    return true;
}

bool TQueuedOrders::QueueSetsAndRestart(TDevice* ADev, const TSetList& ASets) {
    Release();
    if (!ADev || !QueueSetOrdersAndRestart(ADev, ASets)) return false;
    FDev = ADev->weak_from_this();
    // Read back from the queue, so the replies cover the restart as well as the sets, in sending
    // order.
    for (int i = 0; i < ADev->Queue().Count(); ++i)
        FOrders.push_back(ADev->Orders().RefOf(ADev->Queue().At(i)));
    return true;
}

QList<TPlanReply> TQueuedOrders::Replies() const {
    QList<TPlanReply> out;
    for (const std::shared_ptr<TOrder>& order : FOrders)
        out.append(PlanReplyOf(*order));
    return out;
}

void TQueuedOrders::Release() {
    if (const std::shared_ptr<TDevice> dev = FDev.lock()) {
        TOrders& orders = dev->Orders();
        for (const std::shared_ptr<TOrder>& added : FAdded)
            for (int i = 0; i < orders.Count(); ++i)
                if (orders.Items(i) == added.get()) {
                    orders.Delete(i);
                    break;
                }
    }
    FAdded.clear();
    FOrders.clear();
    FDev.reset();
}
