#include "workbench/uModuleActions.h"

#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "link/uModelCmds.h"
#include "link/uParamRules.h"
#include "link/uUartTrx.h"
#include "link/uUdpTrx.h"
#include "platform/uDiagnostics.h"
#include "workbench/uPanelCommon.h"

namespace {

// The port and its line settings as it was opened: "/dev/ttyUSB0 (115200 baud, parity None, data bits 8,
// stop bits 1)".
QString LineSettingsText(const TCommCtrl& AComm) {
    static const char* const stopBits[] = {"1", "1.5", "2"};
    return QStringLiteral("%1 (%2 baud, parity %3, data bits %4, stop bits %5)")
        .arg(QString::fromLocal8Bit(AComm.CommName()))
        .arg(AComm.BaudRate())
        .arg(ParityToStr(AComm.Parity()))
        .arg(5 + static_cast<int>(AComm.ByteSize()))
        .arg(QLatin1String(stopBits[static_cast<int>(AComm.StopBits())]));
}

// The first query of the device's read: a time-out there means the module answered nothing at all.
bool IsFirstQuery(TDevice* ADev, const TOrder* AOrder) {
    const TOrders& orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i)
        if (orders.Items(i)->OrderClass() == TOrderClass::ocQuery) return orders.Items(i) == AOrder;
    return false;
}

} // namespace

TModuleActions::TModuleActions(QObject* AWindow, TProductFamily AFamily, std::shared_ptr<ILogSink> ALogView,
                               TRichEditCtrl* AMainLog, IParamPanel* APanel, THooks AHooks)
    : QObject(AWindow), FWindow(AWindow), FFamily(AFamily), FLogView(std::move(ALogView)), FMainLog(AMainLog),
      FPanel(APanel), FHooks(std::move(AHooks)), FHandshake(new TCfgModeHandshake(nullptr, this)) {
    FHandshake->RegisterOnDone([this](bool AbSucceeded) {
        if (!AbSucceeded) LogHandshakeFailed();
    });
}

// The old transceiver is deactivated and stays, inactive, owned by the window; the new one logs into the
// window's log and reports its results here.
void TModuleActions::ReplaceTrx(TTrx* ATrx) {
    if (FISend && FISend->GetIsActive()) FISend->SetIsActive(false);
    FISend = ATrx;
    FISend->CreatLogCtrl(FLogView);
    FISend->RegisterOnRcvQuery([this](TDevice* d, TQueryOrder* o) { RcvQuery(d, o); });
    FISend->RegisterOnRcvSave([this](TDevice* d, TOrder* o) { RcvSave(d, o); });
    FISend->RegisterOnRcvStr([this](TDevice* d, const QString& s) {
        if (FHooks.RcvStr) FHooks.RcvStr(d, s);
    });
}

void TModuleActions::UseUart() {
    auto* trx = new TUartTrx(FWindow);
    if (FHooks.TrxCreated) FHooks.TrxCreated(trx);
    ReplaceTrx(trx);
    RegisterModelQueries(FISend->GetCurrentDev(), FFamily, iSelect);
    if (FHooks.LineSettings) FISend->SetTrxParam(FHooks.LineSettings());
}

void TModuleActions::UseUdp(TNewDevEvent ANewDev) {
    auto* trx = new TUdpTrx(FWindow);
    trx->SetDevModel(FFamily, iSelect);
    if (FHooks.UdpTrxCreated) FHooks.UdpTrxCreated(trx);
    ReplaceTrx(trx);
    FISend->RegisterOnNewDev(std::move(ANewDev));
    FISend->RegisterOnCanStatus([this](TDevice* ADev, std::uint8_t ACmd, std::uint32_t AValue) {
        if (FHooks.CanStatus) FHooks.CanStatus(ADev, ACmd, AValue);
    });
    qCDebug(lcWorkbench) << "network operation; found devices get the query list of model" << iSelect;
}

