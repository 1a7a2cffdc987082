#include "workbench/uMain.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uIniFile.h"
#include "infra/uProcessSettings.h"
#include "infra/uResStrings.h"
#include "link/uUartTrx.h"
#include "ui_uMain.h"
#include "workbench/uBatchList.h"
#include "workbench/uCaptions.h"
#include "workbench/uConsoleBox.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uLogView.h"
#include "workbench/uModuleActions.h"
#include "workbench/uPanelFit.h"
#include "workbench/uPluginHost.h"
#include "workbench/uSerialMenu.h"
#include "workbench/uSoftCfg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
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
};

} // namespace

QString LauncherPath() {
    return QFileInfo(GetAppPath() + QStringLiteral("../Orvex_LoRa")).absoluteFilePath();
}

TfrmMain::TfrmMain(const TVariant& AVariant, THooks AHooks, QWidget* AParent)
    : QMainWindow(AParent), ui(std::make_unique<Ui::TfrmMain>()), FVariant(AVariant),
      FHooks(std::move(AHooks)) {
    if (!FHooks.Confirm)
        FHooks.Confirm = [this](const QString& t, const QString& s) {
            return QMessageBox::question(this, t, s, QMessageBox::Ok | QMessageBox::Cancel) ==
                   QMessageBox::Ok;
        };
    if (!FHooks.Message)
        FHooks.Message = [this](const QString& s) { QMessageBox::information(this, windowTitle(), s); };
    if (!FHooks.StartProgram)
        FHooks.StartProgram = [](const QString& p, const QStringList& a) {
            return QProcess::startDetached(p, a);
        };
    ui->setupUi(this);
    BuildBar();
    // The value combos get their entries first, so that the texts restored from SoftCfg.ini find them.
    FSerialMenu->FillValueCombos();
    FSoftCfg = std::make_unique<TSoftCfg>(FSerialMenu->Combos());
    FSoftCfg->Restore();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    if (!FSoftCfg->Store()) ReportWriteFailureAtExit(LastWriteError());
}

