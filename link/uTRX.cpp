#include "link/uTRX.h"

#include "infra/uAnsi.h"
#include "infra/uGlobals.h"

TTrx::TTrx(QObject* AOwner)
    : QObject(AOwner), tmrSend(new QTimer(this)), FDevices(std::make_unique<TDevices>()) {
    auto parser = std::make_shared<TMultiOrderParse>(DefaultSearchWord);
    FIParseOrder = parser;
    FIParseSearch = std::make_shared<TMultiOrderParse>(DefaultSearchWord);
    tmrSend->setInterval(static_cast<int>(DefaultSendIntervalMs));
    connect(tmrSend, &QTimer::timeout, this, &TTrx::tmrSendTimer);
    tmrSend->start();
}

TTrx::~TTrx() {
    tmrSend->stop();
    FDevices.reset();
}

void TTrx::DoSendStrToDev(TDevice*, const QString&) {}

void TTrx::SendStrToDev(TDevice* ADev, const QString& AsStr) {
    if (!ADev) return;
    DoSendStrToDev(ADev, AsStr);
}

void TTrx::SendOrderToDev(TDevice* ADev, TOrder* AOrder) {
    if (!AOrder) return;
    SendStrToDev(ADev, AOrder->sToSendText);
}

// Sends every order of the list at once, except query orders that are not expanded. The count and the
// delay change nothing: nothing is queued.
void TTrx::SendOrdersToDev(TDevice* ADev, TOrders* AOrders, std::uint16_t, std::int32_t) {
    if (!AOrders) return;
    for (int i = 0; i < AOrders->Count(); ++i) {
        const std::shared_ptr<TOrder> order = AOrders->ItemRef(i);
        if (!order) continue;
        if (order->OrderClass() == TOrderClass::ocQuery && !static_cast<TQueryOrder*>(order.get())->bExpand)
            continue;
        SendOrderToDev(ADev, order.get());
    }
}

void TTrx::SendStrToDevs(const QString& AsStr) {
    const int n = FDevices->Count();
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<TDevice> dev = FDevices->ItemRef(i);
        if (dev && dev->DbChecked) SendStrToDev(dev.get(), AsStr);
    }
}

void TTrx::SendOrderToDevs(TOrder* AOrder) {
    if (!AOrder) return;
    SendStrToDevs(AOrder->sToSendText);
}

void TTrx::SendOrdersToDevs(TOrders* AOrders, std::uint16_t AiMaxSendCount, std::int32_t AiDelayMs) {
    const int n = FDevices->Count();
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<TDevice> dev = FDevices->ItemRef(i);
        if (dev && dev->DbChecked) SendOrdersToDev(dev.get(), AOrders, AiMaxSendCount, AiDelayMs);
    }
}

void TTrx::SetQueueParams(std::uint32_t AiTmrIntervalMs, int AiReSendNum) {
    tmrSend->stop();
    FiReSendNum = AiReSendNum;
    tmrSend->setInterval(static_cast<int>(AiTmrIntervalMs));
    tmrSend->start();
}

// Sends run a message-dispatching wait, so replies, ticks and clicks can run inside this function; it
// therefore takes the device count once, reads each queue head afresh, and holds the device and the order
// it works on so that nothing is freed under it. The timer is started again however the tick ends.
void TTrx::tmrSendTimer() {
    const QPointer<TTrx> self(this);
    tmrSend->stop();
    const int count = FDevices->Count();
    for (int i = 0; i < count && self; ++i) {
        try {
            StepDevice(FDevices->ItemRef(i));
        } catch (...) {
        }
    }
    if (self) tmrSend->start();
}

