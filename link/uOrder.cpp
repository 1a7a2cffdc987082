/*
 * Builds the command text of the orders and keeps the list of orders that belongs to a device.
 * AddEx creates the subclass that matches the order class, and the typed add functions then set
 * its word, which renders sToSendText in the same step. The list holds shared pointers, so an
 * order taken through ItemRef or RefOf lives on after it is deleted here.
 */
#include "link/uOrder.h"

#include <algorithm>

QString OrderStatusName(TOrderStatus A) {
    switch (A) {
    case TOrderStatus::osUnExecuted:
        return QStringLiteral("osUnExecuted");
    case TOrderStatus::osFailure:
        return QStringLiteral("osFailure");
    case TOrderStatus::osSuccess:
        return QStringLiteral("osSuccess");
    case TOrderStatus::osWaitResult:
        return QStringLiteral("osWaitResult");
    case TOrderStatus::osRequestTimedOut:
        return QStringLiteral("osRequestTimedOut");
    case TOrderStatus::osERR2:
        return QStringLiteral("osERR2");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

QString TQueryOrder::EncodeToSend(const QString& AsCmdWord) {
    return QStringLiteral("AT+%1\r\n").arg(AsCmdWord);
}

void TQueryOrder::SetsCmdWord(const QString& A) {
    FsCmdWord = A;
    sToSendText = EncodeToSend(A);
}

// The parts are joined rather than filled into a pattern, so a percent sign in the parameters goes
// out unchanged. SPD with 5 gives AT+SPD=5 and the line end.
QString TSaveOrder::EncodeToSend(const QString& AsCmdWord, const QString& AsParams) {
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('=') + AsParams + QStringLiteral("\r\n");
}

// Word, parameters and text are set together; changing one alone would let the text sent differ
// from what the order reports.
void TSaveOrder::SetCmdParams(const QString& AsCmdWord, const QString& AsParams) {
    FsCmdWord = AsCmdWord;
    FParams.SetsParamsChanged(AsParams);
    sToSendText = EncodeToSend(AsCmdWord, AsParams);
}

QString TManagerOrder::EncodeToSend(const QString& AsCmdWord) {
    return QStringLiteral("AT+") + AsCmdWord + QStringLiteral("\r\n");
}

void TManagerOrder::SetsCmdWord(const QString& A) {
    FsCmdWord = A;
    sToSendText = EncodeToSend(A);
}

void TSearchOrder::SetsSearchWord(const QString& A) {
    FsSearchWord = A;
    sToSendText = EncodeToSend(A);
}

// A new order class needs its own case: without one the pointer stays null and is used right after
// the switch. The class stored there must match the type made, because the static_casts in this
// file rely on it.
TOrder* TOrders::AddEx(TOrderClass AOrderClass) {
    std::shared_ptr<TOrder> order;
    switch (AOrderClass) {
    case TOrderClass::ocOrder:
        order = std::make_shared<TOrder>(this);
        break;
    case TOrderClass::ocQuery:
        order = std::make_shared<TQueryOrder>(this);
        break;
    case TOrderClass::ocSave:
        order = std::make_shared<TSaveOrder>(this);
        break;
    case TOrderClass::ocManager:
        order = std::make_shared<TManagerOrder>(this);
        break;
    case TOrderClass::ocSearch:
        order = std::make_shared<TSearchOrder>(this);
        break;
    }
    order->SetOrderClass(AOrderClass);
    FItems.push_back(order);
    return order.get();
}

TQueryOrder* TOrders::AddQuery(const QString& AsCmdWord) {
    auto* order = static_cast<TQueryOrder*>(AddEx(TOrderClass::ocQuery));
    order->SetsCmdWord(AsCmdWord);
    return order;
}

TSaveOrder* TOrders::AddSave(const QString& AsCmdWord, const QString& AsParams) {
    auto* order = static_cast<TSaveOrder*>(AddEx(TOrderClass::ocSave));
    order->SetCmdParams(AsCmdWord, AsParams);
    return order;
}

TManagerOrder* TOrders::AddManager(const QString& AsCmdWord) {
    auto* order = static_cast<TManagerOrder*>(AddEx(TOrderClass::ocManager));
    order->SetsCmdWord(AsCmdWord);
    return order;
}

// Gives the first match in list order; the comparison is case-sensitive, and a query with the same
// word is passed over because of its class.
TManagerOrder* TOrders::FindManagerCmd(const QString& AsCmdWord) const {
    for (const auto& order : FItems)
        if (order->OrderClass() == TOrderClass::ocManager && order->sCmdWord() == AsCmdWord)
            return static_cast<TManagerOrder*>(order.get());
    return nullptr;
}

// The plain pointer holds nothing alive: use it only while the list or another shared pointer
// keeps the order. Null when the index is out of range.
TOrder* TOrders::Items(int AiIndex) const {
    return ItemRef(AiIndex).get();
}

std::shared_ptr<TOrder> TOrders::ItemRef(int AiIndex) const {
    if (AiIndex < 0 || AiIndex >= Count()) return nullptr;
    return FItems[static_cast<size_t>(AiIndex)];
}

// Compares addresses without reading through AOrder. Null finds nothing, as AddEx stores only
// orders it has made.
std::shared_ptr<TOrder> TOrders::RefOf(const TOrder* AOrder) const {
    for (const auto& order : FItems)
        if (order.get() == AOrder) return order;
    return nullptr;
}

void TOrders::Delete(int AiIndex) {
    // An index out of range is ignored. Later orders move down by one, so a loop that deletes by
    // index has to run from the end.
    if (AiIndex >= 0 && AiIndex < Count()) FItems.erase(FItems.begin() + AiIndex);
}

void TOrders::DeleteClass(TOrderClass AOrderClass) {
    // The remaining orders keep their sequence, but their indexes may change.
    std::erase_if(FItems, [AOrderClass](const auto& o) { return o->OrderClass() == AOrderClass; });
}
