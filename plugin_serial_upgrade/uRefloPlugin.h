#pragma once
// The plug-in library Reflo: registers the serial firmware upgrade window as the single-instance form
// service "Reflo" in "/Services/Forms/Uart" (answering the host's "SetMessage" and "CloseQuery"), and
// removes it again when the host releases its plug-ins. The window keeps its firmware path in the host's
// settings file.

#include "plugin_platform/uQPlugins.h"

#include <QObject>

class TRefloPlugin : public QObject, public IQPluginModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IQPluginModule_iid FILE "Reflo.json")
    Q_INTERFACES(IQPluginModule)
public:
    void Register(IQPluginManager* AManager) override;
    void Unregister(IQPluginManager* AManager) override;
};
