/*
 * Carries a plan file onto modules and exports module parameters into one, a single job at a time
 * under one busy flag. An apply goes from ApplyPlan through StartApply, which marks the rows, to
 * StartRunner; on a serial line the handshake comes in between. The runner then reports through
 * ShowModule and ApplyEnded, and EndTargets closes the rows and clears the flag. An export takes
 * the panel's values at once, or has a reader query the checked modules and writes the file in
 * ExportEnded. The window's hooks may be empty, so each one is tested before it is called.
 */
#include "workbench/uPlanActions.h"

#include "infra/uGlobals.h"
#include "infra/uProcessSettings.h"
#include "infra/uResStrings.h"
#include "link/uParamRules.h"
#include "link/uPlanReader.h"
#include "link/uPlanRunner.h"
#include "link/uUartTrx.h"
#include "platform/uDiagnostics.h"
#include "workbench/uParamPanel.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <utility>

namespace {

// The most offending entries a refusal's message box lists; the log has them all.
constexpr int ShownRefusals = 12;

QString Phrase(const char* AsKey) {
    return GetResText(QLatin1String(AsKey));
}

// The row's text for a module's state: its step while it is at work, its outcome once it has ended.
QString RowText(TPlanPhase APhase, TPlanOutcome AOutcome) {
    // Until the phase is ppDone the outcome is not looked at; only a finished module goes on to
    // the second switch.
    switch (APhase) {
    case TPlanPhase::ppIdle:
        return Phrase("resPlanWaiting");
    case TPlanPhase::ppRead:
        return Phrase("resPlanReading");
    case TPlanPhase::ppWrite:
        return Phrase("resPlanWriting");
    case TPlanPhase::ppReadBack:
        return Phrase("resPlanChecking");
    case TPlanPhase::ppDone:
        break;
    }
    // Failed and missing modules share one short text here; what tells them apart is the reason
    // that ShowModule puts beside it.
    switch (AOutcome) {
    case TPlanOutcome::poUnchanged:
        return Phrase("resPlanUnchanged");
    case TPlanOutcome::poChanged:
        return Phrase("resPlanChanged");
    case TPlanOutcome::poToChange:
        return Phrase("resPlanToChange");
    case TPlanOutcome::poCancelled:
        return Phrase("resPlanCancelled");
    case TPlanOutcome::poUnplanned:
        return Phrase("resPlanUnplanned");
    case TPlanOutcome::poFailed:
    case TPlanOutcome::poMissing:
        return Phrase("resFailure");
    case TPlanOutcome::poPending:
        break;
    }
    return Phrase("resPlanWaiting");
}

// The phase decides first: (ppWrite, poChanged) is still bmPending, (ppDone, poChanged) is bmDone.
// EndTargets relies on this, since it takes bmPending as the sign of a row that never reached its
// end. Failed, missing and cancelled modules all come out as bmFailed.
TBatchMark MarkOf(TPlanPhase APhase, TPlanOutcome AOutcome) {
    if (APhase != TPlanPhase::ppDone) return TBatchMark::bmPending;
    switch (AOutcome) {
    case TPlanOutcome::poUnchanged:
    case TPlanOutcome::poChanged:
        return TBatchMark::bmDone;
    case TPlanOutcome::poToChange:
    case TPlanOutcome::poUnplanned:
        return TBatchMark::bmNote;
    default:
        return TBatchMark::bmFailed;
    }
}

// Apply and export share this one remembered file, so a plan just exported is the one offered at
// the next apply. Without settings it is empty.
QString LastPlanFile() {
    return gIniOpt ? gIniOpt->ATPlanFile() : QString();
}

void RememberPlanFile(const QString& AsFile) {
    if (gIniOpt) gIniOpt->SetATPlanFile(AsFile);
}

} // namespace

// The handshake starts without a transceiver because the current one is fetched and passed at each
// Start. Its one callback serves every handshake; HandshakeDone passes the result on to whatever
// FEnterDone holds at that time.
TPlanActions::TPlanActions(QObject* AWindow, TProductFamily AFamily, TRichEditCtrl* ALog, IParamPanel* APanel,
                           THooks AHooks)
    : QObject(AWindow), FFamily(AFamily), FLog(ALog), FPanel(APanel), FHooks(std::move(AHooks)),
      FHandshake(new TCfgModeHandshake(nullptr, this)) {
    FHandshake->RegisterOnDone([this](bool AbSucceeded) { HandshakeDone(AbSucceeded); });
}

