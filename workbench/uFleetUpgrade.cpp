#include "workbench/uFleetUpgrade.h"

#include "infra/uResStrings.h"
#include "link/uDevice.h"
#include "link/uTRX.h"
#include "platform/uDiagnostics.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QString Phrase(const char* AsKey) {
    return GetResText(QLatin1String(AsKey));
}

} // namespace

TFleetUpgrade::TFleetUpgrade(QWidget* AWindow, TRichEditCtrl* ALog, THooks AHooks)
    : QObject(AWindow), FWindow(AWindow), FLog(ALog), FHooks(std::move(AHooks)) {
    if (!FHooks.AskScope)
        FHooks.AskScope = [this](int AiChecked) {
            QMessageBox box(QMessageBox::Question, FWindow->windowTitle(),
                            Phrase("resFleetAsk").arg(AiChecked), QMessageBox::Cancel, FWindow);
            QPushButton* all = box.addButton(Phrase("resFleetAll"), QMessageBox::AcceptRole);
            QPushButton* one = box.addButton(Phrase("resFleetOne"), QMessageBox::ActionRole);
            box.setDefaultButton(all);
            box.exec();
            if (box.clickedButton() == all) return TScope::usAll;
            if (box.clickedButton() == one) return TScope::usOne;
            return TScope::usCancel;
        };
}

TFleetUpgrade::~TFleetUpgrade() {
    // The dialog belongs to the window and may outlive this by a moment: it tells nothing here any more.
    if (FDialog) {
        FDialog->ForgetDriver();
        FDialog->Fleet().RegisterVersionQuery({});
        FDialog->End();
    }
}

void TFleetUpgrade::Upgrade(TDevice* ADev) {
    const QList<TDevice*> checked = FHooks.CheckedDevices ? FHooks.CheckedDevices() : QList<TDevice*>();
    if (checked.size() < 2) {
        if (FHooks.OpenSingle) FHooks.OpenSingle(ADev);
        return;
    }
    switch (FHooks.AskScope(static_cast<int>(checked.size()))) {
    case TScope::usCancel:
        return;
    case TScope::usOne:
        if (FHooks.OpenSingle) FHooks.OpenSingle(ADev);
        return;
    case TScope::usAll:
        OpenFleet(checked);
        return;
    }
}

void TFleetUpgrade::OpenFleet(const QList<TDevice*>& ADevs) {
    // One fleet at a time: a running one is brought up; one that has ended gives way to the new one.
    if (FDialog && FDialog->IsRunning()) {
        FDialog->raise();
        FDialog->activateWindow();
        return;
    }
    if (FDialog) FDialog->End();
    auto* trx = dynamic_cast<TTrx*>(FHooks.GetSend ? FHooks.GetSend() : nullptr);
    if (!trx || !FHooks.Server) return;
    QList<TRefloTarget> targets;
    FDevs.clear();
    FAsks.clear();
    for (TDevice* dev : ADevs) {
        targets.append({dev->DsMac, dev->BindPeerIP(), dev->BindIP(), dev->DsVer});
        FDevs.push_back(dev->weak_from_this());
        FAsks.push_back(std::make_unique<TQueuedOrders>());
    }
    FWatch = std::make_unique<TQueueWatch>(trx);
    TFrmFleetReflo::THooks hooks = FHooks.Dialog;
    hooks.ModuleChanged = [this](int AiModule) { ShowModule(AiModule); };
    hooks.Finished = [this] { Finished(); };
    FDialog = new TFrmFleetReflo(FWindow, FHooks.Server(), targets, FHooks.Timing, hooks);
    FDialog->Fleet().SetRebootMs(FHooks.iRebootMs);
    FDialog->Fleet().RegisterVersionQuery(
        [this](int AiModule, const TRefloFleet::TReply& AReply) { AskVersion(AiModule, AReply); });
    qCDebug(lcWorkbench) << "fleet upgrade of" << targets.size() << "modules";
}

// "AT+VER" through the module's own send queue, as a read does; no answer (or a module gone) is an empty
// text.
void TFleetUpgrade::AskVersion(int AiModule, const TRefloFleet::TReply& AReply) {
    const std::size_t i = static_cast<std::size_t>(AiModule);
    const std::shared_ptr<TDevice> dev = i < FDevs.size() ? FDevs[i].lock() : nullptr;
    auto* trx = dynamic_cast<TTrx*>(FHooks.GetSend ? FHooks.GetSend() : nullptr);
    if (!dev || !trx || !FWatch || !trx->Devices()->Contains(dev.get()) ||
        !FAsks[i]->QueueQueries(dev.get(), {QStringLiteral("VER")})) {
        AReply(QString());
        return;
    }
    FWatch->Watch(dev.get(), [this, i, AReply](bool) {
        const QList<TPlanReply> replies = FAsks[i]->Replies();
        FAsks[i]->Release();
        AReply(!replies.isEmpty() && replies[0].Status == TOrderStatus::osSuccess ? replies[0].sValue
                                                                                  : QString());
    });
    trx->StepDeviceNow(dev.get());
}

void TFleetUpgrade::ShowModule(int AiModule) {
    if (!FDialog) return;
    const std::size_t i = static_cast<std::size_t>(AiModule);
    const std::shared_ptr<TDevice> dev = i < FDevs.size() ? FDevs[i].lock() : nullptr;
    if (!dev) return;
    const TRefloFleet& fleet = FDialog->Fleet();
    const TRefloFleet::TModule& m = fleet.Module(AiModule);
    using P = TRefloFleet::TPhase;
    dev->DsBatchReason = fleet.StateText(AiModule);
    dev->BatchMark = m.Phase == P::fpSucceeded                             ? TBatchMark::bmDone
                     : m.Phase == P::fpFailed || m.Phase == P::fpCancelled ? TBatchMark::bmFailed
                                                                           : TBatchMark::bmPending;
    switch (m.Phase) {
    case P::fpWaiting:
        dev->DsBatchText = Phrase("resPlanWaiting");
        break;
    case P::fpUpgrading:
        dev->DsBatchText = QStringLiteral("%1/%2").arg(std::max(m.iStep, 0) + 1).arg(TRefloFleet::StepCount);
        break;
    case P::fpRestarting:
        dev->DsBatchText = Phrase("resFleetRestarting");
        break;
    case P::fpAsking:
        dev->DsBatchText = Phrase("resFleetAsking");
        break;
    case P::fpSucceeded:
        dev->DsBatchText = Phrase("resSuccess");
        dev->DsVer = m.sVersion; // what it reports now
        break;
    case P::fpFailed:
        dev->DsBatchText = Phrase("resFailure");
        break;
    case P::fpCancelled:
        dev->DsBatchText = Phrase("resPlanCancelled");
        break;
    }
    if (FHooks.RowChanged) FHooks.RowChanged(dev.get());
}

void TFleetUpgrade::Finished() {
    if (!FDialog || !FLog) return;
    const TRefloFleet& fleet = FDialog->Fleet();
    for (int i = 0; i < fleet.Count(); ++i) {
        const QString line =
            QStringLiteral("%1 %2 %3").arg(fleet.Target(i).sMac, fleet.Target(i).sDevIp, fleet.StateText(i));
        if (fleet.Module(i).Phase == TRefloFleet::TPhase::fpSucceeded)
            FLog->AddOk(line);
        else
            FLog->AddWarn(line);
    }
    if (fleet.CountOf(TRefloFleet::TPhase::fpSucceeded) == fleet.Count())
        FLog->AddOk(fleet.Summary());
    else
        FLog->AddWarn(fleet.Summary());
}
