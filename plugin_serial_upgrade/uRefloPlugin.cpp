/*
 * Adds the upgrade window to the host's services under sUartFormsPath and takes it out again by
 * the same name. The service gets two functions: one builds the window from the host's settings
 * file, main window and localizer, the other passes host messages on to it.
 */
#include "plugin_serial_upgrade/uRefloPlugin.h"

#include "plugin_platform/uQFormService.h"
#include "plugin_serial_upgrade/uFrmReflo.h"

namespace {

const QString sServiceName = QStringLiteral("Reflo");

// The host's messages (uQPlugins.h): its port and model before a show, and its question before it closes.
void HostMessage(QWidget* AForm, const TQParams& AParams, TQParams* AResult) {
    auto* form = qobject_cast<TfrmReflo*>(AForm);
    const TQParam* name = AParams.ByName(QStringLiteral("@"));
    if (!form || !name) return; // no window yet: nothing at work, nothing to fill
    // A missing parameter reads as an empty string, which TakeHostValues takes as no value.
    const auto text = [&AParams](const char* AsName) {
        const TQParam* p = AParams.ByName(QLatin1String(AsName));
        return p ? p->AsString() : QString();
    };
    if (name->AsString() == sMsgSetMessage) {
        form->TakeHostValues(text("Port"), text("Model"));
    } else if (name->AsString() == sMsgCloseQuery) {
        const bool canClose = form->QueryClose();
        // The window is asked even if the host passes no place for the answer.
        if (AResult) AResult->Add(QStringLiteral("CanClose"), TQParamType::ptBoolean).SetAsBoolean(canClose);
    }
}

} // namespace

void TRefloPlugin::Register(IQPluginManager* AManager) {
    IQServices* folder = AManager->Services()->ForcePath(sUartFormsPath);
    if (!folder) return;
    folder->Add(std::make_shared<TQFormService>(
        sServiceName,
        [AManager] {
            TRefloOptions options;
            options.sSettingsFile = AManager->SettingsFile();
            return new TfrmReflo(AManager->HostWindow(), AManager->Localizer(), options);
        },
        true, HostMessage));
}

void TRefloPlugin::Unregister(IQPluginManager* AManager) {
    // Without the folder there is nothing to remove, so the call does nothing.
    if (IQServices* folder = Supports<IQServices>(AManager->ByPath(sUartFormsPath).get()))
        folder->Remove(sServiceName);
}
