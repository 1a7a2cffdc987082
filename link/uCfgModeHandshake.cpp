#include "link/uCfgModeHandshake.h"

#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"

const QString TCfgModeHandshake::SucceedText = QStringLiteral("Enter config mode Succeed   (^_^) ");
const QString TCfgModeHandshake::FailureText = QStringLiteral("Enter config mode Failure!   T_T ");

TCfgModeHandshake::TCfgModeHandshake(TJobScheduler* AScheduler, QObject* AOwner)
    : QObject(AOwner), FScheduler(AScheduler ? AScheduler : TJobScheduler::Default()) {}

void TCfgModeHandshake::Start(ISend* ASend, TRichEditCtrl* ALog) {
    if (!FScheduler || !ASend) return;
    FSend = ASend;
    FLog = ALog;
    FbRunning = true;
    TJobScheduler* scheduler = FScheduler;
    scheduler->ClearAll();
    scheduler->Delay(
        [this, scheduler] {
            if (FLog) FLog->AddWarn(FailureText);
            scheduler->ClearAll();
            Finish(false);
        },
        FiDeadlineUnits);
    scheduler->Wait(
        [this, scheduler] {
            scheduler->ClearSignalJobs(TUartTrx::SignalA); // a second "a" does nothing
            scheduler->Wait(
                [this, scheduler] {
                    scheduler->ClearAll();
                    if (FLog) FLog->AddOk(SucceedText);
                    Finish(true);
                },
                TUartTrx::SignalOK);
            FSend->SendStrToDev(FSend->GetCurrentDev(), QStringLiteral("a"));
        },
        TUartTrx::SignalA);
    ASend->SendStrToDev(ASend->GetCurrentDev(), QStringLiteral("+++"));
}

bool TCfgModeHandshake::IsRunning() const {
    return FbRunning && FScheduler && FScheduler->PendingCount() > 0;
}

void TCfgModeHandshake::Leave(ISend* ASend) {
    if (ASend) ASend->SendStrToDev(ASend->GetCurrentDev(), QStringLiteral("AT+ENTM\r\n"));
}

void TCfgModeHandshake::Finish(bool AbSucceeded) {
    FbRunning = false;
    if (FOnDone) FOnDone(AbSucceeded);
}
