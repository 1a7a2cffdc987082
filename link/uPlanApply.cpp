/*
 * Takes each planned module through a read, a write with restart and a read-back, as a state
 * machine fed by the driver. The constructor sets up a result and a work entry per planned module,
 * and SetFound gives the found ones their first step. From then on OnReplies judges the answers to
 * the current step and either sets the next step or ends the module. FWork holds the running state
 * and FResults the report, both reached by module key. A module in ppDone has an empty step, and
 * further replies do not change its outcome.
 */
#include "link/uPlanApply.h"

#include "platform/uDiagnostics.h"

#include <algorithm>

namespace {

// The first reply with the word counts. The pointer leads into the caller's list and is null when
// the word has no reply, which Succeeded and WhyNot both accept.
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
    // The module's error text is added when there is one: "ERR-3" gives "refused (ERR-3)".
    case TOrderStatus::osFailure:
    case TOrderStatus::osERR2:
        return AReply->sError.isEmpty() ? QStringLiteral("refused")
                                        : QStringLiteral("refused (%1)").arg(AReply->sError);
    default:
        return QStringLiteral("not sent");
    }
}

bool Succeeded(const TPlanReply* AReply) {
    return AReply && AReply->Status == TOrderStatus::osSuccess;
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out an outcome
// added without a name. Text and SummaryText both take their words from here.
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
    case TPlanOutcome::poCancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

QString TPlanResult::Text() const {
    QString text = PlanOutcomeName(Outcome);
    if (Outcome == TPlanOutcome::poFailed || (Outcome == TPlanOutcome::poCancelled && !sReason.isEmpty()))
        return text + QStringLiteral(": ") + sReason;
    if (Outcome == TPlanOutcome::poChanged || Outcome == TPlanOutcome::poToChange) {
        QStringList items;
        // One arg call fills in all three texts, so a "%1" inside a value is not taken for a
        // placeholder.
        for (const TPlanChange& c : Changes)
            items.append(QStringLiteral("%1 %2->%3").arg(c.sWord, c.sFrom, c.sTo));
        text += QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return text;
}

// The targets are worked out once, from the object's own copy of the plan. Keys are stored as the
// plan has them while later lookups go through PlanModuleKey, so they must already be in that
// form. They must also be unique: a second entry with the same key would replace the work entry of
// the first.
TPlanApply::TPlanApply(const TPlan& APlan, int AiModelOverride, bool AbDryRun)
    : FPlan(APlan), FiModelOverride(AiModelOverride), FbDryRun(AbDryRun) {
    for (const TPlanModule& m : FPlan.Modules) {
        TPlanResult r;
        r.sKey = m.sKey;
        r.iModel = PlanModelOf(m, FiModelOverride);
        FResultOf.insert(r.sKey, static_cast<int>(FResults.size()));
        FResults.append(r);
        TWork w;
        w.iModel = r.iModel;
        w.Targets = PlanTargets(FPlan, m, FiModelOverride);
        FWork.insert(m.sKey, w);
    }
}

// FResultOf keeps positions because results are only appended, so a position stays right while the
// list grows. The returned pointer does not: take it again after FResults has grown or been copied
// out through Results(). Null means that the key is neither planned nor found.
TPlanResult* TPlanApply::ResultOf(const QString& AsKey) {
    const auto it = FResultOf.constFind(AsKey);
    return it == FResultOf.cend() ? nullptr : &FResults[it.value()];
}

const TPlanResult* TPlanApply::ResultOf(const QString& AsKey) const {
    return const_cast<TPlanApply*>(this)->ResultOf(AsKey);
}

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
            r.Outcome = TPlanOutcome::poUnplanned;
            FResultOf.insert(key, static_cast<int>(FResults.size()));
            FResults.append(r);
            continue;
        }
        // Only the first report of a module starts it. A second one, or one for a module already
        // abandoned or cancelled, must not set it back to the read.
        if (work->Phase != TPlanPhase::ppIdle) continue;
        ResultOf(key)->sAddress = found.sAddress;
        // A model of 0 means not known and passes. Found as 3 but planned as 1, the module fails
        // before any order is queued, with its address already in the result.
        if (found.iModel > 0 && found.iModel != work->iModel) {
            Fail(key, QStringLiteral("the module is model %1, planned as model %2")
                          .arg(found.iModel)
                          .arg(work->iModel));
            continue;
        }
        work->Phase = TPlanPhase::ppRead;
        work->Step.Kind = TPlanStep::skRead;
        // All query words of the model are read, not just the planned ones; AfterRead then looks
        // only at the planned words.
        work->Step.Queries = ModelQueryWords(work->iModel);
    }
    // Must follow the loop above: what is still idle now was in no report. Ending it here lets
    // IsDone become true without an answer from it.
    for (auto it = FWork.begin(); it != FWork.end(); ++it)
        if (it->Phase == TPlanPhase::ppIdle) {
            it->Phase = TPlanPhase::ppDone;
            it->Step = TPlanStep();
            ResultOf(it.key())->Outcome = TPlanOutcome::poMissing;
        }
}

