#include "tools/cli/uCliApply.h"

#include "link/uPlan.h"
#include "link/uPlanApply.h"
#include "tools/cli/uCliUdpSession.h"

#include <QFile>

#include <cstdio>

namespace {

void Err(const QString& AsLine) {
    std::fprintf(stderr, "orvex-cli: %s\n", AsLine.toLocal8Bit().constData());
}
void Out(const QByteArray& AText) {
    std::fwrite(AText.constData(), 1, static_cast<size_t>(AText.size()), stdout);
    std::fflush(stdout);
}

QList<TPlanReply> Replies(TDevice* ADev, const QList<TOrderClass>& AClasses) {
    QList<TPlanReply> out;
    for (TOrderClass c : AClasses)
        for (const TCliOrderResult& r : OrderResults(ADev, c))
            out.append({r.sCmdWord, r.Status, r.sValue, r.sError});
    return out;
}

// Queues the step on the device: a read replaces its query list by the step's words.
void QueueStep(TDevice* ADev, const TPlanStep& AStep) {
    if (AStep.Kind == TPlanStep::skRead) {
        ADev->Orders().DeleteClass(TOrderClass::ocQuery);
        for (const QString& word : AStep.Queries)
            ADev->Orders().AddQuery(word);
        QueueAllQueries(ADev);
    } else if (AStep.Kind == TPlanStep::skWrite) {
        ADev->Orders().DeleteClass(TOrderClass::ocManager);
        QueueSetOrdersAndRestart(ADev, AStep.Sets);
    }
}

std::unique_ptr<TCliUdpSession> SearchSession(const TCliApplyOptions& AOptions, int& AiExit) {
    auto session = std::make_unique<TCliUdpSession>(AOptions.sSearchWord, AOptions.iSearchPort, 0,
                                                    std::make_shared<TCliLogSink>(stderr, AOptions.bLog));
    session->Trx()->SetQueueParams(static_cast<std::uint32_t>(AOptions.iTickMs), TTrx::DefaultReSendNum);
    QString error;
    if (!session->Search(AOptions.iWaitMs, error)) {
        Err(error);
        AiExit = ceUsage;
        return nullptr;
    }
    return session;
}

QByteArray ResultsJson(const TPlanApply& AApply, bool AbDryRun) {
    QByteArray modules;
    QMap<TPlanOutcome, int> counts;
    for (const TPlanResult& r : AApply.Results()) {
        ++counts[r.Outcome];
        QByteArray changes;
        for (const TPlanChange& c : r.Changes)
            changes += (changes.isEmpty() ? "" : ", ") + QByteArray("{\"param\": ") + JsonString(c.sWord) +
                       ", \"from\": " + JsonString(c.sFrom) + ", \"to\": " + JsonString(c.sTo) + "}";
        modules += (modules.isEmpty() ? "" : ", ") + QByteArray("{\"module\": ") + JsonString(r.sKey) +
                   ", \"address\": " + JsonString(r.sAddress) +
                   ", \"model\": " + QByteArray::number(r.iModel) +
                   ", \"result\": " + JsonString(PlanOutcomeName(r.Outcome)) + ", \"changes\": [" + changes +
                   "]" + (r.sReason.isEmpty() ? QByteArray() : ", \"reason\": " + JsonString(r.sReason)) +
                   ", \"line\": " + JsonString(r.Text()) + "}";
    }
    QByteArray summary;
    for (TPlanOutcome o : {TPlanOutcome::poChanged, TPlanOutcome::poToChange, TPlanOutcome::poUnchanged,
                           TPlanOutcome::poFailed, TPlanOutcome::poMissing, TPlanOutcome::poUnplanned})
        summary += (summary.isEmpty() ? "" : ", ") + JsonString(PlanOutcomeName(o).replace(' ', '_')) + ": " +
                   QByteArray::number(counts.value(o));
    return "{\"dry_run\": " + QByteArray(AbDryRun ? "true" : "false") + ", \"modules\": [" + modules +
           "], \"summary\": {" + summary + "}, \"summary_line\": " + JsonString(AApply.SummaryText()) +
           ", \"as_planned\": " + (AApply.AllAsPlanned() ? "true" : "false") + "}\n";
}

bool ReadPlan(const QString& AsFileName, int AiModel, TPlan& APlan) {
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("cannot read the plan %1: %2").arg(AsFileName, file.errorString()));
        return false;
    }
    QStringList errors;
    if (!ParsePlan(file.readAll(), APlan, errors) || !(errors = CheckPlan(APlan, AiModel)).isEmpty()) {
        Err(QStringLiteral("the plan %1 is refused, nothing was sent:").arg(AsFileName));
        for (const QString& e : errors)
            std::fprintf(stderr, "  %s\n", e.toLocal8Bit().constData());
        return false;
    }
    return true;
}

} // namespace

