/*
 * Both modes go through one template, Switch, which takes the transceiver replacement as a
 * callable, so they share one order of steps. Clicks on the actions and direct calls to UseUart or
 * UseUdp end up there alike. FbNetwork, set before the replacement, later decides whether a change
 * in the search menu reaches the transceiver or stops at the stored settings.
 */
#include "workbench/uOperationMode.h"

#include "infra/uProcessSettings.h"
#include "link/uUdpTrx.h"
#include "platform/uDiagnostics.h"
#include "workbench/uDeviceList.h"
#include "workbench/uModuleActions.h"
#include "workbench/uSearchMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QPointer>
#include <QScopeGuard>

TOperationMode::TOperationMode(TParts AParts, QObject* AParent)
    : QObject(AParent), FParts(std::move(AParts)) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (QAction* action : {FParts.UseUart, FParts.UseUdp}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    // QAction emits triggered for a user's choice but not for setChecked, so the check mark set
    // inside Switch starts no second switch.
    connect(FParts.UseUart, &QAction::triggered, this, [this] { UseUart(); });
    connect(FParts.UseUdp, &QAction::triggered, this, [this] { UseUdp(); });
    FParts.SearchMenu->RegisterOnChanged([this] { ApplySearchSettings(); });
}

template <class TSwitch> void TOperationMode::Switch(bool AbNetwork, TSwitch ASwitch) {
    // Weak pointers, because the guard runs at scope exit and skips an action destroyed in the
    // meantime.
    const QPointer<QAction> uart(FParts.UseUart);
    const QPointer<QAction> udp(FParts.UseUdp);
    uart->setEnabled(false);
    udp->setEnabled(false);
    const auto enable = qScopeGuard([uart, udp] {
        if (uart) uart->setEnabled(true);
        if (udp) udp->setEnabled(true);
    });
    qCDebug(lcWorkbench) << (AbNetwork ? "network operation" : "serial operation");
    FbNetwork = AbNetwork;
    (AbNetwork ? FParts.UseUdp : FParts.UseUart)->setChecked(true);
    ASwitch();
    if (FParts.ApplyLayout) FParts.ApplyLayout(AbNetwork);
    FParts.DevList->ClearRows();
    if (AbNetwork) ApplySearchSettings();
}

void TOperationMode::UseUart() {
    Switch(false, [this] { FParts.Actions->UseUart(); });
}

void TOperationMode::UseUdp() {
    Switch(true, [this] {
        TDeviceList* list = FParts.DevList;
        FParts.Actions->UseUdp([list](TDevice* ADev) { list->AddDevice(ADev); });
        // Must follow the replacement above: Send() returns the new transceiver only from then on.
        FParts.Actions->Send()->RegisterOnDevChanged([list](TDevice* ADev) { list->UpdateDevice(ADev); });
    });
}

void TOperationMode::ApplySearchSettings() {
    TrUdpTrxParam param = FParts.SearchMenu->Param();
    if (gIniSearch) {
        gIniSearch->SetSearchWord(param._sSearchWord);
        gIniSearch->SetSearchPort(param._iSearchPort);
        // The device limit comes from the stored settings, overriding the menu's value.
        param._iMaxDevices = gIniSearch->MaxDevices();
    }
    if (FbNetwork)
        if (ISend* send = FParts.Actions->Send()) send->SetTrxParam(param);
}
