#pragma once
// The network firmware upgrade dialog: one module's MAC, address, the local address and the firmware file,
// the start button, why a start was refused, and the three steps in the path bar. A thin form over
// TRefloUpgrade, which does the work and is the observer the upgrade server hands this module's requests
// to. Several dialogs may be open at once, one per module, all on the main window's one server.
//
// Its title names the module (MAC and address); a new one opens cascaded from the last one still open, never
// exactly on top of one. Closing it (Esc, the close button, the main window closing) while an attempt runs
// asks first; a yes ends the attempt at once, so that another dialog for the module can start. A closed
// dialog is freed.

#include "reflash/uRefloUpgrade.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFrmDevReflo;
}
class ILogSink;
class TDevice;

class TFrmDevReflo : public QDialog, public IObserver_Reflo {
    Q_OBJECT
public:
    // What tests may replace: the file-open dialog (an empty text: cancelled).
    struct THooks {
        std::function<QString(QWidget* AParent, const QString& AsFilter)> AskFile;
    };
    static QString FileFilter();

    // Creates the window on the server and shows it at once (non-modal), centred on AOwner.
    TFrmDevReflo(QWidget* AOwner, std::shared_ptr<ISubject_Reflo> APIRefloSvr, TRefloTiming ATiming = {},
                 THooks AHooks = {});
    ~TFrmDevReflo() override;

    void SetHooks(THooks AHooks);
    TRefloUpgrade& Upgrade() { return *FUpgrade; }
    // Shows the state of one step in the path bar (text in brackets after the step's name; a failure mark).
    void ShowStep(int AiIndex, const QString& AsText, bool AbFailed);

    // IObserver_Reflo: the dialog's entry points; the server's calls reach the upgrade it registers.
    void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess, std::unique_ptr<QIODevice>& AStream,
                        QString& AsRefusal) override;
    void HandleTftpUdpRead(const QByteArray&, const TUdpBindingInfo&) override {}
    void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                   const QString& AsSvrIp) override;
    bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                 const QString& AsSvrIp) override;
    QString GetDevIp() override;
    bool GetbEnable() override;
    void SetbEnable(bool Value) override;
    TBootpClaim ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;

    // Esc and the dialog's own ends: they close it as the close button does (asking first while an attempt
    // runs).
    void done(int AiResult) override;

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void FormCreate();
    void cxButtonStartUpClick();
    void ChooseFile();
    void FileTextChanged(const QString& AsText);
    void RememberInputs();
    void ShowRefusal(const QString& AsWhy);
    // The caption and the module: the running attempt's, else the one the fields name.
    void UpdateTitle();
    void PlaceCascaded();
    // While an attempt runs: whether the user agrees to end it (false also when the dialog went meanwhile).
    bool ConfirmEnd();

    std::unique_ptr<Ui::TFrmDevReflo> ui;
    std::unique_ptr<TRefloUpgrade> FUpgrade;
    THooks FHooks;
};

// Where a new dialog opens: at AFirst when no other is open, else one step down and right of the last one
// opened (AOpen: the open dialogs' positions in opening order); wrapped to the top or left edge of the
// screen's area where it would leave it, and moved on by steps while it would lie exactly on an open one.
QPoint CascadedPosition(const QPoint& AFirst, const QList<QPoint>& AOpen, const QSize& ASize,
                        const QRect& AArea, int AiStep);

// The main window closes: while upgrades run, asks once (AAsk: title, text; true to go on) whether to end
// them all; then closes every upgrade dialog of the window without asking again. False when the user keeps
// them (the window stays open).
bool CloseDeviceUpgrades(QWidget* AMainWindow,
                         const std::function<bool(const QString& AsTitle, const QString& AsText)>& AAsk);

// The window's upgrade server, made on first use (its log on the main log).
std::shared_ptr<ISubject_Reflo> UpgradeServer(std::shared_ptr<ISubject_Reflo>& AServer,
                                              std::shared_ptr<ILogSink> AMainLog);

// The device list's "升级固件": the server is made on first use (its log on the main log), then a new dialog
// for the device with the stored firmware path, the device's MAC, its address as seen from here and the
// local address it was found on. Null when there is no device; whether the device is usable (PingReply) is
// the device list's to check.
TFrmDevReflo* OpenDeviceUpgrade(QWidget* AMainWindow, std::shared_ptr<ISubject_Reflo>& AServer, TDevice* ADev,
                                std::shared_ptr<ILogSink> AMainLog, TRefloTiming ATiming = {});
