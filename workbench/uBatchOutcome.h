#pragma once
// One command sent to several network modules at once (save-all, factory reset): the modules it went to,
// how it ended on each, and the summary line the log ends it with. Each module's outcome is also kept on
// the device (TDevice::BatchMark), for its row.
//
// A module is done when the command's last order succeeded and nothing before it failed; it failed with
// the first failure's reason ("time-out on UART", "ERR-3 on CH") or because it was still busy. A module
// that leaves the registry before its outcome counts as failed.

#include "link/uDevice.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TBatchOutcome {
public:
    enum class TKind { bkSave, bkReset };

    explicit TBatchOutcome(TKind AKind) : FKind(AKind) {}

    // A module the command was sent to: pending, its row's mark too.
    void Add(TDevice* ADev);
    TKind Kind() const { return FKind; }
    // The module's outcome; false when it is not pending in this batch (a stranger, or already judged).
    bool Done(const TDevice* ADev);
    bool Failed(const TDevice* ADev, const QString& AsReason);
    bool IsPending(const TDevice* ADev) const;
    // A module the command could not be sent to (still busy with an earlier one): failed in this batch's
    // count, its row keeps the mark of the command it is busy with.
    void Refused(TDevice* ADev, const QString& AsReason);
    // Every module has an outcome (modules gone from the registry count as failed). Kept as a count while
    // many wait; only the last few are walked, which also finds those gone.
    bool IsComplete() const;
    int Total() const { return static_cast<int>(FEntries.size()); }
    int DoneCount() const;
    int FailedCount() const { return Total() - DoneCount() - PendingCount(); }
    int PendingCount() const;
    // "Saved to 183 of 250 modules; failed: 67 (time-out on UART ×60, ERR-3 on CH ×7)"; the three most
    // frequent reasons, then "…".
    QString Summary() const;

private:
    struct TEntry {
        std::weak_ptr<TDevice> Dev;
        const TDevice* Key; // for lookups; never dereferenced
        TBatchMark Mark = TBatchMark::bmPending;
        QString sReason;
    };
    TEntry* Find(const TDevice* ADev);
    const TEntry* Find(const TDevice* ADev) const;

    TKind FKind;
    std::vector<TEntry> FEntries;
    QHash<const TDevice*, int> FIndex; // entry of each device
    int FiWaiting = 0;                 // entries still pending, gone ones included
};

// The reason of a failed order for a batch's summary: "time-out on UART", "ERR-3 on CH", "ERR-2 on MS".
QString BatchFailureReason(const TOrder& AOrder);
