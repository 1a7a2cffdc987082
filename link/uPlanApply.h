#pragma once
// Bringing modules to a plan, without I/O of its own: the driver (the command line, the window) tells it
// which modules were found and what each module answered, and it says what to send each module next and
// how each one ended. Per module: read every parameter, write only those that differ (in the order the
// tools write them) and restart, read back. A dry run stops after the read.

#include "link/uOrder.h"
#include "link/uPlan.h"

#include <QHash>
#include <QList>
#include <QString>

// One order's outcome as the transceiver left it.
struct TPlanReply {
    QString sCmdWord;
    TOrderStatus Status = TOrderStatus::osUnExecuted;
    QString sValue; // what a successful query read
    QString sError; // the module's own error text ("ERR-3")
};

enum class TPlanOutcome {
    poPending,
    poUnchanged,
    poChanged,
    poToChange,
    poFailed,
    poMissing,
    poUnplanned,
    poCancelled, // the run was stopped before the module ended; sReason says what it got
};

// Where a module is: not begun, its first read, its write and restart, the read-back, ended.
enum class TPlanPhase { ppIdle, ppRead, ppWrite, ppReadBack, ppDone };

struct TPlanChange {
    QString sWord;
    QString sFrom;
    QString sTo;
};

struct TPlanResult {
    QString sKey;
    QString sAddress; // where it was reached (IP, port); empty when missing
    int iModel = 0;
    TPlanOutcome Outcome = TPlanOutcome::poPending;
    QList<TPlanChange> Changes;
    QString sReason; // why it failed

    // "unchanged", "changed: CH 17->21, ADDR 5->9", "to change: …" (dry run), "failed: <reason>",
    // "missing", "unplanned", "cancelled: <what was written>".
    QString Text() const;
};

// What the driver queues on a module next.
struct TPlanStep {
    enum TKind { skNone, skRead, skWrite } Kind = skNone;
    QStringList Queries; // skRead: the query words, in order
    TSetList Sets;       // skWrite: the set orders, then the restart "Z"
};

// A module that was found.
struct TPlanFound {
    QString sKey;     // MAC or port
    QString sAddress; // where it was reached
    int iModel;       // the model it names itself (its search answer); 0: not known
};

QString PlanOutcomeName(TPlanOutcome AOutcome);

class TPlanApply {
public:
    // APlan must have passed CheckPlan with the same override.
    TPlanApply(const TPlan& APlan, int AiModelOverride, bool AbDryRun);

    // The modules that were found. Planned ones get their first step (a read), the others are reported
    // unplanned, and planned ones that were not found missing. A module that names another model than it is
    // planned as fails untouched: the plan's values are for another kind of module.
    void SetFound(const QList<TPlanFound>& AFound);
    // The step the module is at now (skNone once it has ended).
    TPlanStep Step(const QString& AsKey) const;
    // The outcome of the orders of the module's current step, in any order.
    void OnReplies(const QString& AsKey, const QList<TPlanReply>& AReplies);
    // The driver could not go on with the module (it left the list, it was busy with another command, it
    // did not enter configuration mode again): it fails with that reason.
    void Abandon(const QString& AsKey, const QString& AsReason);
    // The run stops: a module that has not ended is cancelled with what its current step got so far
    // (APartial; empty when the step had not begun), so the result says what was written and what not.
    void Cancel(const QString& AsKey, const QList<TPlanReply>& APartial);
    TPlanPhase Phase(const QString& AsKey) const;

    // Planned modules in plan order, then the unplanned ones in the order they were found.
    QList<TPlanResult> Results() const { return FResults; }
    // The result of one module (found or planned); null for a stranger.
    const TPlanResult* Result(const QString& AsKey) const { return ResultOf(PlanModuleKey(AsKey)); }
    // Every planned module ends as planned (and was found).
    bool AllAsPlanned() const;
    // "3 planned: 1 changed, 1 unchanged, 1 failed, 0 missing; 1 unplanned" (and "2 cancelled" when any
    // were)
    QString SummaryText() const;
    // How many results have this outcome.
    int Count(TPlanOutcome AOutcome) const;
    bool IsDone() const;

private:
    struct TWork {
        TPlanPhase Phase = TPlanPhase::ppIdle;
        int iModel = 0;
        TSetList Targets;
        TSetList Sets; // what was written
        TPlanStep Step;
    };
    TPlanResult* ResultOf(const QString& AsKey);
    const TPlanResult* ResultOf(const QString& AsKey) const;
    void Fail(const QString& AsKey, const QString& AsReason);
    void AfterRead(const QString& AsKey, const QList<TPlanReply>& AReplies);
    void AfterWrite(const QString& AsKey, const QList<TPlanReply>& AReplies);
    void AfterReadBack(const QString& AsKey, const QList<TPlanReply>& AReplies);

    TPlan FPlan;
    int FiModelOverride;
    bool FbDryRun;
    QList<TPlanResult> FResults;
    QHash<QString, int> FResultOf; // index into FResults by key
    QMap<QString, TWork> FWork;
};