int RunApply(const TCliApplyOptions& AOptions) {
    TPlan plan;
    if (!ReadPlan(AOptions.sPlanFile, AOptions.iModel, plan)) return ceUsage;
    int exit = ceOk;
    const std::unique_ptr<TCliUdpSession> session = SearchSession(AOptions, exit);
    if (!session) return exit;

    TPlanApply apply(plan, AOptions.iModel, AOptions.bDryRun);
    QList<QPair<QString, QString>> found;
    QMap<QString, TDevice*> devices;
    for (TDevice* dev : session->Found()) {
        found.append(qMakePair(dev->DsMac, dev->DsIp));
        devices.insert(PlanModuleKey(dev->DsMac), dev);
    }
    apply.SetFound(found);
    // Each round runs every module's current step; a module's next step depends on its own replies only.
    while (!apply.IsDone()) {
        QList<TDevice*> pending;
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            if (apply.Step(it.key()).Kind != TPlanStep::skNone) pending.append(it.value());
        if (pending.isEmpty()) break;
        for (qsizetype at = 0; at < pending.size(); at += AOptions.iParallel) {
            const QList<TDevice*> batch = pending.mid(at, AOptions.iParallel);
            QList<TPlanStep::TKind> kinds;
            for (TDevice* dev : batch) {
                const TPlanStep step = apply.Step(dev->DsMac);
                kinds.append(step.Kind);
                QueueStep(dev, step);
            }
            RunQueues(session->Trx(), batch);
            for (qsizetype i = 0; i < batch.size(); ++i)
                apply.OnReplies(
                    batch[i]->DsMac,
                    Replies(batch[i], kinds[i] == TPlanStep::skRead
                                          ? QList<TOrderClass>{TOrderClass::ocQuery}
                                          : QList<TOrderClass>{TOrderClass::ocSave, TOrderClass::ocManager}));
        }
    }

    if (AOptions.bJson) {
        Out(ResultsJson(apply, AOptions.bDryRun));
    } else {
        for (const TPlanResult& r : apply.Results())
            Out(QStringLiteral("%1 %2 %3\n")
                    .arg(r.sKey, -12)
                    .arg(r.sAddress.isEmpty() ? QStringLiteral("-") : r.sAddress, -15)
                    .arg(r.Text())
                    .toUtf8());
        Out(apply.SummaryText().toUtf8() + "\n");
    }
    return apply.AllAsPlanned() ? ceOk : ceOrderFailed;
}

int RunPlanFromRead(const TCliApplyOptions& AOptions) {
    int exit = ceOk;
    const std::unique_ptr<TCliUdpSession> session = SearchSession(AOptions, exit);
    if (!session) return exit;
    QList<TDevice*> devs;
    for (TDevice* dev : session->Found()) {
        const int model = AOptions.iModel > 0 ? AOptions.iModel : ModelOfName(dev->DsName);
        if (model == 0) {
            Err(QStringLiteral("%1: model %2 unknown, left out (give --model)").arg(dev->DsMac, dev->DsName));
            exit = ceOrderFailed;
            continue;
        }
        dev->Orders().DeleteClass(TOrderClass::ocQuery);
        for (const QString& word : PlanWords(model))
            dev->Orders().AddQuery(word);
        devs.append(dev);
    }
    if (session->Found().isEmpty()) {
        Err("no module answered the search");
        exit = ceOrderFailed;
    }
    TPlan plan;
    for (qsizetype at = 0; at < devs.size(); at += AOptions.iParallel) {
        const QList<TDevice*> batch = devs.mid(at, AOptions.iParallel);
        for (TDevice* dev : batch)
            QueueAllQueries(dev);
        RunQueues(session->Trx(), batch);
        for (TDevice* dev : batch) {
            TPlanModule m;
            m.sKey = PlanModuleKey(dev->DsMac);
            m.iModel = AOptions.iModel > 0 ? AOptions.iModel : ModelOfName(dev->DsName);
            for (const TCliOrderResult& r : OrderResults(dev, TOrderClass::ocQuery)) {
                if (r.Status == TOrderStatus::osSuccess) {
                    m.Params.append(qMakePair(r.sCmdWord, NormalParamValue(r.sCmdWord, r.sValue)));
                } else {
                    Err(QStringLiteral("%1: %2 not read (%3), left out")
                            .arg(dev->DsMac, r.sCmdWord, OrderStatusName(r.Status)));
                    exit = ceOrderFailed;
                }
            }
            plan.Modules.append(m);
        }
    }
    Out(PlanToJson(plan));
    return exit;
}
