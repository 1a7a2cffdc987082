#include "plugin_serial_upgrade/uRefloPlugin.h"

#include "plugin_platform/uQFormService.h"
#include "plugin_serial_upgrade/uFrmReflo.h"

namespace {

const QString sServiceName = QStringLiteral("Reflo");

} // namespace

void TRefloPlugin::Register(IQPluginManager* AManager) {
    IQServices* folder = AManager->Services()->ForcePath(sUartFormsPath);
    if (!folder) return;
    folder->Add(std::make_shared<TQFormService>(
        sServiceName, [AManager] { return new TfrmReflo(AManager->HostWindow(), AManager->Localizer()); },
        true));
}

void TRefloPlugin::Unregister(IQPluginManager* AManager) {
    if (IQServices* folder = Supports<IQServices>(AManager->ByPath(sUartFormsPath).get()))
        folder->Remove(sServiceName);
}
