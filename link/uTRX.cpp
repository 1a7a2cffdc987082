#include "link/uTRX.h"

#include "infra/uAnsi.h"
#include "infra/uGlobals.h"
#include "platform/uDiagnostics.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace {

qint64 SteadyNow() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

// How a device shows in the diagnostics: its MAC and address, or "serial" for the one device of a serial
// line.
QString DevTag(const TDevice* ADev) {
    const QString name = ADev->LogName();
    return name.isEmpty() ? QStringLiteral("serial") : name;
}

QString Printable(const QString& AsText) {
    QString out = AsText;
    out.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

} // namespace

TTrx::TTrx(QObject* AOwner)
    : QObject(AOwner), tmrSend(new QTimer(this)), FClock(SteadyNow), FDevices(std::make_unique<TDevices>()) {
    auto parser = std::make_shared<TMultiOrderParse>(DefaultSearchWord);
    FIParseOrder = parser;
    FIParseSearch = std::make_shared<TMultiOrderParse>(DefaultSearchWord);
    tmrSend->setInterval(TickMsFor(FiIntervalMs));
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
    FiIntervalMs = AiTmrIntervalMs;
    tmrSend->setInterval(TickMsFor(AiTmrIntervalMs));
    tmrSend->start();
}

void TTrx::SetClock(TClock AClock) {
    FClock = AClock ? std::move(AClock) : TClock(SteadyNow);
}

// A tenth of the interval, at most 50 ms: a resend is never early and at most that much late.
int TTrx::TickMsFor(std::uint32_t AiIntervalMs) {
    return static_cast<int>(std::clamp<std::uint32_t>(AiIntervalMs / 10, 1, 50));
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
            qCWarning(lcLinkTrx).noquote() << "device" << i << "queue step failed:" << CurrentExceptionText();
        }
    }
    if (self) tmrSend->start();
}

void TTrx::StepDeviceNow(TDevice* ADev) {
    if (!FDevices->Contains(ADev)) return;
    try {
        StepDevice(ADev->shared_from_this());
    } catch (...) {
        qCWarning(lcLinkTrx).noquote() << DevTag(ADev) << "queue step failed:" << CurrentExceptionText();
    }
}

// One step of one device's queue, when it is due.
void TTrx::StepDevice(const std::shared_ptr<TDevice>& ADev) {
    if (!ADev || ADev->Queue().IsEmpty()) return;
    const std::shared_ptr<TOrder> order = ADev->Queue().PeekRef();
    TDeviceLinkState& state = ADev->LinkState();
    const qint64 now = Now();
    const qint64 sinceStep = now - state.iLastStepMs;
    const bool intervalPassed = sinceStep >= static_cast<qint64>(FiIntervalMs);
    switch (order->OrderStatus()) {
    case TOrderStatus::osUnExecuted:
        if (now < state.iHoldUntilMs) return;
        order->ResetSendNum();
        // The status is set before the text goes out, so an answer that arrives during the send is matched.
        order->SetOrderStatus(TOrderStatus::osWaitResult);
        SendHead(ADev.get(), order.get(), false);
        break;
    case TOrderStatus::osWaitResult:
        // A device known to answer slowly gets longer than the interval before the order goes again.
        if (sinceStep < state.Resend.WaitMs(FiIntervalMs)) return;
        if (order->iSendedNum() < FiReSendNum) {
            order->IncSendNum();
            SendHead(ADev.get(), order.get(), true);
        } else {
            order->SetOrderStatus(TOrderStatus::osRequestTimedOut);
            state.iLastStepMs = now;
            qCDebug(lcLinkTrx).noquote() << DevTag(ADev.get()) << "timed out:" << order->sCmdWord();
        }
        break;
    case TOrderStatus::osRequestTimedOut:
        if (!intervalPassed) return;
        RaiseTimedOut(ADev.get(), order.get());
        qCDebug(lcLinkTrx).noquote() << DevTag(ADev.get()) << "queue dropped after the time-out of"
                                     << order->sCmdWord() << "," << ADev->Queue().Count() << "orders";
        ADev->Queue().Clear();
        break;
    case TOrderStatus::osFailure:
        qCDebug(lcLinkTrx).noquote() << DevTag(ADev.get()) << "queue dropped at a failed order";
        ADev->Queue().Clear();
        break;
    case TOrderStatus::osSuccess:
        ADev->Queue().Pop();
        break;
    case TOrderStatus::osERR2:
        break;
    }
}

