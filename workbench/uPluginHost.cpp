/*
 * Joins the plug-in manager to the tool: services that plug-ins register under fixed paths become
 * menu items and forms, and texts pass between those forms and the modules as named notifications.
 * Start comes first, since it fills the manager in which the paths are looked up. A popup click
 * hands the form its device, subscribes to that device's requests and runs the form modally;
 * requests raised meanwhile arrive in Notify, which finds the device through FFormDev.
 */
#include "workbench/uPluginHost.h"

#include "infra/uCommon.h"
#include "infra/uLocalizer.h"
#include "platform/uDiagnostics.h"

#include <QAction>
#include <QMenu>

#include <utility>

// The tool's localiser as the plug-ins see it.
class TPluginHost::TLocalizerLink : public IQLocalizer {
public:
    explicit TLocalizerLink(TLocalizer* ALocalizer) : FLocalizer(ALocalizer) {}
    int ActiveLocale() const override { return FLocalizer ? FLocalizer->ActiveLocale() : 0; }
    int AddListener(std::function<void()> AListener) override {
        return FLocalizer ? FLocalizer->AddListener(std::move(AListener)) : 0;
    }
    void RemoveListener(int AiId) override {
        if (FLocalizer) FLocalizer->RemoveListener(AiId);
    }

private:
    TLocalizer* FLocalizer;
};

// The manager is given a raw pointer to the localiser link, so the class declares the link before
// it: the link is built first and destroyed last. The body reads FHooks, as AHooks has been moved
// from.
TPluginHost::TPluginHost(QWidget* AMainWindow, TRichEditCtrl* AMainLog, TLocalizer* ALocalizer, THooks AHooks)
    : QObject(AMainWindow), FMainWindow(AMainWindow), FMainLog(AMainLog), FHooks(std::move(AHooks)),
      FLocalizer(std::make_unique<TLocalizerLink>(ALocalizer)),
      FManager(std::make_unique<TQPluginManager>(AMainWindow, FLocalizer.get())) {
    FManager->SetSettingsFile(FHooks.sSettingsFile.isEmpty() ? GetCfgIniPath() : FHooks.sSettingsFile);
    FManager->RegisterOnSkipped([this](TQPluginManager::TeSkipped AeWhat, const QString& AsPath,
                                       const QString& AsReason) {
        if (!FMainLog) return;
        // The advice hangs on the first word of the reason text: a reason beginning with
        // "writable" gets "; chmod go-w" after it, another gets nothing.
        const QString remedy =
            AsReason.startsWith(QLatin1String("writable")) ? QStringLiteral("; chmod go-w") : QString();
        if (AeWhat == TQPluginManager::TeSkipped::skFolder)
            FMainLog->AddWarn(
                QStringLiteral("No plug-ins loaded from %1 (the folder is %2%3): plug-ins are "
                               "loaded only from a folder that belongs to this user or root and "
                               "that nobody else may write to.")
                    .arg(AsPath, AsReason, remedy));
        else
            FMainLog->AddWarn(QStringLiteral("Plug-in not loaded: %1 (%2%3)").arg(AsPath, AsReason, remedy));
    });
}

TPluginHost::~TPluginHost() {
    Stop();
}

// The flag is set before loading, so a call made during the first one returns too. Stop does not
// clear it: Start does nothing after a Stop.
void TPluginHost::Start(const QString& AsFolder) {
    if (FbStarted) return;
    FbStarted = true;
    FManager->AddLoader({AsFolder, QStringLiteral(".so"), false});
    FManager->Start();
    qCDebug(lcPlugins).noquote() << "plug-ins of" << AsFolder << ":" << FManager->Modules();
}

// The host's own subscriptions go first, so that they do not bring requests to Notify while the
// plug-ins shut down.
void TPluginHost::Stop() {
    FManager->Notifications()->UnsubscribeAll(this);
    FManager->Stop();
}

namespace {

TQParams Message(const QString& AsName) {
    TQParams params;
    params.AddString(QStringLiteral("@"), AsName);
    return params;
}

} // namespace