TPlanActions::~TPlanActions() {
    // The transceiver may go before this: nothing is told any more.
    FHooks = {};
    // Reset in the body, while every other member still exists: the callbacks registered with both
    // objects capture this and would otherwise find the object half destroyed.
    FRunner.reset();
    FReader.reset();
}

bool TPlanActions::IsBusy() const {
    return FbBusy;
}

// Narrower than IsBusy: false during an export and while the serial module is still being brought
// into configuration mode. A finished runner is kept until the next apply replaces it, so its mere
// existence says nothing.
bool TPlanActions::IsApplying() const {
    return FRunner && FRunner->IsRunning();
}

// Without the hook the operation counts as serial.
bool TPlanActions::IsNetwork() const {
    return FHooks.IsNetwork && FHooks.IsNetwork();
}

// Tells the window only of a real change, so ending a job twice is harmless. The flag is set
// before the hook runs, so a listener that asks IsBusy gets the new state.
void TPlanActions::SetBusy(bool AbBusy) {
    if (FbBusy == AbBusy) return;
    FbBusy = AbBusy;
    if (FHooks.BusyChanged) FHooks.BusyChanged();
}

// An empty result means different things to the callers: an apply then goes to all listed modules,
// an export to the panel's module.
QList<TDevice*> TPlanActions::CheckedDevices() const {
    QList<TDevice*> out;
    if (!FHooks.ListedDevices) return out;
    for (TDevice* dev : FHooks.ListedDevices())
        if (dev->DbChecked) out.append(dev);
    return out;
}

// Read, checked against the models' rules; a module without a model is the tool's model. Refused whole with
// every offending entry in the log.
bool TPlanActions::ReadCheckedPlan(const QString& AsFile, TPlan& APlan) {
    QStringList errors;
    if (ReadPlanFile(AsFile, APlan, errors)) {
        // Models are filled in before CheckPlan, which needs them to choose the rules. If the
        // tool's own selection is outside 1 to 4 or of the other family, the entry keeps model 0
        // and goes to CheckPlan that way.
        for (TPlanModule& m : APlan.Modules)
            if (m.iModel == 0 && FamilyOfModel(iSelect) == FFamily && iSelect >= 1 && iSelect <= 4)
                m.iModel = iSelect;
        errors = CheckPlan(APlan);
    }
    if (errors.isEmpty()) return true;
    const QString head = QStringLiteral("The plan %1 is refused, nothing was sent:").arg(AsFile);
    if (FLog) {
        FLog->AddWarn(head);
        for (const QString& e : errors)
            FLog->AddWarn(QStringLiteral("  ") + e);
    }
    // With 15 errors the box shows the first 12 and then "… and 3 more (see the log)"; with
    // exactly 12 there is no extra line.
    QStringList shown = errors.mid(0, ShownRefusals);
    if (errors.size() > ShownRefusals)
        shown.append(QStringLiteral("… and %1 more (see the log)").arg(errors.size() - ShownRefusals));
    if (FHooks.Message) FHooks.Message(head + QLatin1Char('\n') + shown.join(QLatin1Char('\n')));
    return false;
}