// An unknown key gets a default work entry, so its step is skNone; value() adds nothing to the
// map.
TPlanStep TPlanApply::Step(const QString& AsKey) const {
    return FWork.value(PlanModuleKey(AsKey)).Step;
}

// Replies carry a command word but no mark of their step. Hand over only those of the step just
// carried out: answers from the first read, given during the write, would pass as confirmed sets.
// An idle or ended module ignores replies, so a late answer cannot change a reported outcome.
void TPlanApply::OnReplies(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    const QString key = PlanModuleKey(AsKey);
    const auto work = FWork.constFind(key);
    if (work == FWork.cend()) return;
    switch (work->Phase) {
    case TPlanPhase::ppRead:
        AfterRead(key, AReplies);
        break;
    case TPlanPhase::ppWrite:
        AfterWrite(key, AReplies);
        break;
    case TPlanPhase::ppReadBack:
        AfterReadBack(key, AReplies);
        break;
    default:
        break;
    }
}

// Needs the normalised key of a planned module, since the result is used without a null check. It
// overwrites the outcome whatever the phase, so callers that may meet an ended module check for
// that first.
void TPlanApply::Fail(const QString& AsKey, const QString& AsReason) {
    TWork& w = FWork[AsKey];
    w.Phase = TPlanPhase::ppDone;
    w.Step = TPlanStep();
    TPlanResult* r = ResultOf(AsKey);
    r->Outcome = TPlanOutcome::poFailed;
    r->sReason = AsReason;
    qCDebug(lcLinkPlan) << AsKey << "failed:" << AsReason;
}

void TPlanApply::AfterRead(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    TWork& w = FWork[AsKey];
    TPlanResult* r = ResultOf(AsKey);
    r->Changes.clear();
    w.Sets.clear();
    // One planned word without a successful reply fails the module before anything is written.
    // Both sides are compared in normalised form, so a reading of "017" equals a target of "17"
    // and causes no write.
    for (const auto& [word, to] : w.Targets) {
        const TPlanReply* reply = FindReply(AReplies, word);
        if (!Succeeded(reply)) {
            Fail(AsKey, QStringLiteral("reading %1: %2").arg(word, WhyNot(reply)));
            return;
        }
        const QString from = NormalParamValue(word, reply->sValue);
        if (from == to) continue;
        r->Changes.append({word, from, to});
        w.Sets.append(qMakePair(word, to));
    }
    // A module without differences, or without any targets, ends here and is not restarted. In a
    // dry run the differences stay in Changes for the report, but no write step is set.
    if (w.Sets.isEmpty() || FbDryRun) {
        w.Phase = TPlanPhase::ppDone;
        w.Step = TPlanStep();
        r->Outcome = w.Sets.isEmpty() ? TPlanOutcome::poUnchanged : TPlanOutcome::poToChange;
        return;
    }
    w.Phase = TPlanPhase::ppWrite;
    w.Step = TPlanStep();
    w.Step.Kind = TPlanStep::skWrite;
    w.Step.Sets = w.Sets;
}

