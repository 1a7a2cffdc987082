/*
 * Brings modules to the state a plan file describes, or prints what they hold now as such a plan.
 * Both entry points branch on whether a serial port is given: with one, a single module is reached
 * through a handshake; otherwise a network search supplies the modules. The transceiver of that
 * session then drives a runner (writing) or a reader (reading), each waited for in a local event
 * loop that a signal can cancel. Sessions are created before the runner or reader that uses their
 * transceiver and so outlive it. Results go to standard output, messages to standard error, and
 * the exit status is passed back up.
 */
#include "tools/cli/uCliApply.h"

#include "link/uPlan.h"
#include "link/uPlanApply.h"
#include "link/uPlanReader.h"
#include "link/uPlanRunner.h"
#include "platform/uJobScheduler.h"
#include "platform/uQuitSignals.h"
#include "tools/cli/uCliOutput.h"
#include "tools/cli/uCliSession.h"
#include "tools/cli/uCliUdpSession.h"

#include <QEventLoop>
#include <QFile>

#include <cstdio>

namespace {

// AiExit is written only when null is returned, so callers start it at ceOk and return it at once
// on null.
std::unique_ptr<TCliUdpSession> SearchSession(const TCliApplyOptions& AOptions, int& AiExit) {
    auto session = std::make_unique<TCliUdpSession>(AOptions.sSearchWord, AOptions.iSearchPort, 0,
                                                    std::make_shared<TCliLogSink>(stderr, AOptions.bLog));
    // The queue timing is set before the search, so it is in place before any order is queued for
    // a module found.
    session->Trx()->SetQueueParams(static_cast<std::uint32_t>(AOptions.iTickMs), TTrx::DefaultReSendNum);
    QString error;
    if (!session->Search(AOptions.iWaitMs, error)) {
        Err(error);
        AiExit = ceUsage;
        return nullptr;
    }
    return session;
}

// The JSON text is put together by hand from the inside out: the changes of a module, the modules,
// then the summary. Each list is its own byte array, and the test for an empty one decides whether
// a comma goes first, so an empty list comes out as [].
QByteArray ResultsJson(const TPlanApply& AApply, bool AbDryRun) {
    QByteArray modules;
    QMap<TPlanOutcome, int> counts;
    for (const TPlanResult& r : AApply.Results()) {
        // operator[] creates a missing count as 0 before it is raised, so the first module with an
        // outcome gives 1.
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
    // The outcomes are listed here rather than taken from counts, so the summary has the same keys
    // in the same order on every run; value() gives 0 for an outcome no module had. A space in a
    // name becomes an underscore to make a plain key.
    QByteArray summary;
    for (TPlanOutcome o : {TPlanOutcome::poChanged, TPlanOutcome::poToChange, TPlanOutcome::poUnchanged,
                           TPlanOutcome::poFailed, TPlanOutcome::poMissing, TPlanOutcome::poUnplanned,
                           TPlanOutcome::poCancelled})
        summary += (summary.isEmpty() ? "" : ", ") + JsonString(PlanOutcomeName(o).replace(' ', '_')) + ": " +
                   QByteArray::number(counts.value(o));
    return "{\"dry_run\": " + QByteArray(AbDryRun ? "true" : "false") + ", \"modules\": [" + modules +
           "], \"summary\": {" + summary + "}, \"summary_line\": " + JsonString(AApply.SummaryText()) +
           ", \"as_planned\": " + (AApply.AllAsPlanned() ? "true" : "false") + "}\n";
}

// False means the reason is on stderr already and the caller must not use APlan. Nothing is sent
// from here, which is what the refusal message promises.
bool ReadPlan(const QString& AsFileName, int AiModel, TPlan& APlan) {
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("cannot read the plan %1: %2").arg(AsFileName, file.errorString()));
        return false;
    }
    QStringList errors;
    // The file name alone picks the parser: PLAN.CSV is read as CSV, plan.txt by ParsePlan.
    const bool csv = AsFileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const QByteArray text = file.readAll();
    // CheckPlan runs only after a successful parse, and its list then replaces errors. The loop
    // below therefore prints either the parser's complaints or the check's, never a mix.
    if (!(csv ? ParsePlanCsv(text, APlan, errors) : ParsePlan(text, APlan, errors)) ||
        !(errors = CheckPlan(APlan, AiModel)).isEmpty()) {
        Err(QStringLiteral("the plan %1 is refused, nothing was sent:").arg(AsFileName));
        for (const QString& e : errors)
            std::fprintf(stderr, "  %s\n", e.toLocal8Bit().constData());
        return false;
    }
    return true;
}

// A module on a serial port leaves configuration mode at a restart (and may be in transparent mode at the
// start): the handshake, tried again while it is still starting up.
bool EnterSerial(TCliSession& ASession, const TCliApplyOptions& AOptions) {
    // Each attempt gets the whole deadline: with the default 3000 ms, three attempts that all run
    // out take about 9 seconds. The cast comes first so that the product is formed in 64 bits.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (ASession.EnterConfigMode(std::int64_t(AOptions.iHandshakeMs) * TJobScheduler::UnitsPerMs))
            return true;
    return false;
}