// Refusals that need no file come first, then the file, the targets and the question. Up to
// StartApply the only lasting change is the remembered file name, so a return on the way leaves
// the rows and the busy flag as they were.
void TPlanActions::ApplyPlan() {
    ISend* send = FHooks.GetSend ? FHooks.GetSend() : nullptr;
    if (IsBusy() || !send) {
        if (FLog && IsBusy()) FLog->AddHint(QStringLiteral("Please wait a moment !"));
        return;
    }
    // Only serial operation needs an open port here; network operation goes on without this test.
    if (!IsNetwork() && !send->GetIsActive()) {
        if (FHooks.Message) FHooks.Message(QStringLiteral("Open the serial port first."));
        return;
    }
    // The hook answers with the reason for refusing; an empty text lets the apply go on.
    if (const QString why = FHooks.ApplyRefusal ? FHooks.ApplyRefusal() : QString(); !why.isEmpty()) {
        if (FHooks.Message) FHooks.Message(why);
        return;
    }
    const QString file = FHooks.AskPlanFile ? FHooks.AskPlanFile(LastPlanFile()) : QString();
    if (file.isEmpty()) return;
    // Remembered before the plan is checked, so a refused file is offered again once its entries
    // have been corrected.
    RememberPlanFile(file);
    TPlan plan;
    if (!ReadCheckedPlan(file, plan)) return;

    // The modules it goes to: the checked ones (all listed while none is checked), or the one on the port.
    QList<TDevice*> targets;
    QString key;
    if (IsNetwork()) {
        targets = CheckedDevices();
        if (targets.isEmpty() && FHooks.ListedDevices) targets = FHooks.ListedDevices();
        if (targets.isEmpty()) {
            if (FHooks.Message) FHooks.Message(QStringLiteral("No module is listed: search first."));
            return;
        }
        // A listed module that is not among them is not this apply's concern: it is not reported missing.
        QSet<QString> chosen, listed;
        // Both sets hold PlanModuleKey forms, not raw MAC texts, because they are compared with
        // the sKey of the plan's entries.
        for (TDevice* dev : targets)
            chosen.insert(PlanModuleKey(dev->DsMac));
        if (FHooks.ListedDevices)
            for (TDevice* dev : FHooks.ListedDevices())
                listed.insert(PlanModuleKey(dev->DsMac));
        // Example: the plan names A, B and C, the list shows A and B, and only A is checked. B is
        // removed as listed but not chosen; C stays, because it is not listed, and can still be
        // reported as missing.
        plan.Modules.removeIf(
            [&](const TPlanModule& m) { return listed.contains(m.sKey) && !chosen.contains(m.sKey); });
    } else {
        key = FHooks.SerialPort ? FHooks.SerialPort() : QString();
        const TPlanModule* entry = plan.FindModule(key);
        if (!entry) {
            if (FHooks.Message)
                FHooks.Message(QStringLiteral("The plan %1 has no module for the port %2.").arg(file, key));
            return;
        }
        // The plan shrinks to the one entry, so modules planned for other ports play no part in
        // the run. The braces copy the entry before the list is replaced; the pointer must not be
        // used after this line.
        plan.Modules = {*entry};
        targets = {send->GetCurrentDev()};
    }
    // Counts the targets that have an entry, so the question can show both numbers, for instance 5
    // modules of which 3 are in the plan.
    int planned = 0;
    for (TDevice* dev : targets)
        if (plan.FindModule(IsNetwork() ? dev->DsMac : key)) ++planned;
    // Without the hook the plan is applied unasked. acCompare takes the same path as an apply, but
    // as a dry run.
    const TApplyChoice choice =
        FHooks.AskApply
            ? FHooks.AskApply(
                  Phrase("resPlanAskApply").arg(QFileInfo(file).fileName()).arg(targets.size()).arg(planned))
            : TApplyChoice::acApply;
    if (choice == TApplyChoice::acCancel) return;
    FsPlanFile = file;
    StartApply(plan, targets, choice == TApplyChoice::acCompare);
}

void TPlanActions::StartApply(const TPlan& APlan, const QList<TDevice*>& ATargets, bool AbDryRun) {
    // The plan and the targets are kept in members because on a serial line the runner starts only
    // after the handshake, when the caller's local plan is gone. The devices are held weakly,
    // since the list may be cleared during the run.
    FPending = APlan;
    FTargets.clear();
    for (TDevice* dev : ATargets) {
        FTargets.append(dev->weak_from_this());
        // Every target is marked, with or without an entry in the plan; EndTargets later finds the
        // rows left without an outcome by this mark.
        dev->BatchMark = TBatchMark::bmPending;
        dev->DsBatchText = Phrase("resPlanWaiting");
        dev->DsBatchReason.clear();
        if (FHooks.RowChanged) FHooks.RowChanged(dev);
    }
    SetBusy(true);
    if (FLog)
        FLog->AddHint(
            QStringLiteral("%1 the plan %2 on %3 modules…")
                .arg(AbDryRun ? QStringLiteral("Comparing") : QStringLiteral("Applying"), FsPlanFile)
                .arg(ATargets.size()));
    if (IsNetwork()) {
        StartRunner(AbDryRun);
        return;
    }
    // A module on the serial line answers only in configuration mode (entering it also works when it is in
    // it already).
    FbEntering = true;
    // The answer can come after this object is gone or after Cancel has cleared FbEntering. Either
    // way the callback must do nothing, or a cancelled plan would start after all.
    const QPointer<TPlanActions> self(this);
    // One attempt is enough here, unlike after a restart, where the module may still be starting
    // up.
    EnterSerial(1, [self, AbDryRun](bool AbIn) {
        if (!self || !self->FbEntering) return;
        self->FbEntering = false;
        if (!AbIn) {
            if (self->FLog)
                self->FLog->AddWarn(QStringLiteral("The plan was not applied: the module did not "
                                                   "enter configuration mode."));
            self->EndTargets("resFailure", QStringLiteral("failed: configuration mode not entered"));
            return;
        }
        self->StartRunner(AbDryRun);
    });
}