QList<QAction*> TPluginHost::AddPopupItems(QMenu* AMenu, TDeviceOfClick ADeviceOfClick) {
    QList<QAction*> added;
    const std::shared_ptr<IQService> folderService = FManager->ByPath(sDevPopupMenuPath);
    const IQServices* folder = Supports<IQServices>(folderService.get());
    if (!folder) return added;
    // The loop index is the item's tag, and skipped services leave gaps: with forms at 0 and 2 and
    // something else at 1, the items are dxBarButtonPlugin0 and dxBarButtonPlugin2. Numbering the
    // added items instead would make a click open the wrong form.
    for (int i = 0; i < folder->Count(); ++i) {
        const std::shared_ptr<IQService> child = folder->Items(i);
        if (!child || !Supports<IQFormService>(child.get())) continue;
        const std::shared_ptr<IQService> instance = FManager->ById(child->Id(), true);
        IQFormMessage* message = Supports<IQFormMessage>(instance.get());
        if (!Supports<IQFormService>(instance.get()) || !message) continue;
        TQParams result;
        message->SendMessage(Message(QStringLiteral("GetMessage")), &result);
        const TQParam* caption = result.ByName(QStringLiteral("Caption"));
        QAction* item = AMenu->addAction(caption ? caption->AsString() : child->Name());
        item->setObjectName(QStringLiteral("dxBarButtonPlugin%1").arg(i));
        item->setData(i);
        // The callback is copied into the item and asked at the click, so the device is not fixed
        // when the menu is built.
        connect(item, &QAction::triggered, this, [this, i, ADeviceOfClick] {
            PopupServiceClick(i, ADeviceOfClick ? ADeviceOfClick() : nullptr);
        });
        added.append(item);
    }
    return added;
}

void TPluginHost::PopupServiceClick(int AiTag, TDevice* ADev) {
    if (!ADev) return;
    // The device stays alive while its form is open, whatever happens to the list meanwhile.
    const std::shared_ptr<TDevice> keep = ADev->weak_from_this().lock();
    // The folder is looked up afresh, as it may have changed since the menu was built; hence the
    // tag is checked against the present count.
    const std::shared_ptr<IQService> folderService = FManager->ByPath(sDevPopupMenuPath);
    const IQServices* folder = Supports<IQServices>(folderService.get());
    if (!folder || AiTag < 0 || AiTag >= folder->Count()) return;
    const std::shared_ptr<IQService> child = folder->Items(AiTag);
    IQFormService* form = Supports<IQFormService>(child.get());
    if (!form) return;
    IQNotifyManager* notify = FManager->NotifyManager();
    bool subscribed = false;
    int id = -1;
    IQFormMessage* message = Supports<IQFormMessage>(child.get());
    if (form->FormNeeded() && message) {
        TQParams params = Message(sMsgSetMessage);
        params.AddString(QStringLiteral("IP"), ADev->DsIp);
        params.AddString(QStringLiteral("Name"), ADev->DsName);
        params.AddString(QStringLiteral("MAC"), ADev->DsMac);
        params.AddString(QStringLiteral("Ver"), ADev->DsVer);
        params.AddString(QStringLiteral("BindIP"), ADev->BindIP());
        message->SendMessage(params, nullptr);
        // The id stands for the name "Dll2Dev/" plus the MAC, which Notify takes apart again. A
        // NotifyId of -1 marks a device with no subscription.
        id = notify->IdByName(QStringLiteral("Dll2Dev/") + ADev->DsMac);
        if (ADev->NotifyId == -1) notify->Subscribe(id, this);
        ADev->NotifyId = id;
        subscribed = true;
    }
    qCDebug(lcPlugins).noquote() << "popup form" << child->Name() << "for" << ADev->DsMac;
    // Another popup form may open while this one runs, so the device set before is kept in outer
    // and put back afterwards. FFormDev has to be set before ShowModal, because the form's
    // requests arrive during that call.
    const std::weak_ptr<TDevice> outer = std::exchange(FFormDev, keep);
    form->ShowModal();
    FFormDev = outer;
    if (subscribed) notify->Unsubscribe(id, this);
    ADev->NotifyId = -1;
}

// A null device is ignored here, which RelayStatusReport relies on as well.
void TPluginHost::RelayReceived(TDevice* ADev, const QString& AsText) {
    if (!ADev) return;
    IQNotifyManager* notify = FManager->NotifyManager();
    TQParams params;
    params.AddString(QStringLiteral("Text"), AsText);
    notify->Send(notify->IdByName(ADev->DsMac + QStringLiteral("/Dev2Dll")), params);
}