// As in SearchSession, AiExit is written only on failure. Without bLog the session gets no sink at
// all, so here warnings are not printed either, while the network session always has a sink that
// lets them through.
std::unique_ptr<TCliSession> SerialSession(const TCliApplyOptions& AOptions, int& AiExit) {
    std::shared_ptr<ILogSink> log;
    if (AOptions.bLog) log = std::make_shared<TCliLogSink>(stderr, true);
    auto session = std::make_unique<TCliSession>(AOptions.Line, log);
    session->Trx()->SetQueueParams(static_cast<std::uint32_t>(AOptions.iTickMs), TTrx::DefaultReSendNum);
    QString error;
    if (!session->Open(error)) {
        Err(QStringLiteral("cannot open %1: %2").arg(AOptions.sSerialPort, error));
        AiExit = ceUsage;
        return nullptr;
    }
    return session;
}

void PrintResults(const TPlanApply& AApply, const TCliApplyOptions& AOptions) {
    if (AOptions.bJson) {
        Out(ResultsJson(AApply, AOptions.bDryRun));
        return;
    }
    // The negative widths align left: a key of 4 characters is followed by 8 spaces to fill 12,
    // and 15 holds the longest dotted IPv4 address. Longer values are not cut, they only push the
    // text to the right.
    for (const TPlanResult& r : AApply.Results())
        Out(QStringLiteral("%1 %2 %3\n")
                .arg(r.sKey, -12)
                .arg(r.sAddress.isEmpty() ? QStringLiteral("-") : r.sAddress, -15)
                .arg(r.Text())
                .toUtf8());
    Out(AApply.SummaryText().toUtf8() + "\n");
}

// Runs the runner until every module has ended; Ctrl+C (or a termination signal) cancels it, so the lines
// still say what was written.
void RunToEnd(TPlanRunner& ARunner, const QList<TPlanRunner::TTarget>& ATargets) {
    QEventLoop loop;
    ARunner.RegisterOnFinished([&loop] { loop.quit(); });
    // This must be a named local: a temporary would be destroyed at the end of the statement,
    // before Start is reached.
    const TCancelOnSignals cancel([&ARunner] { ARunner.Cancel(); });
    ARunner.Start(ATargets);
    // A run may already be over when Start returns, for instance with nothing to work. The quit()
    // called then has no effect on a loop that is not running yet, so without this test exec()
    // would wait for an event that has already passed.
    if (ARunner.IsRunning()) loop.exec();
}

// The plan's entry for the serial port alone: the other entries are modules elsewhere.
int ApplySerial(TPlan APlan, const TCliApplyOptions& AOptions) {
    const TPlanModule* entry = APlan.FindModule(AOptions.sSerialPort);
    if (!entry) {
        Err(QStringLiteral("the plan has no module for %1").arg(AOptions.sSerialPort));
        return ceUsage;
    }
    // The plan is a copy, so narrowing it leaves the caller's whole. The initializer list copies
    // *entry before the old list is let go; entry must not be used after this line, which is why
    // the key below is read from Modules.front().
    APlan.Modules = {*entry};
    int exit = ceOk;
    const std::unique_ptr<TCliSession> session = SerialSession(AOptions, exit);
    if (!session) return exit;
    TPlanRunner runner(session->Trx(), APlan, AOptions.iModel, AOptions.bDryRun);
    const QString key = APlan.Modules.front().sKey;
    if (!EnterSerial(*session, AOptions)) {
        Err(QStringLiteral("the module on %1 did not enter configuration mode").arg(AOptions.sSerialPort));
        // No target is handed over, yet the runner still goes through the plan, so the lines or
        // the JSON object have the same form as after a normal run.
        RunToEnd(runner, {});
        PrintResults(runner.Engine(), AOptions);
        return ceOrderFailed;
    }
    // After the restart the module takes new serial settings, if it was given any, and has left
    // configuration mode.
    TrOpenCom line = AOptions.Line;
    // The lambda refers to the session, the options and line, all of which outlive RunToEnd below.
    // Each path calls AReady exactly once, as the runner waits for that answer; when the port
    // cannot be reopened the handshake is not tried.
    runner.SetPrepareAfterRestart([&](TDevice*, const TSetList& AWritten, const TPlanRunner::TReady& AReady) {
        const TLineReopen reopen = ReopenAtWrittenLine(*session->Trx(), AWritten, line);
        if (!reopen.sFailure.isEmpty())
            AReady(false, reopen.sFailure);
        else if (EnterSerial(*session, AOptions))
            AReady(true, QString());
        else
            AReady(false, QStringLiteral("configuration mode not entered"));
    });
    // The key is the one of the plan's entry, so the runner can match the device to it. The third
    // value is the model, which RunApply takes from the search answer; a serial port has none, so
    // it is 0.
    RunToEnd(runner, {{{key, AOptions.sSerialPort, 0}, session->Trx()->GetCurrentDev()}});
    PrintResults(runner.Engine(), AOptions);
    return runner.Engine().AllAsPlanned() ? ceOk : ceOrderFailed;
}

