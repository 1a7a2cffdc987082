/*
 * Takes a module into configuration mode with a chain of scheduler jobs instead of a blocking
 * wait. Start queues a deadline and a wait for SignalA, whose job queues the wait for SignalOK;
 * the job that ends the exchange clears the scheduler and reports through Finish. ClearAll drops
 * all pending jobs, so other work queued on the same scheduler is lost as well.
 */
#include "link/uCfgModeHandshake.h"

#include "link/uUartTrx.h"
#include "platform/uDiagnostics.h"
#include "platform/uJobScheduler.h"

const QString TCfgModeHandshake::SucceedText = QStringLiteral("Enter config mode Succeed   (^_^) ");
const QString TCfgModeHandshake::FailureText = QStringLiteral("Enter config mode Failure!   T_T ");
const QString TCfgModeHandshake::AlreadyInText = QStringLiteral(
    "No answer to \"+++\", but \"AT\" is answered \"OK\": the module was already in config mode");
const QString TCfgModeHandshake::ProbeText = QStringLiteral("\r\nAT\r\n");

TCfgModeHandshake::TCfgModeHandshake(TJobScheduler* AScheduler, QObject* AOwner)
    : QObject(AOwner), FScheduler(AScheduler ? AScheduler : TJobScheduler::Default()) {}

void TCfgModeHandshake::Start(ISend* ASend, TRichEditCtrl* ALog) {
    // Without a scheduler or a sender nothing starts, and the done event is not raised either.
    if (!FScheduler || !ASend) return;
    FSend = ASend;
    FLog = ALog;
    FbRunning = true;
    FbHeardA = false;
    FOutcome = TCfgModeOutcome::cmFailed;
    TJobScheduler* scheduler = FScheduler;
    scheduler->ClearAll();
    scheduler->Delay([this] { DeadlinePassed(); }, FiDeadlineUnits);
    scheduler->Wait(
        [this, scheduler] {
            FbHeardA = true;
            scheduler->ClearSignalJobs(TUartTrx::SignalA); // a second "a" does nothing
            // The wait is queued before the "a" goes out, so the answer cannot come ahead of it.
            // The deadline set by Start is not renewed: both answers share it.
            scheduler->Wait(
                [this, scheduler] {
                    scheduler->ClearAll();
                    if (FLog) FLog->AddOk(SucceedText);
                    Finish(TCfgModeOutcome::cmEntered);
                },
                TUartTrx::SignalOK);
            FSend->SendStrToDev(FSend->GetCurrentDev(), QStringLiteral("a"));
        },
        TUartTrx::SignalA);
    ASend->SendStrToDev(ASend->GetCurrentDev(), QStringLiteral("+++"));
}

// Not even an "a": perhaps the module is in configuration mode already, which the probe tells. A module that
// answered "a" is in transparent mode and has failed. The network has no handshake to probe for.
void TCfgModeHandshake::DeadlinePassed() {
    TJobScheduler* scheduler = FScheduler;
    scheduler->ClearAll();
    if (FbHeardA || !dynamic_cast<TUartTrx*>(FSend)) {
        Fail();
        return;
    }
    qCDebug(lcLinkSerial) << "no answer to the handshake: probing with AT";
    // By default the probe gets 15000 units, 1.5 s, so a silent serial module is reported as
    // failed after about 4.5 s in all.
    scheduler->Delay([this] { Fail(); }, FiDeadlineUnits / 2);
    scheduler->Wait(
        [this, scheduler] {
            scheduler->ClearAll();
            if (FLog) {
                FLog->AddHint(AlreadyInText);
                FLog->AddOk(SucceedText);
            }
            Finish(TCfgModeOutcome::cmAlreadyIn);
        },
        TUartTrx::SignalAtOK);
    FSend->SendStrToDev(FSend->GetCurrentDev(), ProbeText);
}

void TCfgModeHandshake::Fail() {
    if (FScheduler) FScheduler->ClearAll();
    if (FLog) FLog->AddWarn(FailureText);
    Finish(TCfgModeOutcome::cmFailed);
}

bool TCfgModeHandshake::IsRunning() const {
    return FbRunning && FScheduler && FScheduler->PendingCount() > 0;
}

void TCfgModeHandshake::Leave(ISend* ASend) {
    if (ASend) ASend->SendStrToDev(ASend->GetCurrentDev(), QStringLiteral("AT+ENTM\r\n"));
}

// The state is settled before the event is raised, so a handler reads the new outcome, and a Start
// made from inside it is not undone here. cmAlreadyIn counts as success.
void TCfgModeHandshake::Finish(TCfgModeOutcome AOutcome) {
    FbRunning = false;
    FOutcome = AOutcome;
    if (FOnDone) FOnDone(AOutcome != TCfgModeOutcome::cmFailed);
}
