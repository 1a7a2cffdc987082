#include "workbench/uBatchOutcome.h"

#include "infra/uFailureSummary.h"
#include "infra/uResStrings.h"
#include "link/uOrder.h"

#include <QMap>

#include <algorithm>

void TBatchOutcome::Add(TDevice* ADev) {
    if (!ADev || Find(ADev)) return;
    FIndex.insert(ADev, static_cast<int>(FEntries.size()));
    FEntries.push_back({ADev->weak_from_this(), ADev, TBatchMark::bmPending, QString()});
    ++FiWaiting;
    ADev->BatchMark = TBatchMark::bmPending;
    ADev->DsBatchText.clear();
    ADev->DsBatchReason.clear();
}

void TBatchOutcome::Refused(TDevice* ADev, const QString& AsReason) {
    if (!ADev || Find(ADev)) return;
    FIndex.insert(ADev, static_cast<int>(FEntries.size()));
    // FiWaiting is not raised, because this entry is already judged and neither Done nor Failed
    // will lower the count for it.
    FEntries.push_back({ADev->weak_from_this(), ADev, TBatchMark::bmFailed, AsReason});
}

TBatchOutcome::TEntry* TBatchOutcome::Find(const TDevice* ADev) {
    const auto it = FIndex.constFind(ADev);
    // The index stores positions because push_back can move the entries in memory. For the same
    // reason the returned pointer must not be kept across an Add or Refused.
    return it == FIndex.cend() ? nullptr : &FEntries[static_cast<std::size_t>(it.value())];
}

const TBatchOutcome::TEntry* TBatchOutcome::Find(const TDevice* ADev) const {
    return const_cast<TBatchOutcome*>(this)->Find(ADev);
}

bool TBatchOutcome::IsPending(const TDevice* ADev) const {
    const TEntry* e = Find(ADev);
    return e && e->Mark == TBatchMark::bmPending && !e->Dev.expired();
}

bool TBatchOutcome::Done(const TDevice* ADev) {
    TEntry* e = Find(ADev);
    const std::shared_ptr<TDevice> dev = e ? e->Dev.lock() : nullptr;
    // A device freed since, whose address a new one took, is not the one the command went to.
    if (!dev || dev.get() != ADev || e->Mark != TBatchMark::bmPending) return false;
    e->Mark = TBatchMark::bmDone;
    --FiWaiting;
    dev->BatchMark = TBatchMark::bmDone;
    return true;
}

bool TBatchOutcome::Failed(const TDevice* ADev, const QString& AsReason) {
    TEntry* e = Find(ADev);
    const std::shared_ptr<TDevice> dev = e ? e->Dev.lock() : nullptr;
    // Only the first verdict counts: a later Done or Failed returns false, so FiWaiting is lowered
    // once for each entry.
    if (!dev || dev.get() != ADev || e->Mark != TBatchMark::bmPending) return false;
    e->Mark = TBatchMark::bmFailed;
    e->sReason = AsReason;
    --FiWaiting;
    dev->BatchMark = TBatchMark::bmFailed;
    dev->DsBatchReason = AsReason;
    return true;
}

int TBatchOutcome::PendingCount() const {
    return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(), [](const TEntry& e) {
        // Devices that are gone are left out here, which is what makes FailedCount, total minus
        // done minus pending, include them.
        return e.Mark == TBatchMark::bmPending && !e.Dev.expired();
    }));
}

int TBatchOutcome::DoneCount() const {
    return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(),
                                          [](const TEntry& e) { return e.Mark == TBatchMark::bmDone; }));
}

bool TBatchOutcome::IsComplete() const {
    constexpr int WalkedBelow = 16;
    // PendingCount walks the whole list, so it runs only when fewer than 16 entries wait. With 3
    // waiting whose devices are all gone, FiWaiting is still 3 but PendingCount is 0, and the
    // batch is complete.
    return FiWaiting == 0 || (FiWaiting < WalkedBelow && PendingCount() == 0);
}

QString TBatchOutcome::Summary() const {
    const QString head =
        GetResText(FKind == TKind::bkSave ? QStringLiteral("resBatchSaved") : QStringLiteral("resBatchReset"))
            .arg(DoneCount())
            .arg(Total());
    QMap<QString, int> byReason;
    for (const TEntry& e : FEntries) {
        if (e.Mark == TBatchMark::bmFailed)
            ++byReason[e.sReason];
        else if (e.Mark == TBatchMark::bmPending && e.Dev.expired())
            ++byReason[GetResText(QStringLiteral("resBatchGone"))];
    }
    return FailureSummary(head, byReason);
}

QString BatchFailureReason(const TOrder& AOrder) {
    switch (AOrder.OrderStatus()) {
    case TOrderStatus::osRequestTimedOut:
        return GetResText(QStringLiteral("resBatchTimeOut")).arg(AOrder.sCmdWord());
    case TOrderStatus::osERR2:
        return QStringLiteral("ERR-2 %1")
            .arg(GetResText(QStringLiteral("resBatchOn")).arg(AOrder.sCmdWord()));
    default: {
        // The module's own words, on one line and short: "ERR-3".
        QString said = AOrder.sNewRcv.simplified().left(40);
        if (said.isEmpty()) said = GetResText(QStringLiteral("resFailure"));
        // Both texts go into one arg call, which fills the two places in a single pass, so a "%2"
        // inside the module's reply is not taken for a placeholder.
        return QStringLiteral("%1 %2").arg(said,
                                           GetResText(QStringLiteral("resBatchOn")).arg(AOrder.sCmdWord()));
    }
    }
}