// Reads the modules' plannable parameters and prints them as a plan; a parameter that could not be read is
// named on stderr and left out. Exit status 1 then.
int PrintPlanAsRead(TTrx* ATrx, const QList<TPlanReader::TModule>& AModules) {
    TPlanReader reader(ATrx);
    QEventLoop loop;
    reader.RegisterOnFinished([&loop] { loop.quit(); });
    const TCancelOnSignals cancel([&reader] { reader.Cancel(); });
    reader.Start(AModules);
    // The same guard as in RunToEnd: a reader that is already finished, such as one started with
    // no modules, must not be waited for.
    if (reader.IsRunning()) loop.exec();
    for (const QString& problem : reader.Problems())
        Err(problem + QStringLiteral(", left out"));
    // The plan is printed even when there were problems; those went to stderr, so standard output
    // holds nothing but the plan.
    Out(PlanToJson(reader.Plan()));
    return reader.Problems().isEmpty() ? ceOk : ceOrderFailed;
}

// The module is keyed by the port's name, the same name ApplySerial looks up, so the printed plan
// can be applied through that port. A failed handshake gives ceUsage here, but ceOrderFailed in
// ApplySerial, which has results to print by then.
int PlanFromSerial(const TCliApplyOptions& AOptions) {
    int exit = ceOk;
    const std::unique_ptr<TCliSession> session = SerialSession(AOptions, exit);
    if (!session) return exit;
    if (!EnterSerial(*session, AOptions)) {
        Err(QStringLiteral("the module on %1 did not enter configuration mode").arg(AOptions.sSerialPort));
        return ceUsage;
    }
    return PrintPlanAsRead(session->Trx(),
                           {{AOptions.sSerialPort, AOptions.iModel, session->Trx()->GetCurrentDev()}});
}

} // namespace

// The plan is read and checked before a port is opened or a search is sent, so a refused plan
// reaches no module.
int RunApply(const TCliApplyOptions& AOptions) {
    TPlan plan;
    if (!ReadPlan(AOptions.sPlanFile, AOptions.iModel, plan)) return ceUsage;
    if (!AOptions.sSerialPort.isEmpty()) return ApplySerial(plan, AOptions);
    int exit = ceOk;
    const std::unique_ptr<TCliUdpSession> session = SearchSession(AOptions, exit);
    if (!session) return exit;

    TPlanRunner runner(session->Trx(), plan, AOptions.iModel, AOptions.bDryRun);
    runner.SetParallel(AOptions.iParallel);
    QList<TPlanRunner::TTarget> targets;
    // Every module found becomes a target, in the plan or not, keyed by its MAC; matching them
    // with the entries is left to the runner.
    for (TDevice* dev : session->Found())
        targets.append({{dev->DsMac, dev->DsIp, ModelOfName(dev->DsName)}, dev});
    RunToEnd(runner, targets);
    PrintResults(runner.Engine(), AOptions);
    return runner.Engine().AllAsPlanned() ? ceOk : ceOrderFailed;
}

int RunPlanFromRead(const TCliApplyOptions& AOptions) {
    if (!AOptions.sSerialPort.isEmpty()) return PlanFromSerial(AOptions);
    int exit = ceOk;
    const std::unique_ptr<TCliUdpSession> session = SearchSession(AOptions, exit);
    if (!session) return exit;
    QList<TDevice*> devs;
    for (TDevice* dev : session->Found()) {
        // Only a module without an override and with an unknown name is dropped. The others are
        // still read: with three found and one unknown, two are printed and the status is 1.
        if (AOptions.iModel == 0 && ModelOfName(dev->DsName) == 0) {
            Err(QStringLiteral("%1: model %2 unknown, left out (give --model)").arg(dev->DsMac, dev->DsName));
            exit = ceOrderFailed;
            continue;
        }
        devs.append(dev);
    }
    // Found() is tested, not devs: when modules did answer but all were left out, each has its own
    // message already.
    if (session->Found().isEmpty()) {
        Err("no module answered the search");
        exit = ceOrderFailed;
    }
    QList<TPlanReader::TModule> modules;
    for (TDevice* dev : devs)
        modules.append({dev->DsMac, AOptions.iModel > 0 ? AOptions.iModel : ModelOfName(dev->DsName), dev});
    const int read = PrintPlanAsRead(session->Trx(), modules);
    // A failure while reading wins; otherwise the status noted above for a module left out, or for
    // an empty search, is kept.
    return read == ceOk ? exit : read;
}