void TTrx::SendHead(TDevice* ADev, TOrder* AOrder, bool AbResend) {
    TDeviceLinkState& state = ADev->LinkState();
    state.iLastStepMs = Now();
    if (!AbResend) state.iFirstSendMs = state.iLastStepMs;
    state.sPendingRcv.clear();
    state.bUnmatchedShown = false;
    qCDebug(lcLinkTrx).noquote() << DevTag(ADev) << (AbResend ? "resend" : "send") << AOrder->iSendedNum()
                                 << Printable(AOrder->sToSendText);
    SendOrderToDev(ADev, AOrder);
}

// The answer to the head order came now: its time since the send counts toward the device's answer time
// when the order went out once; after a resend it is not known which send it answers.
void TTrx::AnswerTimed(TDevice* ADev, const TOrder* AOrder) {
    const TDeviceLinkState& state = ADev->LinkState();
    TResendTimer& timer = ADev->LinkState().Resend;
    const qint64 now = Now();
    const qint64 sinceSend = now - state.iLastStepMs;
    const bool once = AOrder->iSendedNum() == 0;
    const bool first = !timer.HasEstimate();
    const bool changed = once ? timer.AnswerOfOneSend(sinceSend, FiIntervalMs)
                              : timer.AnswerOfResentOrder(now - state.iFirstSendMs, sinceSend, FiIntervalMs);
    // Every answer moves the estimate a little; the first one and those that change the wait are told.
    if (!changed && !(first && timer.HasEstimate())) return;
    const QString known =
        timer.HasEstimate()
            ? QStringLiteral("answer time %1 +/- %2 ms").arg(timer.SmoothedMs()).arg(timer.VariationMs())
            : QStringLiteral("answer time not known yet");
    qCDebug(lcLinkTrx).noquote() << QStringLiteral("%1 answer of %2 after %3 ms (%4): %5, backoff %6, resend "
                                                   "wait now %7 ms")
                                        .arg(DevTag(ADev), AOrder->sCmdWord())
                                        .arg(sinceSend)
                                        .arg(once ? QStringLiteral("sent once")
                                                  : QStringLiteral("resent, not measured"),
                                             known)
                                        .arg(timer.Backoff())
                                        .arg(timer.WaitMs(FiIntervalMs));
}

void TTrx::Unmatched(TDevice* ADev, const QString& AsText, const TOrder* AWaiting) {
    // Quoted: outside text, control characters escaped.
    qCDebug(lcLinkTrx) << DevTag(ADev) << "unmatched while" << AWaiting->sCmdWord()
                       << "waits:" << AsText.size() << "characters" << AsText.left(256);
    TDeviceLinkState& state = ADev->LinkState();
    if (state.bUnmatchedShown) return;
    state.bUnmatchedShown = true;
    UnmatchedRcv(ADev, AsText, AWaiting);
}

void TTrx::UnmatchedRcv(TDevice*, const QString&, const TOrder*) {}

void TTrx::DeviceSilent(TDevice* ADev, TReach AWhy) {
    if (!ADev || ADev->Reach == AWhy || ADev->Reach == TReach::rhAddressTaken) return;
    ADev->Reach = AWhy;
    if (OnDevChanged) OnDevChanged(ADev);
}

void TTrx::RaiseTimedOut(TDevice* ADev, TOrder* AOrder) {
    const QPointer<TTrx> self(this);
    DeviceSilent(ADev, TReach::rhTimedOut);
    if (!self) return;
    if (AOrder->OrderClass() == TOrderClass::ocQuery) {
        if (OnRcvQuery) OnRcvQuery(ADev, static_cast<TQueryOrder*>(AOrder));
    } else if (AOrder->OrderClass() == TOrderClass::ocSave ||
               AOrder->OrderClass() == TOrderClass::ocManager) {
        // A restart or reset that got no answer is reported like a set that got none: a batch waiting for
        // it must learn that it ended.
        if (OnRcvSave) OnRcvSave(ADev, AOrder);
    }
}