void TPlanApply::AfterWrite(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    TWork& w = FWork[AsKey];
    // The sets are checked before the restart, so a refused value is reported by its own word and
    // not as a failed restart.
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
    w.Phase = TPlanPhase::ppReadBack;
    w.Step = TPlanStep();
    w.Step.Kind = TPlanStep::skRead;
    // Only the written words are read back; the others already matched in the first read.
    for (const auto& s : w.Sets)
        w.Step.Queries.append(s.first);
}

void TPlanApply::AfterReadBack(const QString& AsKey, const QList<TPlanReply>& AReplies) {
    TWork& w = FWork[AsKey];
    // Differing values are collected so that the reason names them all, while a word without a
    // successful reply fails the module at once.
    QStringList wrong;
    for (const auto& [word, to] : w.Sets) {
        const TPlanReply* reply = FindReply(AReplies, word);
        if (!Succeeded(reply)) {
            Fail(AsKey, QStringLiteral("reading back %1: %2").arg(word, WhyNot(reply)));
            return;
        }
        const QString now = NormalParamValue(word, reply->sValue);
        if (now != to) wrong.append(QStringLiteral("%1 reads %2, not %3").arg(word, now, to));
    }
    if (!wrong.isEmpty()) {
        Fail(AsKey, QStringLiteral("after the restart ") + wrong.join(QStringLiteral(", ")));
        return;
    }
    w.Phase = TPlanPhase::ppDone;
    w.Step = TPlanStep();
    ResultOf(AsKey)->Outcome = TPlanOutcome::poChanged;
}

// An ended module keeps its result, so a device that leaves the list after its read-back still
// counts as changed.
void TPlanApply::Abandon(const QString& AsKey, const QString& AsReason) {
    const QString key = PlanModuleKey(AsKey);
    const auto work = FWork.constFind(key);
    if (work == FWork.cend() || work->Phase == TPlanPhase::ppDone) return;
    Fail(key, AsReason);
}

TPlanPhase TPlanApply::Phase(const QString& AsKey) const {
    const auto work = FWork.constFind(PlanModuleKey(AsKey));
    return work == FWork.cend() ? TPlanPhase::ppDone : work->Phase;
}

namespace {

// "CH 17->21" for each change of AChanges whose set is in AWords.
QString ChangesText(const QList<TPlanChange>& AChanges, const QStringList& AWords) {
    QStringList items;
    for (const TPlanChange& c : AChanges)
        if (AWords.contains(c.sWord)) items.append(QStringLiteral("%1 %2->%3").arg(c.sWord, c.sFrom, c.sTo));
    return items.join(QStringLiteral(", "));
}

} // namespace

