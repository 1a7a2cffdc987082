/*
 * Assembles the main window and connects its parts, which mostly know each other only through the
 * callbacks given to them here. The constructor builds the bar, restores the stored field texts,
 * creates the parts in dependency order and then restores the window's size. The first show starts
 * the plug-ins and enters serial operation. Most callbacks look members up when they run, because
 * some parts are created later than the callbacks that use them. A mode switch passes through one
 * layout method, and a timer and events both refresh the enabled state of the actions. Closing
 * asks the running work first, and the destructor stops the parts before it writes the settings.
 */
#include "workbench/uMain.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uIniFile.h"
#include "infra/uProcessSettings.h"
#include "infra/uResStrings.h"
#include "link/uUartTrx.h"
#include "reflash/uDevReflo.h"
#include "ui_uMain.h"
#include "workbench/uBatchList.h"
#include "workbench/uCaptions.h"
#include "workbench/uConsoleBox.h"
#include "workbench/uDeviceList.h"
#include "workbench/uFleetUpgrade.h"
#include "workbench/uFrmView.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uLogView.h"
#include "workbench/uModuleActions.h"
#include "workbench/uOperationMode.h"
#include "workbench/uPanelFit.h"
#include "workbench/uPlanActions.h"
#include "workbench/uPluginHost.h"
#include "workbench/uSearchMenu.h"
#include "workbench/uSerialMenu.h"
#include "workbench/uShortcuts.h"
#include "workbench/uSoftCfg.h"
#include "workbench/uStatusMonitor.h"
#include "workbench/uToolBarItems.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QWidgetAction>

#include <cstdio>

namespace {

// Keyed captions of the window itself; the panel and the console keep their own tables.
const QList<TCaption> WindowCaptions = {
    {"ActionEnCfg", "resCptActionEnCfg"},
    {"ActionEntm", "resCptActionEntm"},
    {"ActionUartClose", "resCptActionUartClose"},
    {"ActionUartOpen", "resCptActionUartOpen"},
    {"ActionUartQuery", "resCptActionUartQuery"},
    {"ActionSearch", "resCptActionSearch"},
    {"ActionUseUart", "resCptActionUseUart"},
    {"ActionUseUdp", "resCptActionUseUdp"},
    {"ActionReflo", "resCptActionReflo"},
    {"btnSet", "resCptbtnSet"},
    {"ButtonID", "resCptcxBtnID"},
    {"ButtonRecover", "resCptcxBtnRecover"},
    {"ButtonRestart", "resCptcxBtnRestart"},
    {"ButtonVer", "resCptcxBtnVer"},
    {"dxBarLargeButtonLang", "resCptdxBarLargeButtonLang"},
    {"cxGroupBoxParams", "resParamArea"},
    {"cxGroupBoxDevs", "resCptcxGroupBoxDevs"},
    {"dxBarLargeButtonSelect", "resCptSelectModel"},
    {"dxBarLargeButtonSelect", "resCptSelectModel", TCaptionKind::ckToolTip},
    {"dxBarLargeButtonPlan", "resCptPlanMenu"},
    {"ActionPlanExport", "resCptPlanExport"},
    {"ActionPlanApply", "resCptPlanApply"},
    {"ActionPlanCancel", "resCptPlanCancel"},
};

// A large bar button with its caption under the icon.
QToolButton* NewBarButton(QToolBar* ABar, const char* AsName, QStyle::StandardPixmap AIcon) {
    // The button is created but not placed, because the callers differ in where it goes and
    // whether its bar item starts hidden. The object name matters: several of these names are also
    // keys in WindowCaptions.
    auto* button = new QToolButton(ABar);
    button->setObjectName(QLatin1String(AsName));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(ABar->style()->standardIcon(AIcon));
    return button;
}

// The button's drop-down: a menu holding one form of settings, which is returned.
template <class TForm>
TForm* AttachDropDown(QToolButton* AButton, const char* AsMenuName, const QString& AsTitle) {
    // Ownership runs as a chain: the button owns the menu, the menu owns the action, and the
    // action takes over the form as its default widget. The returned pointer is therefore only
    // borrowed and lives as long as the button. MenuButtonPopup keeps two click areas, the button
    // for its default action and the arrow for this menu.
    auto* menu = new QMenu(AButton);
    menu->setObjectName(QLatin1String(AsMenuName));
    menu->setTitle(AsTitle);
    auto* form = new TForm(menu);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(form);
    menu->addAction(action);
    AButton->setPopupMode(QToolButton::MenuButtonPopup);
    AButton->setMenu(menu);
    return form;
}

} // namespace

QString LauncherPath() {
    // The relative part is appended without a separator, so GetAppPath() has to end with one.
    return QFileInfo(GetAppPath() + QStringLiteral("../Orvex_LoRa")).absoluteFilePath();
}

TfrmMain::TfrmMain(const TVariant& AVariant, THooks AHooks, QWidget* AParent)
    : QMainWindow(AParent), ui(std::make_unique<Ui::TfrmMain>()), FVariant(AVariant),
      FHooks(std::move(AHooks)) {
    // Confirm, Message and StartProgram get defaults here and are called later without a test. The
    // other hooks may stay empty, so code that calls one of those directly tests it first.
    if (!FHooks.Confirm)
        FHooks.Confirm = [this](const QString& t, const QString& s) {
            return QMessageBox::question(this, t, s, QMessageBox::Ok | QMessageBox::Cancel) ==
                   QMessageBox::Ok;
        };
    if (!FHooks.Message)
        FHooks.Message = [this](const QString& s) { QMessageBox::information(this, windowTitle(), s); };
    if (!FHooks.StartProgram)
        FHooks.StartProgram = [](const QString& p, const QStringList& a) {
            // Started detached, so the program goes on when this process ends; ReturnToLauncher
            // closes the window right after the start.
            return QProcess::startDetached(p, a);
        };
    ui->setupUi(this);
    // The window's timers are components of it, listed by the UI inspector like the rest.
    tmrParamChange.setParent(this);
    // Both timers are members held by value and also children of the window. Members are destroyed
    // before the QObject base deletes its children, and a destroyed child takes itself off its
    // parent's list, so neither timer is deleted twice.
    tmrParamChange.setObjectName(QStringLiteral("tmrParamChange"));
    tmrActionUpdate.setParent(this);
    tmrActionUpdate.setObjectName(QStringLiteral("tmrActionUpdate"));
    // Has to follow setupUi, whose bar and actions it uses, and come before the next lines, which
    // use the serial and search menus it creates.
    BuildBar();
    // The value combos get their entries first, so that the texts restored from SoftCfg.ini find them.
    FSerialMenu->FillValueCombos();
    QList<QComboBox*> stored = FSerialMenu->Combos();
    stored.append(FSearchMenu->LocalIpCombo());
    FSoftCfg = std::make_unique<TSoftCfg>(stored, GetSoftCfgIniPath());
    // Restoring comes before FormCreate, which registers the serial menu's change callback and
    // looks at the port name. The restored texts thus cannot reach FActions before it exists, and
    // the fallback port is used only where none was stored.
    FSoftCfg->Restore();
    FormCreate();
    RestorePlace();
}