void ReportWriteFailureAtExit(const QString& AsError) {
    std::fprintf(stderr, "%s: settings not saved: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(AsError));
}

void TfrmMain::BuildBar() {
    QToolBar* bar = ui->barMain;
    // The port switch: shows "open" while closed and "close" while open; its drop-down is the serial menu.
    FUartButton = new QToolButton(bar);
    FUartButton->setObjectName("dxBarLargeButtonUart");
    FUartButton->setPopupMode(QToolButton::MenuButtonPopup);
    FUartButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FUartButton->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    auto* serialMenu = new QMenu(FUartButton);
    serialMenu->setObjectName("dxBarPopupMenuSerial");
    serialMenu->setTitle(QStringLiteral("设置串口参数"));
    FSerialMenu = new TSerialMenu(serialMenu);
    auto* serialAction = new QWidgetAction(serialMenu);
    serialAction->setDefaultWidget(FSerialMenu);
    serialMenu->addAction(serialAction);
    FUartButton->setMenu(serialMenu);
    FUartButton->setDefaultAction(ui->ActionUartOpen);
    bar->addWidget(FUartButton);

    ui->ActionEnCfg->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->ActionEntm->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    ui->ActionUartQuery->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->ActionSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    bar->addAction(ui->ActionEnCfg);
    bar->addAction(ui->ActionEntm);
    bar->addAction(ui->ActionUartQuery);
    bar->addAction(ui->ActionSearch);
    ui->ActionSearch->setVisible(false); // shown in network operation only
    ui->ActionReflo->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    bar->addAction(ui->ActionReflo);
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

    FLangButton = new QToolButton(bar);
    FLangButton->setObjectName("dxBarLargeButtonLang");
    FLangButton->setText(QStringLiteral("语言"));
    FLangButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    FLangButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FLangButton->setPopupMode(QToolButton::InstantPopup);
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

void TfrmMain::FormCreate() {
    FLogSink = std::make_shared<TLogViewSink>(ui->cxRichEditLog);
    FMainLog = std::make_unique<TRichEditCtrl>(FLogSink, QString());
    FMainLog->SetHeadFilter(MainLogHeadFilter);
    FMainLog->SetMsgFontSize(12);
    FSerialMenu->FillValueCombos();
    if (gIniOpt) bShowStream = gIniOpt->ATShowStream();

    FPanel = FVariant.CreatePanel(ui->panelHost);
    ui->layoutPanelHost->addWidget(FPanel->Widget());
    // The panel is shown whole (its width follows the language); the log takes what is left.
    ui->scrollPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->splitterMain->setStretchFactor(ui->splitterMain->indexOf(ui->paneParams), 0);
    ui->splitterMain->setStretchFactor(ui->splitterMain->indexOf(ui->cxGroupBoxLog), 1);
    FPanelFit = new TPanelFit(ui->scrollPanel, ui->splitterMain, FPanel->Widget(), this);

    TModuleActions::THooks hooks;
    hooks.LineSettings = [this] { return FSerialMenu->LineSettings(); };
    hooks.ConfirmFactoryReset = [this] {
        return FHooks.Confirm(GetResText("resInformationtitle"), GetResText("resInformationText"));
    };
    hooks.PortStateChanged = [this](bool) { UpdateActions(); };
    hooks.OpenFailed = [this] { ShowSerialMenu(); };
    hooks.PortClosed = [this] { ShowSerialMenu(); };
    hooks.TrxCreated = FHooks.TrxCreated;
    hooks.RcvStr = [this](TDevice* ADev, const QString& AsText) {
        if (FPluginHost) FPluginHost->RelayReceived(ADev, AsText);
    };
    FActions = new TModuleActions(this, FVariant.Family, FLogSink, FMainLog.get(), FPanel.get(), hooks);

    connect(ui->ActionUseUart, &QAction::triggered, FActions, &TModuleActions::UseUart);
    connect(ui->ActionUartOpen, &QAction::triggered, FActions, &TModuleActions::OpenPort);
    connect(ui->ActionUartClose, &QAction::triggered, FActions, &TModuleActions::ClosePort);
    connect(ui->ActionEnCfg, &QAction::triggered, this, [this] {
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
    FConsole->SetSendGetter([this] { return FActions->Send(); });
    FConsole->RegisterOnClearLog([this] { FLogSink->Clear(); });
    FBatch = new TBatchList(ui->batchHost);
    ui->layoutBatchHost->addWidget(FBatch);
    FBatch->SetSendGetter([this] { return FActions->Send(); });
    FBatch->RegisterOnMessage([this](const QString& AsText) { FHooks.Message(AsText); });
    FBatch->CmdListFile()->RegisterOnReadFailed([this](const QString& AsText) { FMainLog->AddWarn(AsText); });
    FBatch->CmdListFile()->RegisterOnWriteFailed([this](const QString& AsText) { FHooks.Message(AsText); });
    FBatch->RegisterOnImportSwitched([this](bool) {
        ApplyCaptions(this, {{"cxGroupBoxParams", "resParamArea"}});
    });

    FSerialMenu->RegisterOnChanged([this] {
        FActions->SerialSettingsChanged(FSerialMenu->PortName());
        UpdateActions();
    });
    if (FSerialMenu->PortName().isEmpty() && !sComname.isEmpty())
        SetComboText(FSerialMenu->Combos()[2], sComname);

    // Languages last, so that every concern's captions are there to be translated.
    FLanguages = new TLanguageMenu(FLangButton, FLangButton->menu(), this);
    FLanguages->Localizer().AddListener([this] { TranslationChanged(); });
    if (!FLanguages->LoadLanguages(GetLanguageIniPath(), gIniSys ? gIniSys->SystemLocale() : -1))
        FMainLog->AddWarn(QStringLiteral("Language file not written: %1").arg(LastWriteError()));

    TPluginHost::THooks pluginHooks;
    pluginHooks.CurrentSend = [this] { return FActions->Send(); };
    pluginHooks.SerialOperation = [this] { return dynamic_cast<TUartTrx*>(FActions->Send()) != nullptr; };
    pluginHooks.PortClosed = [this] { UpdateActions(); };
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
    UpdateActions();
}

void TfrmMain::showEvent(QShowEvent* AEvent) {
    QMainWindow::showEvent(AEvent);
    if (!FbShown) {
        FbShown = true;
        FormShow();
    }
}

void TfrmMain::FormShow() {
    FPluginHost->Start(FHooks.sPluginFolder.isEmpty() ? GetAppPath() : FHooks.sPluginFolder);
    FPanel->ApplyModelLayout(iSelect);
    FPanelFit->Fit();
    const QString title = QStringLiteral("%1-%2 V%3")
                              .arg(MakerWord, TitleModelLabel(FVariant, iSelect),
                                   GetFileVersionText(QCoreApplication::applicationFilePath()));
    setWindowTitle(title);
    QApplication::setApplicationDisplayName(QString());
    ui->ActionUseUart->trigger();
    UpdateActions();
}

void TfrmMain::FormDestroy() {
    tmrActionUpdate.stop();
    tmrParamChange.stop();
    if (FActions) FActions->Shutdown();
    // The plug-ins' windows go while the localiser they listen to is still there.
    if (FPluginHost) FPluginHost->Stop();
    FMainLog.reset();
    if (FLanguages && !FLanguages->SaveLanguages()) ReportWriteFailureAtExit(LastWriteError());
}

void TfrmMain::TranslationChanged() {
    ApplyCaptions(this, WindowCaptions);
    ApplyCaptions(this, {{"ActionSet", FVariant.sSaveActionKey.toLatin1().constData()},
                         {"cxlblparamchange", FVariant.sParamChangeKey.toLatin1().constData()}});
    if (FPanel) {
        FPanel->TranslationChanged();
        if (FPanelFit) FPanelFit->Fit();
    }
    if (FConsole) FConsole->TranslationChanged();
    if (FBatch) FBatch->TranslationChanged();
}

void TfrmMain::UpdateActions() {
    const bool active = FActions && FActions->IsActive();
    ui->ActionEnCfg->setEnabled(active);
    ui->ActionEntm->setEnabled(active);
    ui->ActionUartQuery->setEnabled(active);
    ui->ActionSet->setEnabled(active);
    QAction* shown = active ? ui->ActionUartClose : ui->ActionUartOpen;
    if (FUartButton->defaultAction() != shown) {
        QMenu* menu = FUartButton->menu();
        FUartButton->setDefaultAction(shown);
        FUartButton->setMenu(menu);
    }
}

// The serial drop-down, opened without waiting for it to close, so that whatever opened it goes on.
void TfrmMain::ShowSerialMenu() {
    if (QMenu* menu = FUartButton->menu(); menu && FUartButton->isVisible())
        menu->popup(FUartButton->mapToGlobal(QPoint(0, FUartButton->height())));
}

void TfrmMain::ShowParamChange() {
    ui->cxlblparamchange->setVisible(iParamChanged == 1);
}

void TfrmMain::ReturnToLauncher() {
    iSelect = 0;
    const QString launcher = LauncherPath();
    if (QFileInfo(launcher).isFile() && FHooks.StartProgram(launcher, {QStringLiteral("0")})) {
        close();
        return;
    }
    FHooks.Message(FVariant.sLauncherMissing);
}