void TPlanActions::StartRunner(bool AbDryRun) {
    // The runner works on a TTrx, while the hook hands out only the ISend interface, hence the
    // cast.
    auto* trx = dynamic_cast<TTrx*>(FHooks.GetSend ? FHooks.GetSend() : nullptr);
    if (!trx) {
        SetBusy(false);
        return;
    }
    // Replaces the runner of the previous apply. The callbacks and the restart step below must be
    // registered before Start, so that no report is lost.
    FRunner = std::make_unique<TPlanRunner>(trx, FPending, 0, AbDryRun);
    FRunner->RegisterOnModule(
        [this](const TPlanResult& AResult, TDevice* ADev) { ShowModule(AResult, ADev); });
    FRunner->RegisterOnFinished([this] { ApplyEnded(); });
    QList<TPlanRunner::TTarget> targets;
    const bool network = IsNetwork();
    const QString port = FHooks.SerialPort ? FHooks.SerialPort() : QString();
    // Devices that vanished since StartApply are left out. A network module is identified by its
    // MAC, with the model taken from its name. On a serial line the port name serves as both key
    // and address, matching the entry ApplyPlan picked by the same name, and the model is given as
    // 0.
    for (const std::weak_ptr<TDevice>& d : FTargets)
        if (const std::shared_ptr<TDevice> dev = d.lock())
            targets.append({network ? TPlanFound{dev->DsMac, dev->DsIp, ModelOfName(dev->DsName)}
                                    : TPlanFound{port, port, 0},
                            dev.get()});
    // Only a serial module needs this step: its restart can change the line settings and ends
    // configuration mode, so the runner must wait for both before it goes on.
    if (!network)
        FRunner->SetPrepareAfterRestart(
            [this](TDevice*, const TSetList& AWritten, const TPlanRunner::TReady& AReady) {
                PrepareAfterRestart(AWritten, AReady);
            });
    qCDebug(lcWorkbench) << "plan" << FsPlanFile << "on" << targets.size() << "modules";
    FRunner->Start(targets);
}

void TPlanActions::ShowModule(const TPlanResult& AResult, TDevice* ADev) {
    // A result without a device, such as a planned module that was not found, has no row to
    // update; it appears only in the log at the end.
    if (!ADev || !FRunner) return;
    const TPlanPhase phase = FRunner->Engine().Phase(AResult.sKey);
    ADev->BatchMark = MarkOf(phase, AResult.Outcome);
    ADev->DsBatchText = RowText(phase, AResult.Outcome);
    // While the module is at work the reason is emptied, so a row shows one only together with its
    // final outcome.
    ADev->DsBatchReason = phase == TPlanPhase::ppDone ? AResult.Text() : QString();
    if (FHooks.RowChanged) FHooks.RowChanged(ADev);
}

// Every module's line is logged (the log is the technician's record), then the summary.
void TPlanActions::ApplyEnded() {
    // EndTargets empties FTargets, so a second call returns here. Stop depends on this: it calls
    // this method directly, even when the job was an export and the runner is left over from an
    // earlier apply.
    if (!FRunner || FTargets.isEmpty()) return;
    TPlanRunner* runner = FRunner.get();
    // Taking the callback away keeps a finished event that is still to come from ending the apply
    // again. The runner itself stays, because its results are read below and this method may be
    // running inside its callback.
    runner->RegisterOnFinished({});
    const TPlanApply& engine = runner->Engine();
    if (FLog) {
        for (const TPlanResult& r : engine.Results()) {
            const QString line =
                QStringLiteral("%1 %2 %3")
                    .arg(r.sKey, r.sAddress.isEmpty() ? QStringLiteral("-") : r.sAddress, r.Text());
            // poToChange is not among the fine outcomes, so in a comparison the modules that
            // differ from the plan stand out as warnings.
            const bool fine = r.Outcome == TPlanOutcome::poUnchanged ||
                              r.Outcome == TPlanOutcome::poChanged || r.Outcome == TPlanOutcome::poUnplanned;
            if (fine)
                FLog->AddOk(line);
            else
                FLog->AddWarn(line);
        }
        const QString summary = QStringLiteral("Plan %1: %2%3")
                                    .arg(QFileInfo(FsPlanFile).fileName(), engine.SummaryText(),
                                         runner->IsCancelled() ? QStringLiteral(" (cancelled)") : QString());
        if (engine.AllAsPlanned())
            FLog->AddOk(summary);
        else
            FLog->AddWarn(summary);
    }
    // A module the run never came to (the list was cleared under it) shows no step any more.
    EndTargets("resFailure", QStringLiteral("failed: not reached"));
}

