#pragma once
// The main window of both configuration tools. It holds its form and composes the concerns that do the
// work (module actions, serial and search drop-downs, operation mode, device list, languages, console and
// batch list, parameter panel, UI inspector); the variant decides the panel and a few texts.

#include "infra/uRichEditCtrl.h"
#include "reflash/uRefloFleet.h"
#include "workbench/uVariant.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmMain;
}
class QToolButton;
class TLanguageMenu;
class TLogViewSink;
class TModuleActions;
class TPanelFit;
class TPluginHost;
class TStatusMonitor;
class ISubject_Reflo;
class TSerialMenu;
class TSoftCfg;
class TConsoleBox;
class TBatchList;
class TDeviceList;
class TOperationMode;
class TPlanActions;
class TFleetUpgrade;
class TSearchMenu;
class TUartTrx;
class TUdpTrx;
class TfrmView;

// The launcher, in the folder above the tool's own.
QString LauncherPath();
// A settings file that could not be written as the program ends, when no window is left to say so.
void ReportWriteFailureAtExit(const QString& AsError);

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // What tests and the start-up may replace: the message boxes and the start of another program.
    struct THooks {
        std::function<bool(const QString& AsTitle, const QString& AsText)> Confirm;
        std::function<void(const QString& AsText)> Message;
        std::function<bool(const QString& AsProgram, const QStringList& AArgs)> StartProgram;
        std::function<void(TUartTrx*)> TrxCreated;
        QString sPluginFolder; // where the plug-ins are; empty: the program's folder
        std::function<void(TUdpTrx*)> UdpTrxCreated;
        // A device's web page; false when no browser could be started.
        std::function<bool(const QString& AsUrl)> OpenUrl;
        // The plan file to apply and the file to export parameters into (AsStart: the last one); empty:
        // cancelled. File dialogs unless set.
        std::function<QString(const QString& AsStart)> AskPlanFile;
        std::function<QString(const QString& AsStart)> AskExportFile;
        // Apply the plan, only compare, or neither; a question box unless set.
        std::function<int(const QString& AsQuestion)> AskApply;
        // "升级固件" while several modules are checked: all of them (2), only the one (1), neither (0); a
        // question box unless set.
        std::function<int(int AiChecked)> AskUpgradeScope;
        // The network upgrades' durations (tests shorten them).
        TRefloTiming RefloTiming;
        std::optional<int> iRebootMs; // unset: TRefloFleet::DefaultRebootMs
    };

    explicit TfrmMain(const TVariant& AVariant, THooks AHooks = {}, QWidget* AParent = nullptr);
    ~TfrmMain() override;

    // Sets every keyed caption, hint and title from the current language.
    void TranslationChanged();

    TRichEditCtrl* MainLog() const { return FMainLog.get(); }
    TModuleActions* Actions() const { return FActions; }
    IParamPanel* Panel() const { return FPanel.get(); }
    TLanguageMenu* Languages() const { return FLanguages; }
    TSerialMenu* SerialMenu() const { return FSerialMenu; }
    TPluginHost* PluginHost() const { return FPluginHost; }
    TStatusMonitor* StatusMonitor() const { return FStatusMonitor; }
    TSearchMenu* SearchMenu() const { return FSearchMenu; }
    TDeviceList* DeviceList() const { return FDevList; }
    TOperationMode* OperationMode() const { return FModes; }
    TBatchList* BatchList() const { return FBatch; }
    TPlanActions* PlanActions() const { return FPlanActions; }
    TFleetUpgrade* FleetUpgrade() const { return FFleetUpgrade; }
    // The UI inspector, once it has been shown.
    TfrmView* UiInspector() const { return FfrmView; }
    QTimer* ParamChangeTimer() { return &tmrParamChange; }

    // "debug=on" / "debug=off": the debug switch and the "UI debug" button.
    void SetDebugSwitch(bool AbOn);
    // The "UI debug" button: the inspector, made on first use, shown without blocking the window.
    void ShowUiInspector();
    // Network operation and a search, for a tool started with --udp.
    void StartInNetworkOperation();
    // The serial drop-down, opened without waiting for it to close (its key, a failed open, a close).
    void ShowSerialMenu();

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Asks the plug-ins first (a running serial upgrade may keep the tool open); then ends every network
    // upgrade the window opened (asking once while any runs): its dialogs close and take no further request.
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildBar();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void UpdateActions();
    void ReturnToLauncher();
    void ShowParamChange();
    void ApplyOperationLayout(bool AbNetwork);
    void OpenDeviceListPane();
    void ShowSelection(int AiChecked, const QString& AsCaption);
    void CreateNetworkParts();
    void CreateKeys();
    void FitDeviceListPane();
    void RestorePlace();
    void StorePlace();
    void ShowPortSwitchKey();
    void CreatePlanActions();

    std::unique_ptr<Ui::TfrmMain> ui;
    const TVariant& FVariant;
    THooks FHooks;
    std::shared_ptr<TLogViewSink> FLogSink;
    std::unique_ptr<TRichEditCtrl> FMainLog;
    std::unique_ptr<IParamPanel> FPanel;
    TSerialMenu* FSerialMenu = nullptr;
    TLanguageMenu* FLanguages = nullptr;
    TModuleActions* FActions = nullptr;
    TPanelFit* FPanelFit = nullptr;
    TConsoleBox* FConsole = nullptr;
    TBatchList* FBatch = nullptr;
    TPluginHost* FPluginHost = nullptr;
    TStatusMonitor* FStatusMonitor = nullptr;
    // The network upgrade server, made when the first upgrade dialog opens; the dialogs observe it.
    std::shared_ptr<ISubject_Reflo> FISubject_Reflo;
    std::unique_ptr<TSoftCfg> FSoftCfg;
    TSearchMenu* FSearchMenu = nullptr;
    TDeviceList* FDevList = nullptr;
    TOperationMode* FModes = nullptr;
    TPlanActions* FPlanActions = nullptr;
    TFleetUpgrade* FFleetUpgrade = nullptr;
    QToolButton* FPlanButton = nullptr;
    TfrmView* FfrmView = nullptr;
    QToolButton* FUartButton = nullptr;
    QToolButton* FSearchButton = nullptr;
    QToolButton* FUiDebugButton = nullptr;
    QToolButton* FLangButton = nullptr;
    QTimer tmrParamChange;
    QTimer tmrActionUpdate;
    bool FbShown = false;
    int FiDevPaneWanted = 0; // the device list pane's width still to be given, 0 once it has it
    int FiDevPaneStored = 0; // the pane's width as the window was left last time
    int FiDevPaneShown = 0;  // its width while last shown
};