void TModuleActions::OpenPort() {
    if (!FISend) return;
    if (FHooks.LineSettings) FISend->SetTrxParam(FHooks.LineSettings());
    const bool opened = FISend->SetIsActive(true);
    if (FHooks.PortStateChanged) FHooks.PortStateChanged(FISend->GetIsActive());
    if (!opened && FHooks.OpenFailed) FHooks.OpenFailed();
}

void TModuleActions::ClosePort() {
    if (!FISend) return;
    if (TDevice* dev = FISend->GetCurrentDev()) dev->Queue().Clear();
    FISend->SetIsActive(false);
    if (FHooks.PortStateChanged) FHooks.PortStateChanged(FISend->GetIsActive());
    if (!FISend->GetIsActive() && FHooks.PortClosed) FHooks.PortClosed();
}

void TModuleActions::SerialSettingsChanged(const QString& AsPortName) {
    if (AsPortName.isEmpty() || AsPortName == sComname) return;
    sComname = AsPortName;
    if (!IsActive()) return;
    qCDebug(lcWorkbench) << "port changed to" << AsPortName << ": reopening";
    if (TDevice* dev = FISend->GetCurrentDev()) dev->Queue().Clear();
    FISend->SetIsActive(false);
    if (!FISend->GetIsActive()) OpenPort();
}

// A second press while the module is still answering the first would restart the exchange in the middle
// and turn the module's "+OK" into a failure: it is refused instead.
void TModuleActions::EnterConfigMode() {
    if (FHandshake->IsRunning()) {
        LogBusy();
        return;
    }
    FHandshake->Start(FISend, FMainLog);
}

// Said after the failure line: most often the line settings are not the module's, or it has no power.
void TModuleActions::LogHandshakeFailed() {
    const auto* uart = dynamic_cast<const TUartTrx*>(FISend);
    if (!uart || !FMainLog) return;
    FMainLog->AddHint(QStringLiteral("No answer from the module on %1: check that the baud rate is the "
                                     "module's and that the module has power.")
                          .arg(LineSettingsText(*uart->Comm())));
}

void TModuleActions::LeaveConfigMode() {
    TCfgModeHandshake::Leave(FISend);
}

void TModuleActions::QueryAll() {
    if (FISend) QueryDevice(FISend->GetCurrentDev());
}

void TModuleActions::QueryDevice(TDevice* ADev) {
    if (!ADev) return;
    if (!ADev->Queue().IsEmpty()) {
        LogBusy();
        return;
    }
    // Emptied before the first query leaves: its answer may arrive while it is being sent.
    FPanelDev = ADev->weak_from_this();
    if (FPanel) FPanel->ClearValues();
    QueueAllQueries(ADev);
}

void TModuleActions::LogBusy() {
    if (FMainLog) FMainLog->AddHint(QStringLiteral("Please wait a moment !"));
}

QList<TDevice*> TModuleActions::TargetDevices() const {
    QList<TDevice*> targets;
    if (!FISend) return targets;
    if (const TDevices* devs = FISend->GetDevices())
        for (int i = 0; i < devs->Count(); ++i)
            if (devs->Items(i)->DbChecked) targets.append(devs->Items(i));
    if (targets.isEmpty())
        if (TDevice* current = FISend->GetCurrentDev()) targets.append(current);
    return targets;
}