// Every target still showing a step gets the text and the reason; the apply is over.
void TPlanActions::EndTargets(const char* AsTextKey, const QString& AsReason) {
    // Only rows still at bmPending are touched; outcomes already shown by ShowModule stay. Devices
    // that are gone are skipped.
    for (const std::weak_ptr<TDevice>& d : FTargets)
        if (const std::shared_ptr<TDevice> dev = d.lock(); dev && dev->BatchMark == TBatchMark::bmPending) {
            dev->BatchMark = TBatchMark::bmFailed;
            dev->DsBatchText = Phrase(AsTextKey);
            dev->DsBatchReason = AsReason;
            if (FHooks.RowChanged) FHooks.RowChanged(dev.get());
        }
    // The targets are cleared before the flag, so that a BusyChanged listener already finds the
    // apply over.
    FTargets.clear();
    SetBusy(false);
}

void TPlanActions::EnterSerial(int AiAttempts, std::function<void(bool AbIn)> ADone) {
    ISend* send = FHooks.GetSend ? FHooks.GetSend() : nullptr;
    if (!send) {
        ADone(false);
        return;
    }
    // AiAttempts is the total number of tries, not of repeats. The count and the callback must be
    // in place before Start, because HandshakeDone works from them.
    FiEnterAttempts = AiAttempts;
    FEnterDone = std::move(ADone);
    FHandshake->SetDeadlineUnits(FiHandshakeUnits);
    FHandshake->Start(send, FLog);
}

void TPlanActions::HandshakeDone(bool AbSucceeded) {
    // An empty callback means that Cancel dropped the wait or that the result was already
    // delivered; this result then concerns nobody.
    if (!FEnterDone) return;
    // Counted down only on failure: from 3, two failures leave 2 and 1 and are retried, and the
    // third reaches 0 and is reported. From 1, the first failure is already final.
    if (!AbSucceeded && --FiEnterAttempts > 0) {
        // From the event loop: the handshake is still telling its end.
        QTimer::singleShot(0, this, [this] {
            // Everything is asked for afresh, since the transceiver may have gone and Cancel may
            // have emptied the callback before the event loop came here.
            ISend* send = FHooks.GetSend ? FHooks.GetSend() : nullptr;
            if (!FEnterDone) return;
            if (send)
                FHandshake->Start(send, FLog);
            else
                std::exchange(FEnterDone, {})(false);
        });
        return;
    }
    // Emptied before the call, so that the callback may itself call EnterSerial without its new
    // callback being wiped out afterwards.
    const std::function<void(bool)> done = std::exchange(FEnterDone, {});
    done(AbSucceeded);
}

// After the restart a serial module runs at the line settings just written, if any, and has left
// configuration mode; it may take a moment to start up, so the handshake is tried three times.
void TPlanActions::PrepareAfterRestart(const TSetList& AWritten,
                                       std::function<void(bool, const QString&)> AReady) {
    ISend* send = FHooks.GetSend ? FHooks.GetSend() : nullptr;
    if (!send) {
        AReady(false, QStringLiteral("the port is gone"));
        return;
    }
    // Starts from the window's line settings; after a reopening the same variable is what
    // AdoptLine hands back to the window. A failed reopening ends the step before that, so the
    // window keeps its settings.
    TrOpenCom line = FHooks.LineSettings ? FHooks.LineSettings() : TrOpenCom();
    const TLineReopen reopen = ReopenAtWrittenLine(*send, AWritten, line);
    if (!reopen.sFailure.isEmpty()) {
        AReady(false, reopen.sFailure);
        return;
    }
    if (reopen.bReopened) {
        if (FHooks.AdoptLine) FHooks.AdoptLine(line);
        if (FLog)
            FLog->AddHint(QStringLiteral("The port is open again at the module's new serial settings."));
    }
    EnterSerial(3, [AReady](bool AbIn) {
        if (AbIn)
            AReady(true, QString());
        else
            AReady(false, QStringLiteral("configuration mode not entered"));
    });
}

