// A plug-in of the tests: the popup form services a device list shows. "Probe" answers "GetMessage" with
// a caption and, while open, writes to the main log, sends a text to the module and shows what the module
// sends back; "Plain" answers without a caption; "NoMessage" answers no messages; "Sub" is a folder.
#include "plugin_platform/uQFormService.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A dialog that is also the receiver of a module's notifications. SetDevice ties it to one MAC,
// Request sends to that module or the log, and Notify shows what comes back.
class TProbeForm : public QDialog, public IQNotify {
public:
    // The host window is the parent, so a test finds the form among that window's children by its
    // object name, for example "frmProbe".
    TProbeForm(IQPluginManager* AManager, const QString& AsName)
        : QDialog(AManager->HostWindow()), FManager(AManager) {
        setObjectName("frm" + AsName);
        auto* layout = new QVBoxLayout(this);
        FReceived = new QLabel(this);
        FReceived->setObjectName("lblReceived");
        layout->addWidget(FReceived);
        // The caption doubles as the object name, by which the tests find and click the button.
        const auto button = [&](const char* name, auto onClick) {
            auto* b = new QPushButton(QString::fromLatin1(name), this);
            b->setObjectName(QString::fromLatin1(name));
            connect(b, &QPushButton::clicked, this, onClick);
            layout->addWidget(b);
        };
        button("btnLog", [this] { Request("Log", "a line from the probe"); });
        button("btnStr", [this] { Request("Str", "AT+VER\r\n"); });
        button("btnClose", [this] { accept(); });
    }
    // The notify manager was given a plain pointer to this form, so the subscription must end
    // before the form does.
    ~TProbeForm() override { FManager->NotifyManager()->Unsubscribe(FiDev2Dll, this); }

    // Unsubscribing comes first because it needs the old id, which the new device's id then
    // replaces.
    void SetDevice(const QString& AsMac) {
        IQNotifyManager* notify = FManager->NotifyManager();
        notify->Unsubscribe(FiDev2Dll, this);
        FsMac = AsMac;
        FiDev2Dll = notify->IdByName(AsMac + "/Dev2Dll");
        notify->Subscribe(FiDev2Dll, this);
    }
    // Texts are appended, since an answer may arrive in several pieces.
    void Notify(int, const TQParams& AParams, bool&) override {
        FReceived->setText(FReceived->text() + AParams.StringAt(0));
    }

private:
    // The two directions use mirrored names: requests go to "Dll2Dev/<MAC>", answers come from
    // "<MAC>/Dev2Dll". Kind must be added before Text, because the host goes by position.
    void Request(const QString& AsKind, const QString& AsText) {
        IQNotifyManager* notify = FManager->NotifyManager();
        TQParams params;
        params.AddString("Kind", AsKind).AddString("Text", AsText);
        notify->Send(notify->IdByName("Dll2Dev/" + FsMac), params);
    }

    IQPluginManager* FManager;
    QLabel* FReceived;
    QString FsMac;
    int FiDev2Dll = -1;
};

// "@=SetMessage;IP=…;…": the parameters of a message as the form got them, in order.
QString Describe(const TQParams& AParams) {
    QStringList parts;
    for (int i = 0; i < AParams.Count(); ++i)
        parts << AParams.Items(i)->Name() + "=" + AParams.Items(i)->AsString();
    return parts.join(';');
}

std::shared_ptr<TQFormService> Probe(IQPluginManager* AManager, const QString& AsName, bool AbCaption) {
    return std::make_shared<TQFormService>(
        AsName, [AManager, AsName] { return new TProbeForm(AManager, AsName); }, true,
        [AbCaption](QWidget* AForm, const TQParams& AParams, TQParams* AResult) {
            // The parameter "@" carries the name of the message; without it the empty string
            // matches neither case below.
            const QString message = AParams.ByName("@") ? AParams.ByName("@")->AsString() : QString();
            // Without a caption the menu item shows the service's own name, as "Plain" does.
            if (message == "GetMessage" && AResult && AbCaption)
                AResult->AddString("Caption", "Probe module");
            if (message == "SetMessage" && AForm) {
                // The property lets a test read the parameters without knowing this class.
                AForm->setProperty("setMessage", Describe(AParams));
                // The cast holds because this service's own factory creates nothing but
                // TProbeForm. A SetMessage has to carry a MAC, as the value is used directly.
                static_cast<TProbeForm*>(AForm)->SetDevice(AParams.ByName("MAC")->AsString());
            }
        });
}

} // namespace

class TTestPopupsPlugin : public QObject, public IQPluginModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IQPluginModule_iid)
    Q_INTERFACES(IQPluginModule)
public:
    // The order of adding is the order of the menu items. "NoMessage" and "Sub" are there to be
    // left out of the menu.
    void Register(IQPluginManager* AManager) override {
        IQServices* folder = AManager->Services()->ForcePath(sDevPopupMenuPath);
        folder->Add(Probe(AManager, "Probe", true));
        folder->Add(Probe(AManager, "Plain", false));
        folder->Add(std::make_shared<TQFormService>(
            "NoMessage", [] { return new QDialog; }, true));
        folder->ForcePath("Sub");
    }
    // The names must match those added in Register. If the folder is no longer there, nothing is
    // left to remove.
    void Unregister(IQPluginManager* AManager) override {
        if (auto* folder = Supports<IQServices>(AManager->ByPath(sDevPopupMenuPath).get()))
            for (const char* name : {"Probe", "Plain", "NoMessage", "Sub"})
                folder->Remove(QString::fromLatin1(name));
    }
};

#include "popup_plugin.moc"