// The reason depends on the phase: before the write nothing has been changed, and in the read-back
// both sets and restart were confirmed. Only the write phase needs APartial. An empty list there
// puts every set under "not written".
void TPlanApply::Cancel(const QString& AsKey, const QList<TPlanReply>& APartial) {
    const QString key = PlanModuleKey(AsKey);
    const auto work = FWork.find(key);
    if (work == FWork.end() || work->Phase == TPlanPhase::ppDone) return;
    TPlanResult* r = ResultOf(key);
    QString reason = QStringLiteral("nothing written");
    if (work->Phase == TPlanPhase::ppWrite) {
        // A set the module confirmed is written; one sent and not yet answered may or may not be.
        QStringList written, unconfirmed, notWritten;
        for (const auto& [word, value] : work->Sets) {
            const TPlanReply* reply = FindReply(APartial, word);
            if (Succeeded(reply))
                written.append(word);
            else if (reply && reply->Status == TOrderStatus::osWaitResult)
                unconfirmed.append(word);
            else
                notWritten.append(word);
        }
        // With CH confirmed and ADDR still waiting this gives "written CH 17->21; sent, not
        // confirmed ADDR 5->9; not restarted".
        QStringList parts;
        if (!written.isEmpty()) parts.append(QStringLiteral("written ") + ChangesText(r->Changes, written));
        if (!unconfirmed.isEmpty())
            parts.append(QStringLiteral("sent, not confirmed ") + ChangesText(r->Changes, unconfirmed));
        if (!notWritten.isEmpty())
            parts.append(QStringLiteral("not written ") + ChangesText(r->Changes, notWritten));
        const TPlanReply* restart = FindReply(APartial, QStringLiteral("Z"));
        parts.append(Succeeded(restart) ? QStringLiteral("restarted") : QStringLiteral("not restarted"));
        reason = parts.join(QStringLiteral("; "));
    } else if (work->Phase == TPlanPhase::ppReadBack) {
        QStringList words;
        for (const auto& s : work->Sets)
            words.append(s.first);
        reason = QStringLiteral("written %1; restarted; not read back").arg(ChangesText(r->Changes, words));
    }
    work->Phase = TPlanPhase::ppDone;
    work->Step = TPlanStep();
    r->Outcome = TPlanOutcome::poCancelled;
    r->sReason = reason;
    qCDebug(lcLinkPlan) << key << "cancelled:" << reason;
}

int TPlanApply::Count(TPlanOutcome AOutcome) const {
    return static_cast<int>(std::count_if(FResults.begin(), FResults.end(), [AOutcome](const TPlanResult& r) {
        return r.Outcome == AOutcome;
    }));
}

// Pending, missing, failed and cancelled modules make this false, and so does "to change", so a
// dry run that finds differences is not as planned. An empty plan gives true.
bool TPlanApply::AllAsPlanned() const {
    for (const TPlanResult& r : FResults) {
        if (r.Outcome == TPlanOutcome::poUnplanned) continue;
        if (r.Outcome != TPlanOutcome::poUnchanged && r.Outcome != TPlanOutcome::poChanged) return false;
    }
    return true;
}

// Unplanned modules have no work entry and do not hold this up. Before SetFound a plan with
// modules is not done, as they are idle.
bool TPlanApply::IsDone() const {
    for (const TWork& w : FWork)
        if (w.Phase != TPlanPhase::ppDone) return false;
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
    // Zero counts are shown except for pending and cancelled, the latter going in just before
    // missing: "4 planned: 1 changed, 0 unchanged, 1 failed, 1 cancelled, 1 missing; 0 unplanned".
    for (TPlanOutcome o : {TPlanOutcome::poChanged, TPlanOutcome::poToChange, TPlanOutcome::poUnchanged,
                           TPlanOutcome::poFailed, TPlanOutcome::poMissing, TPlanOutcome::poPending}) {
        if (o == TPlanOutcome::poToChange && !FbDryRun) continue;
        if (o == TPlanOutcome::poChanged && FbDryRun) continue;
        if (o == TPlanOutcome::poPending && counts.value(o) == 0) continue;
        if (o == TPlanOutcome::poMissing && counts.value(TPlanOutcome::poCancelled) > 0)
            parts.append(QStringLiteral("%1 %2")
                             .arg(counts.value(TPlanOutcome::poCancelled))
                             .arg(PlanOutcomeName(TPlanOutcome::poCancelled)));
        parts.append(QStringLiteral("%1 %2").arg(counts.value(o)).arg(PlanOutcomeName(o)));
    }
    return QStringLiteral("%1 planned: %2; %3 unplanned%4")
        .arg(planned)
        .arg(parts.join(QStringLiteral(", ")))
        .arg(counts.value(TPlanOutcome::poUnplanned))
        .arg(FbDryRun ? QStringLiteral(" (dry run: nothing written)") : QString());
}