void TPlanActions::Cancel() {
    // No runner is working yet at this stage, so nobody else would report the end: the rows are
    // closed and the flag cleared right here. Emptying FEnterDone makes HandshakeDone ignore the
    // handshake's late result.
    if (FbEntering) {
        FbEntering = false;
        FEnterDone = {};
        if (FLog) FLog->AddWarn(QStringLiteral("The plan was cancelled before anything was sent."));
        EndTargets("resPlanCancelled", QStringLiteral("cancelled: nothing written"));
        return;
    }
    // The runner is only asked to stop. The job stays busy until its finished event reaches
    // ApplyEnded, which logs the results and closes the rows; a cancelled reader ends through
    // ExportEnded in the same way.
    if (FRunner && FRunner->IsRunning()) {
        if (FLog) FLog->AddWarn(QStringLiteral("Cancelling the plan: modules being worked stop now."));
        FRunner->Cancel();
        return;
    }
    if (FReader && FReader->IsRunning()) FReader->Cancel();
}

void TPlanActions::Stop() {
    if (!IsBusy()) return;
    Cancel();
    // The finished events come from the event loop, which may not run again: everything is said now.
    ApplyEnded();
    // Both endings are called without asking which job was running: ApplyEnded returns when there
    // are no targets, ExportEnded when no export file is set.
    ExportEnded();
}

void TPlanActions::ExportParameters() {
    if (IsBusy()) {
        if (FLog) FLog->AddHint(QStringLiteral("Please wait a moment !"));
        return;
    }
    // Serial operation never counts checked rows, so it always exports the panel.
    const QList<TDevice*> checked = IsNetwork() ? CheckedDevices() : QList<TDevice*>();
    const QString start = LastPlanFile();
    const QString file = FHooks.AskExportFile ? FHooks.AskExportFile(start) : QString();
    if (file.isEmpty()) return;
    RememberPlanFile(file);
    if (checked.isEmpty())
        ExportPanel(file);
    else
        ExportRead(file, checked);
}

// The panel's values of the module it shows, as the save would send them: empty fields left out, a value
// that the save would refuse stops the export.
void TPlanActions::ExportPanel(const QString& AsFile) {
    ISend* send = FHooks.GetSend ? FHooks.GetSend() : nullptr;
    TDevice* dev = send ? send->GetCurrentDev() : nullptr;
    // The same kind of key that ApplyPlan looks up: the MAC of the current device, or the serial
    // port's name. A plan exported from a serial module is therefore found again only under that
    // port name.
    const QString key =
        IsNetwork() ? (dev ? dev->DsMac : QString()) : (FHooks.SerialPort ? FHooks.SerialPort() : QString());
    if (key.isEmpty() || !FPanel) {
        if (FHooks.Message) FHooks.Message(QStringLiteral("Nothing to export: read a module first."));
        return;
    }
    // The values pass the check of a save-all, built as for the panel's own button. A single
    // invalid one stops the whole export, so the plan never receives part of a faulty panel.
    const TSaveAllCheck check = CheckSaveAll(FFamily, iSelect, FPanel->BuildSaveAll(iSelect, false));
    if (!check.Invalid.isEmpty()) {
        if (FLog)
            FLog->AddWarn(QStringLiteral("Not exported. Out of range or form: %1")
                              .arg(check.Invalid.join(QStringLiteral(", "))));
        return;
    }
    TPlanModule entry{key, iSelect, {}};
    // A save-all may hold orders that a plan has no word for; those are left out without a
    // message. The others are stored in their normal form.
    const QStringList words = PlanWords(iSelect);
    for (const auto& [word, value] : check.Sets)
        if (words.contains(word)) entry.Params.append(qMakePair(word, NormalParamValue(word, value)));
    if (entry.Params.isEmpty()) {
        if (FLog)
            FLog->AddHint(
                QStringLiteral("Nothing to export: read the parameters or fill in the fields first."));
        return;
    }
    QString why;
    int modules = 0;
    if (!WriteIntoPlan(AsFile, {entry}, why, modules)) {
        if (FLog) FLog->AddWarn(why);
        if (FHooks.Message) FHooks.Message(why);
        return;
    }
    if (FLog)
        FLog->AddOk(QStringLiteral("Parameters of %1 exported to %2 (%3 modules in the plan)")
                        .arg(PlanModuleKey(key), AsFile)
                        .arg(modules));
}

