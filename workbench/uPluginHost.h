#pragma once
// The tool as a host of plug-ins. It loads the plug-ins of the tool's folder when the window is first
// shown, adds the popup form services ("/Services/Form/DevPopupMenu") to the device popup, shows the
// serial firmware upgrade form ("/Services/Forms/Uart/Reflo") after closing the tool's own serial port and
// handing it the tool's port and product model ("SetMessage"), asks the forms of "/Services/Forms/Uart"
// before the tool closes ("CloseQuery": a running flash loader is not ended unasked), tells the plug-ins
// the tool's settings file,
// publishes every text a module sends as the notification "<MAC>/Dev2Dll" (the serial device has an
// empty MAC: "/Dev2Dll"; a status report goes there as its bytes in hex), and takes the plug-ins' requests
// "Dll2Dev/<MAC>" ("Log": a hint line in the main log; "Str": the text sent to the module) while a popup form
// for that module is open.
//
// How the device list wires it: once its popup dxBarPopupMenuLv holds the fixed items ("读取参数",
// "打开网页", "升级固件"), call
//     PluginHost()->AddPopupItems(dxBarPopupMenuLv, [this] { return <the right-clicked row's device>; });
// The items go after the fixed ones; a click asks the callback for the right-clicked module, and the
// form's requests go to that device.

#include "infra/uRichEditCtrl.h"
#include "link/uTRX.h"
#include "plugin_platform/uQPluginManager.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TLocalizer;

class TPluginHost : public QObject, public IQNotify {
    Q_OBJECT
public:
    // What the window supplies.
    struct THooks {
        std::function<ISend*()> CurrentSend;   // the current transceiver, or null
        std::function<bool()> SerialOperation; // true in serial operation
        std::function<void()> PortClosed;      // the serial switch button is to offer "open" again
        std::function<QString()> CurrentPort;  // the serial port the tool is set to
        std::function<QString()> ProductModel; // the tool's model label ("RN52-A"), empty when none
        QString sSettingsFile;                 // the tool's Cfg.ini; empty: GetCfgIniPath()
    };
    // The device a popup item's click is for, or null.
    using TDeviceOfClick = std::function<TDevice*()>;

    TPluginHost(QWidget* AMainWindow, TRichEditCtrl* AMainLog, TLocalizer* ALocalizer, THooks AHooks);
    ~TPluginHost() override;

    // Loads the plug-ins (*.so) of the folder, once; a file that is not one of our plug-ins, or that others
    // could have changed, is named in the main log and not run. A folder that others may write to is not
    // used at all, and the main log says so.
    void Start(const QString& AsFolder);
    // Lets the plug-ins remove their services and drops every subscription (the window's destruction).
    void Stop();

    // Appends one item per popup form service that answers "GetMessage", in folder order, after what AMenu
    // already holds; each item's data is its position in the folder. Returns the items added.
    QList<QAction*> AddPopupItems(QMenu* AMenu, TDeviceOfClick ADeviceOfClick);
    // An item's click: the form at that position of the folder, shown modally for the device.
    void PopupServiceClick(int AiTag, TDevice* ADev);
    // Every text a transceiver received, with its device.
    void RelayReceived(TDevice* ADev, const QString& AsText);
    // A status report of a device, relayed as its packet's bytes in hex ("AA 00 01 00 00 00 00 55"): its raw
    // bytes are no text the code page could carry.
    void RelayStatusReport(TDevice* ADev, std::uint8_t ACanCmd, std::uint32_t ACanValue);
    // The tool-bar action "手动固件升级".
    void ShowSerialUpgrade();
    // Whether the tool may close: each form of "/Services/Forms/Uart" that is at work asks its user first.
    // False when one of them is to stay.
    bool QueryClose();

    void Notify(int AId, const TQParams& AParams, bool& AFireNext) override;

    TQPluginManager* Manager() const { return FManager.get(); }

private:
    class TLocalizerLink;

    QWidget* FMainWindow;
    TRichEditCtrl* FMainLog;
    THooks FHooks;
    std::unique_ptr<TLocalizerLink> FLocalizer;
    std::unique_ptr<TQPluginManager> FManager;
    bool FbStarted = false;
    std::weak_ptr<TDevice> FFormDev; // the device whose popup form is open
};