// A second press while the last save is still on its way (a double click) is refused like a second read:
// the orders being sent must stay as they are. Each device is judged by its own queue: a busy one is
// refused, the others are written.
void TModuleActions::SaveAll(bool AbFromAction) {
    if (!FISend || !FISend->GetIsActive() || !FPanel) return;
    const QList<TDevice*> targets = TargetDevices();
    if (targets.isEmpty()) return;
    // Nothing leaves for the module unless every value is one it takes: an empty field is left out, a value
    // out of range or form stops the whole save.
    const TSaveAllCheck check = CheckSaveAll(FFamily, iSelect, FPanel->BuildSaveAll(iSelect, AbFromAction));
    if (!check.Invalid.isEmpty()) {
        if (FMainLog)
            FMainLog->AddWarn(QStringLiteral("Not saved, nothing was sent. Out of range or form: %1")
                                  .arg(check.Invalid.join(QStringLiteral(", "))));
        return;
    }
    if (check.Sets.isEmpty()) {
        if (FMainLog)
            FMainLog->AddHint(
                QStringLiteral("Nothing to save: read the parameters or fill in the fields first."));
        return;
    }
    FbSaveFailed = false;
    TBatchOutcome* batch = StartBatch(TBatchOutcome::TKind::bkSave);
    for (TDevice* dev : targets) {
        if (!dev->Queue().IsEmpty()) {
            qCDebug(lcWorkbench) << "save-all refused for" << dev->DsMac << ":" << dev->Queue().Count()
                                 << "orders still queued";
            LogBusy();
            if (batch) batch->Refused(dev, GetResText(QStringLiteral("resBatchBusy")));
            continue;
        }
        qCDebug(lcWorkbench) << "save-all to" << dev->DsMac << ":" << check.Sets.size()
                             << "set orders and the restart";
        if (batch) batch->Add(dev);
        QueueSetOrdersAndRestart(dev, check.Sets);
        if (batch && FHooks.BatchMarkChanged) FHooks.BatchMarkChanged(dev);
    }
    if (batch) EndBatchIfComplete(batch);
}

TBatchOutcome* TModuleActions::StartBatch(TBatchOutcome::TKind AKind) {
    if (IsSerial()) return nullptr;
    FBatches.emplace_back(AKind);
    return &FBatches.back();
}

// The first batch still waiting for this module takes the outcome: a module that was busy with an earlier
// command is judged by that command.
void TModuleActions::JudgeBatch(TDevice* ADev, const TOrder* AOrder) {
    for (TBatchOutcome& batch : FBatches) {
        if (!batch.IsPending(ADev)) continue;
        const bool ok = AOrder->OrderStatus() == TOrderStatus::osSuccess;
        const QString last =
            batch.Kind() == TBatchOutcome::TKind::bkSave ? QStringLiteral("Z") : QStringLiteral("RELD");
        const bool changed = !ok ? batch.Failed(ADev, BatchFailureReason(*AOrder))
                                 : AOrder->sCmdWord() == last && batch.Done(ADev);
        if (changed && FHooks.BatchMarkChanged) FHooks.BatchMarkChanged(ADev);
        EndBatchIfComplete(&batch);
        return;
    }
}

void TModuleActions::EndBatchIfComplete(TBatchOutcome* ABatch) {
    if (!ABatch->IsComplete()) return;
    if (ABatch->Total() > 0 && FMainLog) {
        if (ABatch->FailedCount() == 0)
            FMainLog->AddOk(ABatch->Summary());
        else
            FMainLog->AddWarn(ABatch->Summary());
    }
    FBatches.remove_if([ABatch](const TBatchOutcome& b) { return &b == ABatch; });
}

void TModuleActions::SendPlain(const QString& AsText) {
    if (!IsActive()) return;
    for (TDevice* dev : TargetDevices())
        FISend->SendStrToDev(dev, AsText);
}

void TModuleActions::SendVersionQuery() {
    SendPlain(QStringLiteral("AT+VER\r\n"));
}
void TModuleActions::SendNodeIdQuery() {
    SendPlain(QStringLiteral("AT+NID\r\n"));
}
void TModuleActions::Restart() {
    SendPlain(QStringLiteral("AT+Z\r\n"));
}