void TPlanActions::ExportRead(const QString& AsFile, const QList<TDevice*>& ADevs) {
    auto* trx = dynamic_cast<TTrx*>(FHooks.GetSend ? FHooks.GetSend() : nullptr);
    if (!trx) return;
    // A set file name also marks the export as running; ExportEnded takes it away again.
    FsExportFile = AsFile;
    FReader = std::make_unique<TPlanReader>(trx);
    FReader->RegisterOnFinished([this] { ExportEnded(); });
    QList<TPlanReader::TModule> modules;
    for (TDevice* dev : ADevs) {
        // The model comes from the device's name; a name that gives none falls back to the model
        // selected in the tool.
        const int named = ModelOfName(dev->DsName);
        modules.append({dev->DsMac, named > 0 ? named : iSelect, dev});
    }
    SetBusy(true);
    if (FLog) FLog->AddHint(QStringLiteral("Reading %1 modules to export them…").arg(modules.size()));
    FReader->Start(modules);
}

void TPlanActions::ExportEnded() {
    // The reader outlives its export, so the file name is what tells a running export from one
    // already ended.
    if (!FReader || FsExportFile.isEmpty()) return;
    TPlanReader* reader = FReader.get();
    reader->RegisterOnFinished({});
    // Taken out before anything is written, so that a second call, from Stop or from the reader,
    // cannot write the file twice.
    const QString file = std::exchange(FsExportFile, QString());
    SetBusy(false);
    if (FLog)
        for (const QString& problem : reader->Problems())
            FLog->AddWarn(problem + QStringLiteral(", left out"));
    QList<TPlanModule> entries;
    // Modules without a single parameter are left out, so no empty entry gets into the plan. What
    // was read is written even if other modules failed.
    for (const TPlanModule& m : reader->Plan().Modules)
        if (!m.Params.isEmpty()) entries.append(m);
    if (entries.isEmpty()) {
        if (FLog) FLog->AddWarn(QStringLiteral("Nothing exported: no module answered."));
        return;
    }
    QString why;
    int modules = 0;
    if (!WriteIntoPlan(file, entries, why, modules)) {
        if (FLog) FLog->AddWarn(why);
        if (FHooks.Message) FHooks.Message(why);
        return;
    }
    if (FLog)
        FLog->AddOk(QStringLiteral("%1 modules exported to %2 (%3 modules in the plan)")
                        .arg(entries.size())
                        .arg(file)
                        .arg(modules));
}

// A file that is there and is no plan is not written over: it may be something else the technician keeps.
bool TPlanActions::WriteIntoPlan(const QString& AsFile, const QList<TPlanModule>& AEntries, QString& AsWhy,
                                 int& AiModules) {
    // Stays empty for a new file; an existing plan is read into it first, so its other modules are
    // kept. AsWhy is set only on failure, AiModules only on success.
    TPlan plan;
    if (QFileInfo::exists(AsFile)) {
        QStringList errors;
        // An existing .csv is turned down before it is read, because the output is JSON and would
        // replace the table. The error list is then still empty, which is why the message says "a
        // spreadsheet".
        if (AsFile.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ||
            !ReadPlanFile(AsFile, plan, errors)) {
            AsWhy = QStringLiteral("Not exported: %1 is no plan file this tool can add to (%2). Choose "
                                   "another file.")
                        .arg(AsFile, errors.isEmpty() ? QStringLiteral("a spreadsheet") : errors.first());
            return false;
        }
    }
    for (const TPlanModule& entry : AEntries)
        plan.PutModule(entry);
    // QSaveFile writes to a temporary file and puts it in place only at commit, so a failed write
    // leaves the previous plan as it was.
    QSaveFile out(AsFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(PlanToJson(plan)) < 0 || !out.commit()) {
        AsWhy = QStringLiteral("Not exported: %1 cannot be written: %2").arg(AsFile, out.errorString());
        return false;
    }
    // Counts the whole plan, including modules that were in the file before, not just the entries
    // added now.
    AiModules = static_cast<int>(plan.Modules.size());
    return true;
}