void TTrx::StepDevice(const std::shared_ptr<TDevice>& ADev) {
    if (!ADev || ADev->Queue().IsEmpty()) return;
    const std::shared_ptr<TOrder> order = ADev->Queue().PeekRef();
    switch (order->OrderStatus()) {
    case TOrderStatus::osUnExecuted:
        // The status is set before the text goes out, so an answer that arrives during the send is matched.
        order->ResetSendNum();
        order->SetOrderStatus(TOrderStatus::osWaitResult);
        SendOrderToDev(ADev.get(), order.get());
        break;
    case TOrderStatus::osWaitResult:
        if (order->iSendedNum() < FiReSendNum) {
            order->IncSendNum();
            SendOrderToDev(ADev.get(), order.get());
        } else {
            order->SetOrderStatus(TOrderStatus::osRequestTimedOut);
        }
        break;
    case TOrderStatus::osRequestTimedOut:
        RaiseTimedOut(ADev.get(), order.get());
        ADev->Queue().Clear();
        break;
    case TOrderStatus::osFailure:
        ADev->Queue().Clear();
        break;
    case TOrderStatus::osSuccess:
        ADev->Queue().Pop();
        break;
    case TOrderStatus::osERR2:
        break;
    }
}

void TTrx::RaiseTimedOut(TDevice* ADev, TOrder* AOrder) {
    if (AOrder->OrderClass() == TOrderClass::ocQuery) {
        if (OnRcvQuery) OnRcvQuery(ADev, static_cast<TQueryOrder*>(AOrder));
    } else if (AOrder->OrderClass() == TOrderClass::ocSave) {
        if (OnRcvSave) OnRcvSave(ADev, AOrder);
    }
}

void TTrx::PerformParseOrder(TDevice* ADev, const QString& AsRcv) {
    if (!ADev) return;
    const QPointer<TTrx> self(this);
    const std::shared_ptr<TDevice> dev = ADev->shared_from_this();
    const QString text = AnsiRoundTrip(AsRcv);
    if (OnRcvStr) OnRcvStr(dev.get(), text);
    if (!self) return;
    const std::shared_ptr<IParseOrder> parser = FIParseOrder;
    const std::vector<TOrder*> answered = parser->GetArrOrder(dev.get(), text);
    std::vector<std::shared_ptr<TOrder>> orders;
    for (TOrder* o : answered)
        orders.push_back(dev->Orders().RefOf(o));

    for (const std::shared_ptr<TOrder>& order : orders) {
        if (!order || !self) continue;
        TOrderStatus status = TOrderStatus::osFailure;
        bool advance = false;
        switch (order->OrderClass()) {
        case TOrderClass::ocQuery:
            status = parser->GetQueryOrder(order.get(), order->Params(), order->sNewRcv);
            if (OnRcvQuery) OnRcvQuery(dev.get(), static_cast<TQueryOrder*>(order.get()));
            if (status == TOrderStatus::osFailure) dev->Queue().Clear();
            advance = status == TOrderStatus::osSuccess || status == TOrderStatus::osERR2;
            break;
        case TOrderClass::ocSave:
            status = parser->GetSaveOrder(order.get(), order->sNewRcv);
            if (OnRcvSave) OnRcvSave(dev.get(), order.get());
            if (status == TOrderStatus::osFailure) dev->Queue().Clear();
            advance = status == TOrderStatus::osSuccess || status == TOrderStatus::osERR2;
            break;
        case TOrderClass::ocManager:
            // A failed management order does not drop the rest of the queue.
            status = parser->GetManagerOrder(order.get(), order->sNewRcv);
            if (OnRcvSave) OnRcvSave(dev.get(), order.get());
            advance = status == TOrderStatus::osSuccess || status == TOrderStatus::osFailure;
            break;
        case TOrderClass::ocSearch:
        case TOrderClass::ocOrder:
            break;
        }
        if (advance && self) {
            if (dev->Queue().Peek() == order.get()) dev->Queue().Pop();
            tmrSendTimer();
        }
    }
}

void TTrx::PerformParseSearch(const QString& AsRcv, const TSocketBinding& ABinding) {
    if (!FIParseSearch) return;
    TDevice* dev = FIParseSearch->AddNewDev(FDevices.get(), AsRcv, ABinding);
    if (dev && OnNewDev) OnNewDev(dev);
}