// In network operation the reset is an order per module, so that each module's answer (or silence) is
// judged and the batch ends with its summary; the serial module gets the plain command.
void TModuleActions::FactoryReset() {
    if (!IsActive()) return;
    const QList<TDevice*> targets = TargetDevices();
    if (FHooks.ConfirmFactoryReset && !FHooks.ConfirmFactoryReset(static_cast<int>(targets.size()))) return;
    TBatchOutcome* batch = StartBatch(TBatchOutcome::TKind::bkReset);
    if (!batch) {
        SendPlain(QStringLiteral("AT+RELD\r\n"));
        return;
    }
    for (TDevice* dev : targets) {
        if (!dev->Queue().IsEmpty()) {
            LogBusy();
            batch->Refused(dev, GetResText(QStringLiteral("resBatchBusy")));
            continue;
        }
        TOrders& orders = dev->Orders();
        if (!orders.FindManagerCmd(QStringLiteral("RELD"))) orders.AddManager(QStringLiteral("RELD"));
        batch->Add(dev);
        dev->Enqueue(orders.FindManagerCmd(QStringLiteral("RELD")));
        if (FHooks.BatchMarkChanged) FHooks.BatchMarkChanged(dev);
    }
    EndBatchIfComplete(batch);
}

void TModuleActions::Shutdown() {
    if (FISend && FISend->GetIsActive()) FISend->SetIsActive(false);
}

// "<status>-<MAC> <address>-[<command word>]" (the device's log name): a success line for success, a
// warning for the other outcomes.
void TModuleActions::LogResult(TDevice* ADev, TOrder* AOrder, bool AbQuery) {
    if (!FMainLog) return;
    QString key;
    switch (AOrder->OrderStatus()) {
    case TOrderStatus::osFailure:
        key = AbQuery ? "resQueryFail" : "resSetFail";
        break;
    case TOrderStatus::osSuccess:
        key = AbQuery ? "resQuerySuccess" : "resSetSuccess";
        break;
    case TOrderStatus::osRequestTimedOut:
        key = "resRequestTimedOut";
        break;
    case TOrderStatus::osERR2:
        key = AbQuery ? "resQueryErr22" : "resSetErr2";
        break;
    default:
        return;
    }
    const QString line =
        QStringLiteral("%1-%2-[%3]").arg(GetResText(key), ADev->LogName(), AOrder->sCmdWord());
    if (AOrder->OrderStatus() == TOrderStatus::osSuccess)
        FMainLog->AddOk(line);
    else
        FMainLog->AddWarn(line);
}

bool TModuleActions::IsSerial() const {
    return dynamic_cast<const TUartTrx*>(FISend) != nullptr;
}

// Only an answer fills the panel, and only for the module it shows: a failed or timed-out query leaves its
// field empty rather than showing the text the order kept from an earlier read (of another module, maybe).
void TModuleActions::RcvQuery(TDevice* ADev, TQueryOrder* AOrder) {
    if (!ADev || !AOrder) return;
    LogResult(ADev, AOrder, true);
    if (AOrder->OrderStatus() == TOrderStatus::osSuccess && FPanel && ADev == FPanelDev.lock().get())
        FPanel->ApplyReply(AOrder->sCmdWord(), AOrder->Params()->sParamsQueried);
    // A serial module that answers nothing is most often not in configuration mode.
    if (AOrder->OrderStatus() == TOrderStatus::osRequestTimedOut && IsSerial() && FMainLog &&
        IsFirstQuery(ADev, AOrder))
        FMainLog->AddHint(GetResText("resQueryErr2"));
}

void TModuleActions::RcvSave(TDevice* ADev, TOrder* AOrder) {
    if (!ADev || !AOrder) return;
    LogResult(ADev, AOrder, false);
    if (!FBatches.empty()) JudgeBatch(ADev, AOrder);
    const bool ok = AOrder->OrderStatus() == TOrderStatus::osSuccess;
    if (AOrder->OrderClass() == TOrderClass::ocSave) {
        if (!ok) FbSaveFailed = true;
        return;
    }
    if (!ok || AOrder->sCmdWord() != QLatin1String("Z")) return;
    // The restart follows the last set of a save-all: the panel's values are written unless a set failed.
    if (!FbSaveFailed) MarkParamsSaved();
    if (IsSerial() && FMainLog)
        FMainLog->AddHint(QStringLiteral("The module restarts and leaves configuration mode. To read it "
                                         "again: %1, then %2.")
                              .arg(GetResText("resCptActionEnCfg"), GetResText("resCptActionUartQuery")));
}
