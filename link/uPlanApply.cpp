/*
 * Steps planned modules through read, write with restart, and read back, deciding from the replies
 * what comes next. The constructor prepares a result and a work entry per planned module, tied by
 * the normalised key; SetFound must follow to start the found ones and close the missing ones.
 * After that the driver takes Step, carries it out and hands the replies to OnReplies, until
 * IsDone. Modules advance independently, so a failure ends just the one it happened on.
 */
#include "link/uPlanApply.h"

#include <QLoggingCategory>

// The warning threshold keeps the debug lines of Fail silent until the category is switched on in
// the logging rules.
Q_LOGGING_CATEGORY(lcPlan, "orvex.link.plan", QtWarningMsg)

namespace {

// Looks replies up by word, which is why their order doesn't matter. The pointer leads into
// AReplies and holds as long as that list; null means no reply came for the word.
const TPlanReply* FindReply(const QList<TPlanReply>& AReplies, const QString& AsWord) {
    for (const TPlanReply& r : AReplies)
        if (r.sCmdWord == AsWord) return &r;
    return nullptr;
}

// Why an order did not succeed, in a technician's words.
QString WhyNot(const TPlanReply* AReply) {
    if (!AReply) return QStringLiteral("not sent");
    switch (AReply->Status) {
    case TOrderStatus::osRequestTimedOut:
        return QStringLiteral("no answer");
    case TOrderStatus::osFailure:
    case TOrderStatus::osERR2:
        return AReply->sError.isEmpty() ? QStringLiteral("refused")
                                        : QStringLiteral("refused (%1)").arg(AReply->sError);
    default:
        // Covers an order that was queued but not executed, for example because an earlier one
        // ended the run.
        return QStringLiteral("not sent");
    }
}

bool Succeeded(const TPlanReply* AReply) {
    return AReply && AReply->Status == TOrderStatus::osSuccess;
}

} // namespace

QString PlanOutcomeName(TPlanOutcome AOutcome) {
    switch (AOutcome) {
    case TPlanOutcome::poPending:
        return QStringLiteral("pending");
    case TPlanOutcome::poUnchanged:
        return QStringLiteral("unchanged");
    case TPlanOutcome::poChanged:
        return QStringLiteral("changed");
    case TPlanOutcome::poToChange:
        return QStringLiteral("to change");
    case TPlanOutcome::poFailed:
        return QStringLiteral("failed");
    case TPlanOutcome::poMissing:
        return QStringLiteral("missing");
    case TPlanOutcome::poUnplanned:
        return QStringLiteral("unplanned");
    }
    // The switch has no default, so a compiler can warn when a new outcome is left without a name.
    return QString();
}