// Eight bytes: 0xAA, zero, the command, the value with its high byte first, 0x55. Command 1 with
// value 0x12345678 is shifted by 24, 16, 8 and 0 and gives "AA 00 01 12 34 56 78 55".
void TPluginHost::RelayStatusReport(TDevice* ADev, std::uint8_t ACanCmd, std::uint32_t ACanValue) {
    QByteArray packet(8, '\0');
    packet[0] = static_cast<char>(0xAA);
    packet[2] = static_cast<char>(ACanCmd);
    for (int i = 0; i < 4; ++i)
        packet[3 + i] = static_cast<char>(ACanValue >> (24 - 8 * i));
    packet[7] = static_cast<char>(0x55);
    RelayReceived(ADev, BytesToHexStr(packet, QStringLiteral(" ")).trimmed());
}

void TPluginHost::Notify(int AId, const TQParams& AParams, bool&) {
    // "Dll2Dev/0123456789AB" has 20 characters and yields "0123456789AB". A name of another length
    // yields an empty MAC, as does the serial device's bare "Dll2Dev/".
    const QString name = FManager->NotifyManager()->NameOfId(AId);
    // "Dll2Dev/" and twelve MAC characters.
    const QString mac = name.size() == 20 ? name.mid(8) : QString();
    ISend* send = FHooks.CurrentSend ? FHooks.CurrentSend() : nullptr;
    if (!send) return;
    // The form's own device first: another row may have the same MAC (a module whose address changed).
    const std::shared_ptr<TDevice> formDev = FFormDev.lock();
    // Serial operation takes the current device without looking at the MAC. Otherwise the form's
    // device must still be in the list: the open form keeps it alive after its row is gone, so a
    // live pointer does not prove that it is listed.
    TDevice* dev = FHooks.SerialOperation && FHooks.SerialOperation() ? send->GetCurrentDev()
                   : formDev && formDev->DsMac == mac && send->GetDevices()->Contains(formDev.get())
                       ? formDev.get()
                       : send->GetDevices()->GetDevByMac(mac);
    // The request is read by position, kind first and text second. A device is required even for
    // "Log".
    if (!dev || AParams.Count() < 2) return;
    const QString kind = AParams.StringAt(0);
    const QString text = AParams.StringAt(1);
    qCDebug(lcPlugins).noquote() << "request" << name << kind;
    if (kind == QLatin1String("Log")) {
        if (FMainLog) FMainLog->AddHint(text);
    } else if (kind == QLatin1String("Str")) {
        send->SendStrToDev(dev, text);
    }
}

void TPluginHost::ShowSerialUpgrade() {
    const std::shared_ptr<IQService> service = FManager->ByPath(sUartRefloPath);
    IQFormService* form = Supports<IQFormService>(service.get());
    if (!form) return;
    // The form needs the port: the tool lets it go, and what was queued for the module goes with it.
    ISend* send = FHooks.CurrentSend ? FHooks.CurrentSend() : nullptr;
    // The port is touched after the form has been found, so a missing plug-in leaves the
    // connection open. PortClosed is called once the transceiver reports itself inactive, not
    // merely because closing was asked for.
    if (send && send->GetIsActive()) {
        if (TDevice* dev = send->GetCurrentDev()) dev->Queue().Clear();
        send->SetIsActive(false);
        if (!send->GetIsActive() && FHooks.PortClosed) FHooks.PortClosed();
    }
    // The port and the model the tool works with are the form's defaults.
    if (IQFormMessage* message = Supports<IQFormMessage>(service.get()); message && form->FormNeeded()) {
        TQParams params = Message(sMsgSetMessage);
        params.AddString(QStringLiteral("Port"), FHooks.CurrentPort ? FHooks.CurrentPort() : QString());
        params.AddString(QStringLiteral("Model"), FHooks.ProductModel ? FHooks.ProductModel() : QString());
        message->SendMessage(params, nullptr);
    }
    form->Show();
}

// The first refusal ends the round, and the forms after it are not asked. A missing folder, a
// service without the message interface and an answer without CanClose count as consent.
bool TPluginHost::QueryClose() {
    const std::shared_ptr<IQService> folderService = FManager->ByPath(sUartFormsPath);
    const IQServices* folder = Supports<IQServices>(folderService.get());
    if (!folder) return true;
    for (int i = 0; i < folder->Count(); ++i) {
        // Held while it asks: the question's event loop may run anything.
        const std::shared_ptr<IQService> child = folder->Items(i);
        IQFormMessage* message = Supports<IQFormMessage>(child.get());
        if (!message) continue;
        TQParams result;
        message->SendMessage(Message(sMsgCloseQuery), &result);
        const TQParam* canClose = result.ByName(QStringLiteral("CanClose"));
        if (canClose && !canClose->AsBoolean()) {
            qCDebug(lcPlugins).noquote() << "closing refused by" << child->Name();
            return false;
        }
    }
    return true;
}