void TTrx::PerformParseOrder(TDevice* ADev, const QString& AsRcv) {
    if (!ADev) return;
    const QPointer<TTrx> self(this);
    const std::shared_ptr<TDevice> dev = ADev->shared_from_this();
    QString text = AnsiRoundTrip(AsRcv);
    if (OnRcvStr) OnRcvStr(dev.get(), text);
    if (!self) return;

    // A reply may arrive in pieces (a module that pauses mid-answer, a long answer): the pieces are kept
    // until the final line has come, then judged together.
    TDeviceLinkState& state = dev->LinkState();
    // Held, so that no other order can take its address while the handlers below run.
    const std::shared_ptr<TOrder> headRef = dev->Queue().PeekRef();
    const TOrder* head = headRef.get();
    const bool waiting = head && head->OrderStatus() == TOrderStatus::osWaitResult;
    if (waiting) {
        // Junk from the module's address (a stray packet, binary noise) must neither end the order nor be
        // kept in front of the real answer, where it would spoil it.
        if (!TMultiOrderParse::MayBeReplyPiece(text, state.sPendingRcv, head->sToSendText)) {
            Unmatched(dev.get(), text, head);
            return;
        }
        state.sPendingRcv += text;
        if (state.sPendingRcv.size() < MaxPendingReply &&
            !TMultiOrderParse::IsReplyComplete(state.sPendingRcv, head->sToSendText)) {
            qCDebug(lcLinkTrx).noquote() << DevTag(dev.get()) << "partial reply kept:" << Printable(text);
            return;
        }
        text = std::exchange(state.sPendingRcv, QString());
    } else {
        state.sPendingRcv.clear();
    }

    const std::shared_ptr<IParseOrder> parser = FIParseOrder;
    const std::vector<TOrder*> answered = parser->GetArrOrder(dev.get(), text);
    if (answered.empty()) {
        qCDebug(lcLinkTrx).noquote() << DevTag(dev.get()) << "matched nothing:" << Printable(text);
        if (waiting && dev->Queue().Peek() == head &&
            TMultiOrderParse::HasReplyContent(text, head->sToSendText))
            Unmatched(dev.get(), text, head);
    }
    // The order waiting at the head of the queue is the one answered, even when the order list no longer
    // holds it.
    std::vector<std::shared_ptr<TOrder>> orders;
    for (TOrder* o : answered)
        orders.push_back(dev->Queue().Peek() == o ? dev->Queue().PeekRef() : dev->Orders().RefOf(o));

    for (const std::shared_ptr<TOrder>& order : orders) {
        if (!order || !self) continue;
        TOrderStatus status = TOrderStatus::osFailure;
        bool advance = false;
        bool dropQueue = false;
        switch (order->OrderClass()) {
        case TOrderClass::ocQuery:
            status = parser->GetQueryOrder(order.get(), order->Params(), order->sNewRcv);
            break;
        case TOrderClass::ocSave:
            status = parser->GetSaveOrder(order.get(), order->sNewRcv);
            break;
        case TOrderClass::ocManager:
            status = parser->GetManagerOrder(order.get(), order->sNewRcv);
            break;
        case TOrderClass::ocSearch:
        case TOrderClass::ocOrder:
            continue;
        }
        qCDebug(lcLinkTrx).noquote() << DevTag(dev.get()) << "matched" << order->sCmdWord() << "->"
                                     << OrderStatusName(status);
        if (waiting && order.get() == head) AnswerTimed(dev.get(), order.get());
        // Answers to the other sends of an order that was sent more than once may still be on their way.
        if (order->iSendedNum() > 0)
            state.iHoldUntilMs = state.iLastStepMs + state.Resend.WaitMs(FiIntervalMs);
        if (order->OrderClass() == TOrderClass::ocQuery) {
            if (OnRcvQuery) OnRcvQuery(dev.get(), static_cast<TQueryOrder*>(order.get()));
            dropQueue = status == TOrderStatus::osFailure;
            advance = status == TOrderStatus::osSuccess || status == TOrderStatus::osERR2;
        } else if (order->OrderClass() == TOrderClass::ocSave) {
            if (OnRcvSave) OnRcvSave(dev.get(), order.get());
            dropQueue = status == TOrderStatus::osFailure;
            advance = status == TOrderStatus::osSuccess || status == TOrderStatus::osERR2;
        } else {
            // A failed management order does not drop the rest of the queue.
            if (OnRcvSave) OnRcvSave(dev.get(), order.get());
            advance = status == TOrderStatus::osSuccess || status == TOrderStatus::osFailure;
        }
        if (!self) return;
        if (dropQueue) {
            qCDebug(lcLinkTrx).noquote() << DevTag(dev.get()) << "queue dropped at a failed order";
            dev->Queue().Clear();
        }
        if (advance) {
            if (dev->Queue().Peek() == order.get()) dev->Queue().Pop();
            // Only this device moves on; the others keep their own timing.
            if (FDevices->Contains(dev.get())) StepDevice(dev);
        }
    }
}

void TTrx::PerformParseSearch(const QString& AsRcv, const TSocketBinding& ABinding) {
    if (!FIParseSearch) return;
    TDevice* dev = FIParseSearch->AddNewDev(FDevices.get(), AsRcv, ABinding);
    if (dev && OnNewDev) OnNewDev(dev);
}