QString TPlanResult::Text() const {
    QString text = PlanOutcomeName(Outcome);
    if (Outcome == TPlanOutcome::poFailed) return text + QStringLiteral(": ") + sReason;
    if (Outcome == TPlanOutcome::poChanged || Outcome == TPlanOutcome::poToChange) {
        QStringList items;
        for (const TPlanChange& c : Changes)
            items.append(QStringLiteral("%1 %2->%3").arg(c.sWord, c.sFrom, c.sTo));
        text += QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return text;
}

// Targets are worked out once, here, from the private copy of the plan; later changes to the
// caller's plan have no effect. Results keep the order of the plan, which the map of work entries
// doesn't promise.
TPlanApply::TPlanApply(const TPlan& APlan, int AiModelOverride, bool AbDryRun)
    : FPlan(APlan), FiModelOverride(AiModelOverride), FbDryRun(AbDryRun) {
    for (const TPlanModule& m : FPlan.Modules) {
        TPlanResult r;
        r.sKey = m.sKey;
        r.iModel = PlanModelOf(m, FiModelOverride);
        FResults.append(r);
        TWork w;
        w.iModel = r.iModel;
        w.Targets = PlanTargets(FPlan, m, FiModelOverride);
        FWork.insert(m.sKey, w);
    }
}

// The pointer leads into FResults, so it must not be kept across an append such as the one in
// SetFound; callers look it up afresh.
TPlanResult* TPlanApply::ResultOf(const QString& AsKey) {
    for (TPlanResult& r : FResults)
        if (r.sKey == AsKey) return &r;
    return nullptr;
}

const TPlanResult* TPlanApply::ResultOf(const QString& AsKey) const {
    return const_cast<TPlanApply*>(this)->ResultOf(AsKey);
}

// Meant to be called once, with the whole list: planned modules still idle at the end are closed
// as missing, and a later call can't bring them back.
void TPlanApply::SetFound(const QList<TPlanFound>& AFound) {
    for (const TPlanFound& found : AFound) {
        const QString key = PlanModuleKey(found.sKey);
        const auto work = FWork.find(key);
        if (work == FWork.end()) {
            if (ResultOf(key)) continue; // found twice
            TPlanResult r;
            r.sKey = key;
            r.sAddress = found.sAddress;
            r.iModel = found.iModel;
            // An unplanned module gets a result but no work entry, so no step is offered for it
            // and IsDone doesn't wait for it.
            r.Outcome = TPlanOutcome::poUnplanned;
            FResults.append(r);
            continue;
        }
        // The module was already found earlier in the list; its first address stays.
        if (work->Phase != TPhase::phIdle) continue;
        ResultOf(key)->sAddress = found.sAddress;
        // A found model of 0 means unknown and is let through. A known mismatch ends the module
        // before its first step, so nothing is sent to it.
        if (found.iModel > 0 && found.iModel != work->iModel) {
            Fail(key, QStringLiteral("the module is model %1, planned as model %2")
                          .arg(found.iModel)
                          .arg(work->iModel));
            continue;
        }
        work->Phase = TPhase::phRead;
        work->Step.Kind = TPlanStep::skRead;
        work->Step.Queries = ModelQueryWords(work->iModel);
    }
    for (auto it = FWork.begin(); it != FWork.end(); ++it)
        if (it->Phase == TPhase::phIdle) {
            it->Phase = TPhase::phDone;
            it->Step = TPlanStep();
            ResultOf(it.key())->Outcome = TPlanOutcome::poMissing;
        }
}

TPlanStep TPlanApply::Step(const QString& AsKey) const {
    // An unknown key gives a default step, skNone, just like a module that has ended.
    return FWork.value(PlanModuleKey(AsKey)).Step;
}

// The phase decides how the replies are read, so they must belong to the step given last. Replies
// for a module that is idle or has ended are ignored and can't alter its outcome.
void TPlanApply::OnReplies(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    const QString key = PlanModuleKey(AsKey);
    const auto work = FWork.constFind(key);
    if (work == FWork.cend()) return;
    switch (work->Phase) {
    case TPhase::phRead:
        AfterRead(key, AReplies);
        break;
    case TPhase::phWrite:
        AfterWrite(key, AReplies);
        break;
    case TPhase::phReadBack:
        AfterReadBack(key, AReplies);
        break;
    default:
        break;
    }
}

// The key must have both a work entry and a result, as the result is used without a null check.
// Clearing the step stops the driver from being offered the failed one again.
void TPlanApply::Fail(const QString& AsKey, const QString& AsReason) {
    TWork& w = FWork[AsKey];
    w.Phase = TPhase::phDone;
    w.Step = TPlanStep();
    TPlanResult* r = ResultOf(AsKey);
    r->Outcome = TPlanOutcome::poFailed;
    r->sReason = AsReason;
    qCDebug(lcPlan) << AsKey << "failed:" << AsReason;
}

void TPlanApply::AfterRead(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    TWork& w = FWork[AsKey];
    TPlanResult* r = ResultOf(AsKey);
    r->Changes.clear();
    w.Sets.clear();
    // Goes through the planned words alone; other values that were read don't matter. One planned
    // word without a successful reply fails the module, and as this comes before the write step,
    // nothing has been changed by then.
    for (const auto& [word, to] : w.Targets) {
        const TPlanReply* reply = FindReply(AReplies, word);
        if (!Succeeded(reply)) {
            Fail(AsKey, QStringLiteral("reading %1: %2").arg(word, WhyNot(reply)));
            return;
        }
        const QString from = NormalParamValue(word, reply->sValue);
        // Both sides are in normal form, so a module reporting "017" for a planned "17" counts as
        // equal and isn't written.
        if (from == to) continue;
        r->Changes.append({word, from, to});
        w.Sets.append(qMakePair(word, to));
    }
    // Ends here when nothing differs, which also spares the module a restart, or when differences
    // are just to be reported.
    if (w.Sets.isEmpty() || FbDryRun) {
        w.Phase = TPhase::phDone;
        w.Step = TPlanStep();
        r->Outcome = w.Sets.isEmpty() ? TPlanOutcome::poUnchanged : TPlanOutcome::poToChange;
        return;
    }
    w.Phase = TPhase::phWrite;
    w.Step = TPlanStep();
    w.Step.Kind = TPlanStep::skWrite;
    w.Step.Sets = w.Sets;
}

// Requires a successful reply for every value and then for the restart. On a failure, values
// accepted earlier are not taken back, so the module may hold part of the plan.
void TPlanApply::AfterWrite(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    TWork& w = FWork[AsKey];
    for (const auto& [word, value] : w.Sets) {
        const TPlanReply* reply = FindReply(AReplies, word);
        if (!Succeeded(reply)) {
            Fail(AsKey, QStringLiteral("writing %1=%2: %3").arg(word, value, WhyNot(reply)));
            return;
        }
    }
    const TPlanReply* restart = FindReply(AReplies, QStringLiteral("Z"));
    if (!Succeeded(restart)) {
        Fail(AsKey, QStringLiteral("restart: %1").arg(WhyNot(restart)));
        return;
    }
    w.Phase = TPhase::phReadBack;
    w.Step = TPlanStep();
    w.Step.Kind = TPlanStep::skRead;
    // Asks again for the written words alone; the others already matched in the first read.
    for (const auto& s : w.Sets)
        w.Step.Queries.append(s.first);
}

void TPlanApply::AfterReadBack(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    TWork& w = FWork[AsKey];
    QStringList wrong;
    for (const auto& [word, to] : w.Sets) {
        const TPlanReply* reply = FindReply(AReplies, word);
        if (!Succeeded(reply)) {
            Fail(AsKey, QStringLiteral("reading back %1: %2").arg(word, WhyNot(reply)));
            return;
        }
        const QString now = NormalParamValue(word, reply->sValue);
        // Differences are gathered so that one reason names them all, such as "after the restart
        // CH reads 17, not 21". A query that fails ends the check at once instead.
        if (now != to) wrong.append(QStringLiteral("%1 reads %2, not %3").arg(word, now, to));
    }
    if (!wrong.isEmpty()) {
        Fail(AsKey, QStringLiteral("after the restart ") + wrong.join(QStringLiteral(", ")));
        return;
    }
    w.Phase = TPhase::phDone;
    w.Step = TPlanStep();
    ResultOf(AsKey)->Outcome = TPlanOutcome::poChanged;
}

// Pending, failed, missing and to-change modules all make this false, so a dry run that finds
// differences gives false as well. Unplanned modules don't count.
bool TPlanApply::AllAsPlanned() const {
    for (const TPlanResult& r : FResults) {
        if (r.Outcome == TPlanOutcome::poUnplanned) continue;
        if (r.Outcome != TPlanOutcome::poUnchanged && r.Outcome != TPlanOutcome::poChanged) return false;
    }
    return true;
}

// False until SetFound has run, since idle modules count as unfinished; a plan without modules is
// done from the start.
bool TPlanApply::IsDone() const {
    for (const TWork& w : FWork)
        if (w.Phase != TPhase::phDone) return false;
    return true;
}

QString TPlanApply::SummaryText() const {
    QMap<TPlanOutcome, int> counts;
    int planned = 0;
    for (const TPlanResult& r : FResults) {
        ++counts[r.Outcome];
        if (r.Outcome != TPlanOutcome::poUnplanned) ++planned;
    }
    QStringList parts;
    for (TPlanOutcome o : {TPlanOutcome::poChanged, TPlanOutcome::poToChange, TPlanOutcome::poUnchanged,
                           TPlanOutcome::poFailed, TPlanOutcome::poMissing, TPlanOutcome::poPending}) {
        // Changed and to change exclude each other, so just the one that fits the kind of run is
        // shown. Pending appears only while some module is unfinished; the other counts are shown
        // even at 0.
        if (o == TPlanOutcome::poToChange && !FbDryRun) continue;
        if (o == TPlanOutcome::poChanged && FbDryRun) continue;
        if (o == TPlanOutcome::poPending && counts.value(o) == 0) continue;
        parts.append(QStringLiteral("%1 %2").arg(counts.value(o)).arg(PlanOutcomeName(o)));
    }
    return QStringLiteral("%1 planned: %2; %3 unplanned%4")
        .arg(planned)
        .arg(parts.join(QStringLiteral(", ")))
        .arg(counts.value(TPlanOutcome::poUnplanned))
        .arg(FbDryRun ? QStringLiteral(" (dry run: nothing written)") : QString());
}