TfrmMain::~TfrmMain() {
    // The place goes into FSoftCfg while the parts are still whole. FSoftCfg is written last; the
    // combos it was given are child widgets, which live until the base class destructor runs.
    StorePlace();
    FormDestroy();
    if (!FSoftCfg->Store()) ReportWriteFailureAtExit(LastWriteError());
}

// The window comes back at the size it was left at, maximised if it was, and the device list at its width.
void TfrmMain::RestorePlace() {
    const TWindowPlace place = FSoftCfg->Place();
    // A width of zero or less means no stored place, and the designed size stays. The size is set
    // before maximising, so that leaving the maximised state returns to it.
    if (place.iWidth > 0) resize(place.iWidth, place.iHeight);
    if (place.bMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    FiDevPaneStored = place.iDevPaneWidth;
}

void TfrmMain::StorePlace() {
    if (!FbShown) return; // a window never shown has no place of its own
    if (ui->cxGroupBoxDevs->isVisible()) FiDevPaneShown = ui->cxGroupBoxDevs->width();
    TWindowPlace place;
    // normalGeometry() is the size outside the maximised state. With width() a maximised window
    // would store the screen's size and have nothing smaller to go back to.
    place.iWidth = normalGeometry().width();
    place.iHeight = normalGeometry().height();
    place.bMaximized = isMaximized();
    // A width seen in this session wins over the one read at the start. With FiDevPaneShown at 0
    // and FiDevPaneStored at 300, 300 is written again, so a session without the device list does
    // not lose the width.
    place.iDevPaneWidth = FiDevPaneShown > 0 ? FiDevPaneShown : FiDevPaneStored;
    FSoftCfg->SetPlace(place);
}

void ReportWriteFailureAtExit(const QString& AsError) {
    // Goes to stderr because the callers in this file run after FMainLog has been reset.
    std::fprintf(stderr, "%s: settings not saved: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(AsError));
}

void TfrmMain::BuildBar() {
    QToolBar* bar = ui->barMain;
    // The two operation modes: their buttons are hidden; the UI inspector can show them.
    for (const auto& [name, action] : {std::pair{"dxBarLargeButtonUseUart", ui->ActionUseUart},
                                       std::pair{"dxBarLargeButtonUseUdp", ui->ActionUseUdp}}) {
        QToolButton* mode = NewBarButton(bar, name, QStyle::SP_DriveNetIcon);
        mode->setDefaultAction(action);
        // A widget on a QToolBar is shown and hidden through the action that addWidget returns;
        // setVisible on the button itself would not do it.
        bar->addWidget(mode)->setVisible(false);
    }

    // The port switch: shows "open" while closed and "close" while open; its drop-down is the serial menu.
    FUartButton = NewBarButton(bar, "dxBarLargeButtonUart", QStyle::SP_DriveNetIcon);
    FSerialMenu =
        AttachDropDown<TSerialMenu>(FUartButton, "dxBarPopupMenuSerial", QStringLiteral("设置串口参数"));
    FUartButton->setDefaultAction(ui->ActionUartOpen);
    bar->addWidget(FUartButton);

    ui->ActionEnCfg->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->ActionEntm->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    ui->ActionUartQuery->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->ActionSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    bar->addAction(ui->ActionEnCfg);
    bar->addAction(ui->ActionEntm);
    bar->addAction(ui->ActionUartQuery);
    // The search, with its drop-down of search settings; shown in network operation only.
    FSearchButton = NewBarButton(bar, "dxBarLargeButtonSearch", QStyle::SP_FileDialogContentsView);
    FSearchMenu =
        AttachDropDown<TSearchMenu>(FSearchButton, "dxBarPopupMenuSearch", QStringLiteral("设置搜索参数"));
    FSearchButton->setDefaultAction(ui->ActionSearch);
    bar->addWidget(FSearchButton)->setVisible(false);
    // The bar item and the action each have their own visibility. ApplyOperationLayout switches
    // both, so both start hidden here.
    ui->ActionSearch->setVisible(false);
    ui->ActionReflo->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    bar->addAction(ui->ActionReflo);

    // Plans: export the parameters, apply a plan, cancel it.
    FPlanButton = NewBarButton(bar, "dxBarLargeButtonPlan", QStyle::SP_FileDialogDetailedView);
    FPlanButton->setText(QStringLiteral("方案"));
    // The button has no action of its own, so a click anywhere on it opens the menu.
    FPlanButton->setPopupMode(QToolButton::InstantPopup);
    auto* planMenu = new QMenu(FPlanButton);
    planMenu->setObjectName(QStringLiteral("dxBarPopupMenuPlan"));
    for (const char* name : {"ActionPlanExport", "ActionPlanApply", "ActionPlanCancel"}) {
        // These actions belong to the window and are found again by name: CreatePlanActions
        // connects them and UpdateActions enables them through findChild. A name changed only here
        // would make those lookups return null, and UpdateActions uses the result without a test.
        // Their texts come from WindowCaptions.
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        planMenu->addAction(action);
    }
    FPlanButton->setMenu(planMenu);
    bar->addWidget(FPlanButton);
    bar->addSeparator();

    // "AT指令合并发送": three settings nothing reads; kept for the layout the technicians know.
    auto* mergeButton = new QToolButton(bar);
    mergeButton->setObjectName("dxBarSubItemMerge");
    mergeButton->setText(QStringLiteral("AT指令合并发送"));
    mergeButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    mergeButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mergeButton->setPopupMode(QToolButton::InstantPopup);
    auto* mergeMenu = new QMenu(mergeButton);
    auto* mergeForm = new QWidget(mergeMenu);
    auto* mergeLayout = new QFormLayout(mergeForm);
    const auto addEdit = [&](const char* name, const QString& caption) {
        auto* edit = new QLineEdit(mergeForm);
        edit->setObjectName(name);
        mergeLayout->addRow(caption, edit);
    };
    addEdit("dxBarEditSendOrderCount", QStringLiteral("最大合并条数"));
    addEdit("dxBarEditSendBufMax", QStringLiteral("最长字节（Bytes）"));
    addEdit("dxBarEditSendDelay", QStringLiteral("发送间隔（毫秒）"));
    auto* mergeAction = new QWidgetAction(mergeMenu);
    mergeAction->setDefaultWidget(mergeForm);
    mergeMenu->addAction(mergeAction);
    mergeButton->setMenu(mergeMenu);
    // Hidden in both modes; the UI inspector can show it.
    bar->addWidget(mergeButton)->setVisible(false);

    // Shown by "debug=on"; opens the UI inspector.
    FUiDebugButton = NewBarButton(bar, "dxBarLargeButtonUiDebug", QStyle::SP_FileDialogInfoView);
    FUiDebugButton->setText(QStringLiteral("UI debug"));
    connect(FUiDebugButton, &QToolButton::clicked, this, &TfrmMain::ShowUiInspector);
    bar->addWidget(FUiDebugButton);

    FLangButton = new QToolButton(bar);
    FLangButton->setObjectName("dxBarLargeButtonLang");
    FLangButton->setText(QStringLiteral("语言"));
    FLangButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    FLangButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FLangButton->setPopupMode(QToolButton::InstantPopup);
    // Left empty here; FormCreate hands this menu to TLanguageMenu, which fills it.
    auto* langMenu = new QMenu(FLangButton);
    langMenu->setObjectName("dxBarPopupMenuLang");
    FLangButton->setMenu(langMenu);
    bar->addWidget(FLangButton);

    auto* selectButton = new QToolButton(bar);
    selectButton->setObjectName("dxBarLargeButtonSelect");
    selectButton->setText(QStringLiteral("选择产品型号"));
    selectButton->setToolTip(QStringLiteral("选择产品型号"));
    selectButton->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    selectButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(selectButton, &QToolButton::clicked, this, &TfrmMain::ReturnToLauncher);
    bar->addWidget(selectButton);
}

// The order follows what each part needs. The log comes first because nearly everything writes to
// it, then the panel, then FActions, which takes both. The language load follows the parts with
// captions, the plug-in host follows the localiser it is given, and the timers start last. A part
// moved upwards may find a null pointer in its constructor arguments.
void TfrmMain::FormCreate() {
    FLogSink = std::make_shared<TLogViewSink>(ui->cxRichEditLog);
    FMainLog = std::make_unique<TRichEditCtrl>(FLogSink, QString());
    FMainLog->SetHeadFilter(MainLogHeadFilter);
    FMainLog->SetMsgFontSize(12);
    FSerialMenu->FillValueCombos();
    // Without an options object the log view keeps its own limits and no log file is started. A
    // stored switch alone is not enough either: the path must be filled in too.
    if (gIniOpt) {
        bShowStream = gIniOpt->ATShowStream();
        ui->cxRichEditLog->SetByteLimit(gIniOpt->LogByteLimit());
        ui->cxRichEditLog->SetLogFileMaxMiB(gIniOpt->ATLogFileMaxMiB());
        ui->cxRichEditLog->SetLastLogFile(gIniOpt->ATLogFile());
        if (gIniOpt->ATLogToFile() && !gIniOpt->ATLogFile().isEmpty())
            ui->cxRichEditLog->StartLogFile(gIniOpt->ATLogFile());
    }
    connect(ui->cxRichEditLog, &TLogView::LogFileChosen, this, [](bool AbOn, const QString& AsPath) {
        if (!gIniOpt) return;
        gIniOpt->SetATLogToFile(AbOn);
        gIniOpt->SetATLogFile(AsPath);
    });

    FPanel = FVariant.CreatePanel(ui->panelHost);
    ui->layoutPanelHost->addWidget(FPanel->Widget());
    // The panel is shown whole (its width follows the language); the log takes what is left.
    ui->scrollPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Stretch 0 against 1 gives the extra width of a growing window to the log. The panes are
    // looked up by widget, so the code does not depend on their order in the splitter.
    ui->splitterMain->setStretchFactor(ui->splitterMain->indexOf(ui->paneParams), 0);
    ui->splitterMain->setStretchFactor(ui->splitterMain->indexOf(ui->cxGroupBoxLog), 1);
    FPanelFit = new TPanelFit(ui->scrollPanel, ui->splitterMain, FPanel->Widget(), this);
    // The status grid at the foot of the parameter area (shown through the UI inspector only).
    FStatusMonitor = new TStatusMonitor(ui->cxGroupBoxParams);
    FStatusMonitor->PlaceBelow(ui->scrollPanel);
    FStatusMonitor->SetLog(FMainLog.get());
    FStatusMonitor->SetCurrentDevice(
        [this] { return FActions ? FActions->Send()->GetCurrentDev() : nullptr; });

    // FModes, FDevList and FPluginHost are created after FActions, so the callbacks that use them
    // test for null. FStatusMonitor already exists at this point and needs no test.
    TModuleActions::THooks hooks;
    hooks.LineSettings = [this] { return FSerialMenu->LineSettings(); };
    hooks.ConfirmFactoryReset = [this](int AiModules) {
        QString text = GetResText("resInformationText");
        // In network operation the question gets a second line with the number of modules
        // concerned, for instance 3; in serial operation the plain text stands alone.
        if (FModes && FModes->IsNetwork())
            text += QLatin1Char('\n') + GetResText("resResetCount").arg(AiModules);
        return FHooks.Confirm(GetResText("resInformationtitle"), text);
    };
    hooks.BatchMarkChanged = [this](TDevice* ADev) {
        if (FDevList) FDevList->UpdateDevice(ADev);
    };
    // The flag is ignored because UpdateActions asks FActions itself whether the port is active.
    hooks.PortStateChanged = [this](bool) { UpdateActions(); };
    // In network operation the port button is hidden, and ShowSerialMenu then opens nothing.
    hooks.OpenFailed = [this] { ShowSerialMenu(); };
    hooks.PortClosed = [this] { ShowSerialMenu(); };
    hooks.TrxCreated = FHooks.TrxCreated;
    hooks.RcvStr = [this](TDevice* ADev, const QString& AsText) {
        if (FPluginHost) FPluginHost->RelayReceived(ADev, AsText);
    };
    hooks.UdpTrxCreated = FHooks.UdpTrxCreated;
    hooks.CanStatus = [this](TDevice* ADev, std::uint8_t ACmd, std::uint32_t AValue) {
        FStatusMonitor->RcvCanStatus(ADev, ACmd, AValue);
        if (FPluginHost) FPluginHost->RelayStatusReport(ADev, ACmd, AValue);
    };
    FActions = new TModuleActions(this, FVariant.Family, FLogSink, FMainLog.get(), FPanel.get(), hooks);

    connect(ui->ActionUartOpen, &QAction::triggered, FActions, &TModuleActions::OpenPort);
    connect(ui->ActionUartClose, &QAction::triggered, FActions, &TModuleActions::ClosePort);
    connect(ui->ActionEnCfg, &QAction::triggered, this, [this] {
        // Disabled for the length of the call, so that a second click cannot start the command
        // again meanwhile. UpdateActions then sets it from the state of the port and not simply
        // back to enabled.
        ui->ActionEnCfg->setEnabled(false);
        FActions->EnterConfigMode();
        UpdateActions();
    });
    connect(ui->ActionEntm, &QAction::triggered, FActions, &TModuleActions::LeaveConfigMode);
    connect(ui->ActionUartQuery, &QAction::triggered, FActions, &TModuleActions::QueryAll);
    connect(ui->ActionSet, &QAction::triggered, this, [this] { FActions->SaveAll(true); });
    connect(ui->btnSet, &QPushButton::clicked, this, [this] { FActions->SaveAll(false); });
    connect(ui->ButtonVer, &QPushButton::clicked, FActions, &TModuleActions::SendVersionQuery);
    connect(ui->ButtonID, &QPushButton::clicked, FActions, &TModuleActions::SendNodeIdQuery);
    connect(ui->ButtonRestart, &QPushButton::clicked, FActions, &TModuleActions::Restart);
    connect(ui->ButtonRecover, &QPushButton::clicked, FActions, &TModuleActions::FactoryReset);
    connect(ui->ActionSetCare, &QAction::triggered, this,
            [this] { FHooks.Message(QStringLiteral("AT指令集维护")); });
    // The send box under the log and the batch list under the panel.
    FConsole = new TConsoleBox(ui->consoleHost);
    ui->layoutConsoleHost->addWidget(FConsole);
    ui->consoleHost->setMaximumHeight(150);
    ui->layoutLog->setStretch(0, 1);
    // A getter is handed over and not the pointer, because the transceiver in use changes with the
    // operation mode. Whoever stored the result of Send() could go on using one that was left.
    FConsole->SetSendGetter([this] { return FActions->Send(); });
    // Cleared through the sink and not the view, because the sink also keeps the line count and
    // entries from other threads that are not shown yet.
    FConsole->RegisterOnClearLog([this] { FLogSink->Clear(); });
    FConsole->RegisterOnDebugText([this](bool AbOn) { SetDebugSwitch(AbOn); });
    FBatch = new TBatchList(ui->batchHost);
    ui->layoutBatchHost->addWidget(FBatch);
    FBatch->SetSendGetter([this] { return FActions->Send(); });
    FBatch->RegisterOnMessage([this](const QString& AsText) { FHooks.Message(AsText); });
    FBatch->CmdListFile()->RegisterOnReadFailed([this](const QString& AsText) { FMainLog->AddWarn(AsText); });
    FBatch->CmdListFile()->RegisterOnWriteFailed([this](const QString& AsText) { FHooks.Message(AsText); });
    // Import on shows the panel with its rows; off takes both away.
    FBatch->RegisterOnImportSwitched([this](bool AbOn) {
        FBatch->setVisible(AbOn);
        ApplyCaptions(this, {{"cxGroupBoxParams", "resParamArea"}});
    });
    // These two calls need FActions and FBatch: the operation mode is given the first, and the
    // import button takes its action from the second. The plan part comes after the device list
    // its callbacks ask.
    CreateNetworkParts();
    CreatePlanActions();

    FSerialMenu->RegisterOnChanged([this] {
        FActions->SerialSettingsChanged(FSerialMenu->PortName());
        UpdateActions();
    });
    // A restored port name wins; sComname fills only an empty field. Index 2 relies on the order
    // in which Combos() lists its fields, so a new field put before the port would receive the
    // name instead.
    if (FSerialMenu->PortName().isEmpty() && !sComname.isEmpty())
        SetComboText(FSerialMenu->Combos()[2], sComname);

    // Languages last, so that every concern's captions are there to be translated.
    FLanguages = new TLanguageMenu(FLangButton, FLangButton->menu(), this);
    // The listener is added before the load, because LoadLanguages selects the start language and
    // the captions have to follow it. Without an ini object -1 is passed, which stands for the
    // system's locale.
    FLanguages->Localizer().AddListener([this] { TranslationChanged(); });
    if (!FLanguages->LoadLanguages(GetLanguageIniPath(), gIniSys ? gIniSys->SystemLocale() : -1,
                                   GetDefaultLanguageIniPath()))
        FMainLog->AddWarn(QStringLiteral("Language file not written: %1").arg(LastWriteError()));

    TPluginHost::THooks pluginHooks;
    pluginHooks.CurrentSend = [this] { return FActions->Send(); };
    // The type of the transceiver tells the mode. With no transceiver the cast of a null pointer
    // gives null, and the answer is false.
    pluginHooks.SerialOperation = [this] { return dynamic_cast<TUartTrx*>(FActions->Send()) != nullptr; };
    pluginHooks.PortClosed = [this] { UpdateActions(); };
    pluginHooks.CurrentPort = [this] { return FSerialMenu->PortName(); };
    pluginHooks.ProductModel = [this] {
        // A model the variant does not know gives an empty string, not a made-up label.
        return FVariant.KnowsModel(iSelect) ? FVariant.ModelLabel(iSelect).trimmed() : QString();
    };
    FPluginHost = new TPluginHost(this, FMainLog.get(), &FLanguages->Localizer(), pluginHooks);
    connect(ui->ActionReflo, &QAction::triggered, FPluginHost, &TPluginHost::ShowSerialUpgrade);

    // The actions' enabled state follows the port; re-evaluated on every change and when idle.
    tmrActionUpdate.setInterval(200);
    connect(&tmrActionUpdate, &QTimer::timeout, this, &TfrmMain::UpdateActions);
    tmrActionUpdate.start();
    iParamChanged = 0;
    tmrParamChange.setInterval(1000);
    connect(&tmrParamChange, &QTimer::timeout, this, &TfrmMain::ShowParamChange);
    tmrParamChange.start();
    CreateKeys();
    UpdateActions();
}

// The main commands' keys, the serial drop-down on its own key, and Tab through the bar.
void TfrmMain::CreateKeys() {
    ApplyShortcuts(this);
    auto* serialSettings = new QAction(this);
    serialSettings->setObjectName(QStringLiteral("ActionSerialSettings"));
    serialSettings->setShortcut(SerialSettingsKey);
    // The action sits in no menu or bar, and Qt lets a shortcut work only for an action added to a
    // widget, so the window itself takes it.
    addAction(serialSettings);
    connect(serialSettings, &QAction::triggered, this, [this] {
        ShowSerialMenu();
        // Same condition as in ShowSerialMenu: with the port button hidden no drop-down has
        // opened, and there is no field to put the focus in.
        if (FUartButton->isVisible()) FSerialMenu->FocusPort();
    });
    ChainBarFocus(ui->barMain);
    ApplyShortcutToolTips(this);
}

// The device list, the operation modes and the hidden import button.
void TfrmMain::CreateNetworkParts() {
    TDeviceList::THooks hooks;
    hooks.GetSend = [this] { return FActions->Send(); };
    hooks.ReadDevice = [this](TDevice* ADev) { FActions->QueryDevice(ADev); };
    hooks.Warn = [this](const QString& AsText) { FMainLog->AddWarn(AsText); };
    hooks.SelectionChanged = [this](int AiChecked, const QString& AsCaption) {
        ShowSelection(AiChecked, AsCaption);
    };
    hooks.OpenUrl = FHooks.OpenUrl;
    hooks.Message = [this](const QString& AsText) { FHooks.Message(AsText); };
    hooks.DebugText = [this](bool AbOn) { SetDebugSwitch(AbOn); };
    FDevList = new TDeviceList(hooks, ui->cxGroupBoxDevs);
    ui->layoutDevs->addWidget(FDevList);
    ui->cxGroupBoxDevs->setMinimumWidth(240);
    // The port edit shows the port the search goes to before the search starts.
    connect(ui->ActionSearch, &QAction::triggered, FSearchMenu, &TSearchMenu::ShowPortInUse);
    // Attached after the connection above, since Qt calls slots in the order they were connected.
    // With the two swapped the search would start before the port is shown.
    FDevList->AttachSearchAction(ui->ActionSearch);
    TFleetUpgrade::THooks fleet;
    fleet.GetSend = [this] { return FActions->Send(); };
    fleet.CheckedDevices = [this] { return FDevList->CheckedDevices(); };
    // AskScope stays empty unless a replacement was given. The replacement returns a plain number
    // that is cast unchecked, so it has to be a value of TScope.
    if (FHooks.AskUpgradeScope)
        fleet.AskScope = [this](int AiChecked) {
            return static_cast<TFleetUpgrade::TScope>(FHooks.AskUpgradeScope(AiChecked));
        };
    fleet.OpenSingle = [this](TDevice* ADev) {
        // Single upgrades and the fleet upgrade are given the same FISubject_Reflo, so they work
        // on one shared object. FormDestroy releases it.
        OpenDeviceUpgrade(this, FISubject_Reflo, ADev, FLogSink, FHooks.RefloTiming);
    };
    fleet.Server = [this] { return UpgradeServer(FISubject_Reflo, FLogSink); };
    fleet.RowChanged = [this](TDevice* ADev) { FDevList->UpdateDevice(ADev); };
    fleet.Timing = FHooks.RefloTiming;
    fleet.iRebootMs = FHooks.iRebootMs.value_or(TRefloFleet::DefaultRebootMs);
    // A plan's writes and restarts would cut the modules' transfers off.
    fleet.Dialog.StartRefusal = [this] {
        // An empty string lets the upgrade start, any other text is the reason for refusing.
        // ApplyRefusal in CreatePlanActions is the counterpart, so each of the two jobs holds the
        // other off. FPlanActions is created after this function, hence the test.
        return FPlanActions && FPlanActions->IsApplying()
                   ? QStringLiteral("A plan is being applied: let it end or cancel it first.")
                   : QString();
    };
    FFleetUpgrade = new TFleetUpgrade(this, FMainLog.get(), fleet);
    FDevList->SetOpenUpgrade([this](TDevice* ADev) { FFleetUpgrade->Upgrade(ADev); });
    if (gIniSearch) FSearchMenu->Fill(gIniSearch->SearchWord(), gIniSearch->SearchPort());
    FModes = new TOperationMode({ui->ActionUseUart, ui->ActionUseUdp, FActions, FDevList, FSearchMenu,
                                 [this](bool AbNetwork) { ApplyOperationLayout(AbNetwork); }},
                                this);

    // The batch list's import button, hidden like the modes' buttons.
    QToolButton* import = NewBarButton(ui->barMain, "dxBarLargeButtonImport", QStyle::SP_FileDialogListView);
    import->setDefaultAction(FBatch->ActionImport());
    // insertWidget places the button before the given action, so import sits left of the UI debug
    // button and not at the end of the bar.
    ui->barMain->insertWidget(ToolBarActionOf(FUiDebugButton), import)->setVisible(false);
}

void TfrmMain::CreatePlanActions() {
    TPlanActions::THooks hooks;
    hooks.GetSend = [this] { return FActions->Send(); };
    hooks.IsNetwork = [this] { return FModes && FModes->IsNetwork(); };
    hooks.ListedDevices = [this] { return FDevList->Devices(); };
    hooks.SerialPort = [this] { return FSerialMenu->PortName(); };
    hooks.LineSettings = [this] { return FSerialMenu->LineSettings(); };
    hooks.AdoptLine = [this](const TrOpenCom& ALine) { FSerialMenu->AdoptLine(ALine); };
    const QString filter =
        QStringLiteral("Plan (*.json *.csv);;%1").arg(GetResText(QStringLiteral("resAllFiles")));
    // The replacement is used when there is one, the file dialog otherwise. The filter is captured
    // by value because the callback outlives this function.
    hooks.AskPlanFile = FHooks.AskPlanFile ? FHooks.AskPlanFile : [this, filter](const QString& AsStart) {
        return QFileDialog::getOpenFileName(this, GetResText(QStringLiteral("resCptPlanApply")), AsStart,
                                            filter);
    };
    hooks.AskExportFile = FHooks.AskExportFile ? FHooks.AskExportFile : [this](const QString& AsStart) {
        // Exported entries join the plan the file holds: it is not replaced, so no question about that.
        QString file = QFileDialog::getSaveFileName(this, GetResText(QStringLiteral("resCptPlanExport")),
                                                    AsStart, QStringLiteral("Plan (*.json)"), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
        // A name typed without an ending gets one: "line3" becomes "line3.json", while "line3.csv"
        // stays as it is. A cancelled dialog returns an empty string, which must stay empty to be
        // recognised as a cancel.
        if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".json");
        return file;
    };
    hooks.AskApply = [this](const QString& AsQuestion) {
        if (FHooks.AskApply) return static_cast<TPlanActions::TApplyChoice>(FHooks.AskApply(AsQuestion));
        QMessageBox box(QMessageBox::Question, windowTitle(), AsQuestion, QMessageBox::Cancel, this);
        QPushButton* apply =
            box.addButton(GetResText(QStringLiteral("resPlanApply")), QMessageBox::AcceptRole);
        QPushButton* compare =
            box.addButton(GetResText(QStringLiteral("resPlanCompare")), QMessageBox::ActionRole);
        // Compare is the default, so pressing Enter without reading does not start writing to the
        // modules.
        box.setDefaultButton(compare);
        box.exec();
        if (box.clickedButton() == apply) return TPlanActions::TApplyChoice::acApply;
        if (box.clickedButton() == compare) return TPlanActions::TApplyChoice::acCompare;
        // Reached by the Cancel button, by Escape and by closing the box: whatever is neither of
        // the two added buttons changes nothing.
        return TPlanActions::TApplyChoice::acCancel;
    };
    hooks.Message = [this](const QString& AsText) { FHooks.Message(AsText); };
    hooks.RowChanged = [this](TDevice* ADev) { FDevList->UpdateDevice(ADev); };
    hooks.BusyChanged = [this] { UpdateActions(); };
    hooks.ApplyRefusal = [this] {
        return FFleetUpgrade && FFleetUpgrade->IsRunning()
                   ? QStringLiteral("A firmware upgrade of the modules runs: let it end or stop it first.")
                   : QString();
    };
    FPlanActions = new TPlanActions(this, FVariant.Family, FMainLog.get(), FPanel.get(), hooks);
    // BuildBar has created these three actions under the same names; connect needs the pointers to
    // be valid here.
    connect(findChild<QAction*>(QStringLiteral("ActionPlanExport")), &QAction::triggered, FPlanActions,
            &TPlanActions::ExportParameters);
    connect(findChild<QAction*>(QStringLiteral("ActionPlanApply")), &QAction::triggered, FPlanActions,
            &TPlanActions::ApplyPlan);
    connect(findChild<QAction*>(QStringLiteral("ActionPlanCancel")), &QAction::triggered, FPlanActions,
            &TPlanActions::Cancel);
}

void TfrmMain::showEvent(QShowEvent* AEvent) {
    QMainWindow::showEvent(AEvent);
    // Show events come again each time the window is hidden and shown, but plug-ins, title and
    // start mode are set up once. StorePlace reads the same flag.
    if (!FbShown) {
        FbShown = true;
        FormShow();
    }
}

// Up to three questions in turn: plug-ins, module upgrades, plan. The first refusal ignores the
// event, which keeps the window open, and the later questions are not asked. A plan is stopped
// only after the user has agreed.
void TfrmMain::closeEvent(QCloseEvent* AEvent) {
    // A plug-in at work (a flash loader writing a module) is not ended unasked.
    if (FPluginHost && !FPluginHost->QueryClose()) {
        AEvent->ignore();
        return;
    }
    if (!CloseDeviceUpgrades(this, FHooks.Confirm)) {
        AEvent->ignore(); // upgrades still run: the user keeps them
        return;
    }
    if (FPlanActions && FPlanActions->IsBusy()) {
        if (!FHooks.Confirm(windowTitle(), QStringLiteral("A plan is being applied. Stop it and close?"))) {
            AEvent->ignore();
            return;
        }
        FPlanActions->Stop();
    }
    QMainWindow::closeEvent(AEvent);
}

void TfrmMain::FormShow() {
    // Started before the next line, which asks the host to add its items to the device list's
    // menu.
    FPluginHost->Start(FHooks.sPluginFolder.isEmpty() ? GetAppPath() : FHooks.sPluginFolder);
    FPluginHost->AddPopupItems(FDevList->PopupMenu(), [this] { return FDevList->PopupDevice(); });
    FStatusMonitor->hide();
    // The model's layout goes first, because it can change the width that Fit then measures.
    FPanel->ApplyModelLayout(iSelect);
    FPanelFit->Fit();
    // The three values are put in by one call of arg, so a percent sign inside a model label is
    // not taken for another place marker.
    const QString title = QStringLiteral("%1-%2 V%3")
                              .arg(MakerWord, TitleModelLabel(FVariant, iSelect),
                                   GetFileVersionText(QCoreApplication::applicationFilePath()));
    setWindowTitle(title);
    // Qt can add the application's display name to window titles; with an empty one the title
    // stays as set above.
    QApplication::setApplicationDisplayName(QString());
    // Triggered like a user's choice, so that TOperationMode and ApplyOperationLayout set up
    // serial operation in the usual way.
    ui->ActionUseUart->trigger();
    UpdateActions();
}

void TfrmMain::FormDestroy() {
    // The timers stop first, since their slots reach the parts taken down below.
    tmrActionUpdate.stop();
    tmrParamChange.stop();
    // The serial drop-down goes after this window's parts: a port field that loses the focus as it goes
    // must not reach them.
    if (FSerialMenu) FSerialMenu->RegisterOnChanged({});
    // Order matters from here: the plan stops while the rows and the transceiver it may be using
    // exist, then the rows go, then FActions shuts down.
    if (FPlanActions) FPlanActions->Stop();
    if (FDevList) FDevList->ClearRows();
    if (FActions) FActions->Shutdown();
    // The plug-ins' windows go while the localiser they listen to is still there.
    if (FPluginHost) FPluginHost->Stop();
    FISubject_Reflo.reset();
    // Several parts hold FMainLog as a bare pointer and, being children of the window, are
    // destroyed later than it. Whatever still has to write to the log belongs above this line.
    FMainLog.reset();
    if (FLanguages && !FLanguages->SaveLanguages()) ReportWriteFailureAtExit(LastWriteError());
}

void TfrmMain::TranslationChanged() {
    ApplyCaptions(this, WindowCaptions);
    // The byte arrays behind constData() live until the end of this statement, so the pointers
    // serve this one call. The same list kept in a variable would hold dangling pointers.
    ApplyCaptions(this, {{"ActionSet", FVariant.sSaveActionKey.toLatin1().constData()},
                         {"cxlblparamchange", FVariant.sParamChangeKey.toLatin1().constData()}});
    if (FPanel) {
        FPanel->TranslationChanged();
        // Translated captions change the width the panel needs, so the pane is fitted again after
        // each language change.
        if (FPanelFit) FPanelFit->Fit();
    }
    if (FConsole) FConsole->TranslationChanged();
    if (FBatch) FBatch->TranslationChanged();
    if (FDevList) FDevList->TranslationChanged();
    FSerialMenu->TranslationChanged();
    FSearchMenu->TranslationChanged();
    FUartButton->menu()->setTitle(GetResText(QStringLiteral("resCptSerialMenu")));
    FSearchButton->menu()->setTitle(GetResText(QStringLiteral("resCptSearchMenu")));
    ApplyShortcutToolTips(this);
    ShowPortSwitchKey();
    if (FStatusMonitor) FStatusMonitor->TranslationChanged();
    if (FfrmView) FfrmView->setWindowTitle(GetResText(QStringLiteral("resCptInspector")));
}

// Runs every 200 ms from the timer as well as on events, so it has to stay cheap and give the same
// result when repeated.
void TfrmMain::UpdateActions() {
    const bool active = FActions && FActions->IsActive();
    ui->ActionEnCfg->setEnabled(active);
    ui->ActionEntm->setEnabled(active);
    ui->ActionUartQuery->setEnabled(active);
    ui->ActionSet->setEnabled(active);
    if (FPlanActions) {
        const bool busy = FPlanActions->IsBusy();
        const bool network = FModes && FModes->IsNetwork();
        // Applying needs a way to reach modules: an active port, or network operation, where
        // single devices are addressed without one. Idle in network operation with no port open it
        // is enabled; while a plan or export is busy only Cancel is.
        findChild<QAction*>(QStringLiteral("ActionPlanApply"))->setEnabled(!busy && (active || network));
        findChild<QAction*>(QStringLiteral("ActionPlanExport"))->setEnabled(!busy);
        findChild<QAction*>(QStringLiteral("ActionPlanCancel"))->setEnabled(busy);
    }
    QAction* shown = active ? ui->ActionUartClose : ui->ActionUartOpen;
    // Done only when the state has flipped; otherwise each tick of the timer would set the action
    // and the shortcuts again. The menu is fetched before and set again after, so the drop-down
    // stays on the button whichever action it shows.
    if (FUartButton->defaultAction() != shown) {
        QMenu* menu = FUartButton->menu();
        FUartButton->setDefaultAction(shown);
        FUartButton->setMenu(menu);
        ShowPortSwitchKey();
    }
}

// One key opens and closes the port: it belongs to whichever of the two the bar shows.
void TfrmMain::ShowPortSwitchKey() {
    QAction* shown = FUartButton->defaultAction();
    for (QAction* action : {ui->ActionUartOpen, ui->ActionUartClose}) {
        const bool current = action == shown;
        // The key is taken off the hidden one of the pair. Qt treats a key shared by two enabled
        // actions as ambiguous and triggers neither.
        action->setShortcut(current ? PortSwitchKey : QKeySequence());
        action->setToolTip(
            current ? ToolTipWithKey(action->text(), PortSwitchKey) + QLatin1Char('\n') +
                          ToolTipWithKey(GetResText(QStringLiteral("resCptSerialMenu")), SerialSettingsKey)
                    : action->text());
    }
}

// The serial drop-down, opened without waiting for it to close, so that whatever opened it goes on.
void TfrmMain::ShowSerialMenu() {
    // The menu opens at the button's lower left corner. With the button hidden, as in network
    // operation, nothing happens, so callers need not check the mode.
    if (QMenu* menu = FUartButton->menu(); menu && FUartButton->isVisible())
        menu->popup(FUartButton->mapToGlobal(QPoint(0, FUartButton->height())));
}

// Which controls each mode offers: the device list and the search in network operation, the port and the
// read in serial operation; the command toolbar in network operation only while a device is checked.
void TfrmMain::ApplyOperationLayout(bool AbNetwork) {
    // What runs on the transceiver being left stops with it.
    if (FPlanActions) FPlanActions->Stop();
    ui->ActionSetCare->setVisible(false);
    SetWidgetShown(FUiDebugButton, false);
    // isVisibleTo asks whether the pane would show along with the window, so the test also holds
    // before the window is on screen. A pane already open keeps the width the user gave it.
    if (AbNetwork && !ui->cxGroupBoxDevs->isVisibleTo(this)) OpenDeviceListPane();
    // Read before the pane is hidden in the next line, for StorePlace to write later.
    if (!AbNetwork && ui->cxGroupBoxDevs->isVisible()) FiDevPaneShown = ui->cxGroupBoxDevs->width();
    ui->cxGroupBoxDevs->setVisible(AbNetwork);
    ui->ActionSearch->setVisible(AbNetwork);
    SetWidgetShown(FSearchButton, AbNetwork);
    for (QAction* serial : {ui->ActionUartQuery, ui->ActionUartOpen, ui->ActionUartClose})
        serial->setVisible(!AbNetwork);
    SetWidgetShown(FUartButton, !AbNetwork);
    // Network operation starts with this toolbar hidden; ShowSelection brings it in once a device
    // is checked or current.
    ui->RzToolbarPfm->setVisible(!AbNetwork);
    // The command list belongs to the mode it was opened in: a switch closes it and its rows go.
    if (FBatch->ActionImport()->isChecked()) FBatch->ActionImport()->trigger();
    FBatch->SelectedDevsHint()->clear();
    UpdateActions();
}

// The list opens at the width that shows its columns whole: the window grows by that much where the screen
// has room, and the list takes it from the log. The splitter is given its sizes once it has its own: at the
// window's first layout it would otherwise share the room out again and leave the list at its least width.
void TfrmMain::OpenDeviceListPane() {
    // The stored width counts only when it is larger than what the columns need. For columns of
    // 400 and margins of 9 on both sides, 418 is needed: a stored 500 gives 500, a stored 300
    // gives 418.
    FiDevPaneWanted = std::max(FDevList->PreferredWidth() + ui->cxGroupBoxDevs->contentsMargins().left() +
                                   ui->cxGroupBoxDevs->contentsMargins().right(),
                               FiDevPaneStored);
    ui->cxGroupBoxDevs->setVisible(true);
    // The window grows up to the width the screen offers and never shrinks. At 1000 wide with 418
    // wanted, a screen of 1280 gives 1280; a window already 1500 wide on that screen stays at
    // 1500. A maximised or full-screen window is left alone.
    if (const QScreen* s = screen(); s && !isMaximized() && !isFullScreen())
        resize(std::max(width(), std::min(width() + FiDevPaneWanted, s->availableGeometry().width())),
               height());
    ui->splitterMain->installEventFilter(this);
    QTimer::singleShot(0, this, [this] { FitDeviceListPane(); });
}

// Until the window is on screen every layout may move the splitter again: the sizes are set at each of them.
void TfrmMain::FitDeviceListPane() {
    // A positive FiDevPaneWanted means the fitting is still pending. Several calls can be queued
    // at once; those that run after it has succeeded end here and do not undo a width the user has
    // since dragged.
    if (FiDevPaneWanted <= 0) return;
    QList<int> sizes = ui->splitterMain->sizes();
    const int devs = ui->splitterMain->indexOf(ui->cxGroupBoxDevs);
    const int log = ui->splitterMain->indexOf(ui->cxGroupBoxLog);
    // Only the list and the log share this room, so the parameter pane keeps its size. With 418
    // wanted, a room of 940 and a log minimum of 300, the list gets 418 and the log 522. With a
    // room of 500 only 200 would be left for the list, so its own minimum of 240 wins and the log
    // gets 260.
    const int room = sizes[devs] + sizes[log];
    sizes[devs] = std::max(std::min(FiDevPaneWanted, room - ui->cxGroupBoxLog->minimumSizeHint().width()),
                           ui->cxGroupBoxDevs->minimumWidth());
    sizes[log] = room - sizes[devs];
    ui->splitterMain->setSizes(sizes);
    // Finished only when the window is visible and the list really has the width. Until then the
    // filter stays on, and the next resize of the splitter tries again.
    if (isVisible() && ui->splitterMain->width() > 0 && ui->cxGroupBoxDevs->width() >= sizes[devs]) {
        FiDevPaneWanted = 0;
        ui->splitterMain->removeEventFilter(this);
    }
}

bool TfrmMain::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The filter sees the resize before the splitter does, so the fitting is put off until the
    // splitter has laid itself out. The event is passed on, not swallowed.
    if (AWatched == ui->splitterMain && AEvent->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { FitDeviceListPane(); });
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TfrmMain::ShowSelection(int AiChecked, const QString& AsCaption) {
    // In network operation a current device is enough to show the command toolbar, even with none
    // checked. In serial operation the toolbar is left as ApplyOperationLayout set it.
    const bool current = FActions && FActions->Send() && FActions->Send()->GetCurrentDev();
    if (FModes->IsNetwork()) ui->RzToolbarPfm->setVisible(AiChecked > 0 || current);
    FBatch->SelectedDevsHint()->setText(AsCaption);
}

void TfrmMain::SetDebugSwitch(bool AbOn) {
    bDebug = AbOn;
    SetWidgetShown(FUiDebugButton, AbOn);
}

void TfrmMain::ShowUiInspector() {
    // Created at first use and then kept. It is centred only that once, so it opens again where
    // the user moved it.
    if (!FfrmView) {
        FfrmView = new TfrmView(this);
        FfrmView->move(geometry().center() - FfrmView->rect().center());
    }
    FfrmView->show();
    FfrmView->raise();
    FfrmView->activateWindow();
}

void TfrmMain::StartInNetworkOperation() {
    // Call this after the window's first show: FormShow triggers serial operation and would undo
    // the switch.
    ui->ActionUseUdp->trigger();
    // The search runs from the event loop, once the window is up.
    QTimer::singleShot(0, this, [this] { ui->ActionSearch->trigger(); });
}

void TfrmMain::ShowParamChange() {
    // The flag is polled once a second, so the label can follow a change up to a second late. Only
    // the value 1 shows it.
    ui->cxlblparamchange->setVisible(iParamChanged == 1);
}

void TfrmMain::ReturnToLauncher() {
    // Asked before the launcher starts: a tool that stays open keeps its model too.
    if (FPluginHost && !FPluginHost->QueryClose()) return;
    iSelect = 0;
    const QString launcher = LauncherPath();
    // isFile() turns away a missing path or a folder before a start is tried. If that or the start
    // itself fails, the message below is shown and the window stays open. close() goes through
    // closeEvent, so running upgrades and plans are still asked about.
    if (QFileInfo(launcher).isFile() && FHooks.StartProgram(launcher, {QStringLiteral("0")})) {
        close();
        return;
    }
    FHooks.Message(FVariant.sLauncherMissing);
}
