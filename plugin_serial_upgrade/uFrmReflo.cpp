#include "plugin_serial_upgrade/uFrmReflo.h"

#include "link/uCommCtrl.h"
#include "platform/uComm.h"
#include "platform/uDiagnostics.h"
#include "platform/uOwnerRule.h"
#include "plugin_platform/uQPlugins.h"
#include "plugin_serial_upgrade/uRefloTexts.h"
#include "ui_uFrmReflo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace {

const QStringList InstructionLines = {
    QStringLiteral("【升级步骤】"),
    QStringLiteral("1、按住[升级键], 给模块上电"),
    QStringLiteral("2、选串口号,产品型号,固件"),
    QStringLiteral("3、点升级按钮,等待完成"),
    QStringLiteral("[Update Steps]"),
    QStringLiteral("1.Please push [Reload] and repower"),
    QStringLiteral("2.Select serial port ,product model and FW path"),
    QStringLiteral("3.Push [Start Update] button"),
};

QString OpenAndClosePort(const QString& AsPort) {
    TComm comm;
    comm.SetCommName(AsPort.toLocal8Bit());
    if (!comm.StartComm())
        return QStringLiteral("%1: %2").arg(
            AsPort, comm.LastError().isEmpty() ? QStringLiteral("cannot be opened") : comm.LastError());
    comm.StopComm();
    return {};
}

// The loader runs with the user's rights: the tool's folder, the loader's folder and the loader itself keep
// the owner rule, so nobody else can have put another program there. "<path>: <why>" for the first that
// does not; empty when all do.
QString LoaderOwnerBreach(const QString& AsHostFolder, const QString& AsLoader) {
    const std::pair<QString, TeOwnedKind> chain[] = {
        {AsHostFolder, TeOwnedKind::okFolder},
        {QFileInfo(AsLoader).absolutePath(), TeOwnedKind::okFolder},
        {AsLoader, TeOwnedKind::okFile}};
    for (const auto& [path, kind] : chain) {
        const QString breach = OwnerRuleBreach(path, kind);
        if (!breach.isEmpty()) return QStringLiteral("%1: %2").arg(QDir::cleanPath(path), breach);
    }
    return {};
}

// How a loader that gave no verdict ended, in Chinese and in English.
std::pair<QString, QString> EndText(const TConsoleRunner::TEnd& AEnd) {
    switch (AEnd.Kind) {
    case TConsoleRunner::TEndKind::ekExited:
        return {QStringLiteral("退出码 %1").arg(AEnd.iExitCode),
                QStringLiteral("exit status %1").arg(AEnd.iExitCode)};
    case TConsoleRunner::TEndKind::ekCrashed:
        return {QStringLiteral("被信号 %1 结束").arg(AEnd.iExitCode),
                QStringLiteral("ended by signal %1").arg(AEnd.iExitCode)};
    case TConsoleRunner::TEndKind::ekTimedOut:
        break;
    }
    return {QStringLiteral("长时间无输出，已被结束"), QStringLiteral("ended after a silence")};
}

} // namespace

TfrmReflo::TfrmReflo(QWidget* AHostWindow, IQLocalizer* ALocalizer, TRefloOptions AOptions)
    : QWidget(AHostWindow, Qt::Tool), ui(std::make_unique<Ui::TfrmReflo>()), FLocalizer(ALocalizer),
      FOptions(std::move(AOptions)), FRunner(new TConsoleRunner(this)) {
    if (!FOptions.TestPort) FOptions.TestPort = OpenAndClosePort;
    if (!FOptions.Message)
        FOptions.Message = [this](const QString& t, const QString& s) {
            QMessageBox::information(this, t, s);
        };
    if (!FOptions.ChooseFile)
        FOptions.ChooseFile = [this](const QString& c, const QString& f) {
            return QFileDialog::getOpenFileName(this, QString(), c, f);
        };
    ui->setupUi(this);
    FormCreate(AHostWindow);
}

TfrmReflo::~TfrmReflo() {
    FRunner->Stop();
    if (FLocalizer && FiListener) FLocalizer->RemoveListener(FiListener);
}

void TfrmReflo::FormCreate(QWidget* AHostWindow) {
    const QRect area = AHostWindow ? AHostWindow->frameGeometry()
                       : screen()  ? screen()->availableGeometry()
                                   : QRect();
    if (area.isValid()) move(area.center() - rect().center());

    ui->cxComboBoxChip->addItems({"RN34", "RN35", "RN52", "RN53"});
    ui->cxComboBoxChip->setCurrentText(QStringLiteral("RN52"));
    ui->cxComboBoxComNo->installEventFilter(this);
    auto* status = new QLabel(ui->dxStatusBar1);
    status->setObjectName("dxStatusBar1Text");
    ui->dxStatusBar1->addWidget(status, 1);
    QFont font = ui->cxRichEditLog->font();
    font.setPointSize(10);
    ui->cxRichEditLog->setFont(font);
    for (const QString& line : InstructionLines)
        AddLog(line);

    connect(ui->cxButtonStartUp, &QPushButton::clicked, this, &TfrmReflo::StartUpClick);
    connect(ui->cxButtonEditFileButton, &QToolButton::clicked, this, &TfrmReflo::ChooseFile);
    connect(ui->cxButtonEditFile, &QLineEdit::textChanged, ui->cxButtonEditFile, &QLineEdit::setToolTip);

    FRunner->SetInputToOutput(true);
    FRunner->SetMaxTimeAfterLastOutput(FOptions.iSilenceLimit);
    FRunner->SetTickMs(FOptions.iTickMs);
    FRunner->SetKillGraceMs(FOptions.iKillGraceMs);
    FRunner->RegisterOnNewLine([this](const QString& AsLine) { NewLine(AsLine); });
    FRunner->RegisterOnTerminateProcess([this](const auto& AInfo) { TerminateProcess(AInfo); });
    FRunner->RegisterOnTerminated([this](const auto& AEnd) { Terminated(AEnd); });

    SetStatus(TeStatus::sNoStart);
    // The window comes up in the tool's language and follows every switch.
    if (FLocalizer) FiListener = FLocalizer->AddListener([this] { TranslationChanged(); });
    TranslationChanged();
}

QString TfrmReflo::Text(const char* AsKey) const {
    return RefloText(FLocalizer, AsKey);
}

void TfrmReflo::AddLog(const QString& AsText) {
    QString text = AsText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ui->cxRichEditLog->appendPlainText(text);
}

void TfrmReflo::SetStatus(const QString& AsText) {
    if (auto* label = ui->dxStatusBar1->findChild<QLabel*>("dxStatusBar1Text")) label->setText(AsText);
}

void TfrmReflo::SetStatus(TeStatus AeStatus) {
    FeStatus = AeStatus;
    SetStatus(Text(StatusKey(AeStatus)));
}

void TfrmReflo::TranslationChanged() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(Text("resCptFwForm"));
    ui->cxLabelComNo->setText(Text("resCptFwcxLabelComNo"));
    ui->cxLabelChip->setText(Text("resProductmodel"));
    ui->cxLabelFile->setText(Text("resCptFwcxLabelFirmPath"));
    ui->cxButtonStartUp->setText(Text("resCptFwcxButtonReflo"));
    QApplication::restoreOverrideCursor();
}

QString TfrmReflo::HostFolder() const {
    QString dir =
        FOptions.sHostFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FOptions.sHostFolder;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

QString TfrmReflo::LoaderPath() const {
    return HostFolder() + sFlashLoaderRelPath;
}

void TfrmReflo::StartUpClick() {
    ui->cxRichEditLog->clear();
    const int generation = ++FiStartGeneration;
    const QString port = ui->cxComboBoxComNo->currentText();
    // A loader still at work is ended first, and the port is tested once it has gone: it may hold the port.
    FRunner->Stop();
    if (!FRunner->IsIdle())
        AddLog(QStringLiteral(
            "正在等待上一个升级程序结束……\r\nWaiting for the previous flash loader to end..."));
    FRunner->WhenIdle([this, generation, port] {
        if (generation == FiStartGeneration) TestPortThenStart(generation, port);
    });
}

void TfrmReflo::TestPortThenStart(int AiGeneration, const QString& AsPort) {
    const QString failure = FOptions.TestPort(AsPort);
    if (!failure.isEmpty()) {
        AddLog(failure);
        SetStatus(TeStatus::sCommErr);
        return;
    }
    QTimer::singleShot(FOptions.iPortSettleMs, this, [this, AiGeneration, AsPort] {
        if (AiGeneration == FiStartGeneration) ContinueStart(AsPort);
    });
}

void TfrmReflo::ContinueStart(const QString& AsPort) {
    const QString file = ui->cxButtonEditFile->text();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        AddLog(QStringLiteral("固件文件不存在\r\nFile does not exist"));
        return;
    }
    const QString loader = LoaderPath();
    const QFileInfo info(loader);
    if (!info.isFile() || !info.isExecutable()) {
        FOptions.Message(
            QStringLiteral("信息提示"),
            QStringLiteral("找不到升级程序，或它不能运行：\n%1\n请把 STMicroelectronics 的 STMFlashLoader "
                           "命令行程序（或接受同样参数的程序）放在这里，并允许它运行（chmod +x）。\n\n"
                           "The flash loader is missing or cannot be run:\n%1\nPut STMicroelectronics' "
                           "STMFlashLoader command-line program (or a program that takes the same switches) "
                           "there and make it executable (chmod +x).")
                .arg(loader));
        return;
    }
    const QString unsafe = LoaderOwnerBreach(HostFolder(), loader);
    if (!unsafe.isEmpty()) {
        FOptions.Message(
            QStringLiteral("信息提示"),
            QStringLiteral(
                "升级程序未运行：%1\n只运行属于本用户或 root、且别人不能修改的升级程序"
                "（它和它所在的文件夹都不能让组或其他用户写入：chmod go-w）。\n\n"
                "The flash loader was not run: %1\nOnly a loader that belongs to this user or root and "
                "that nobody else can change is run (neither it nor its folders may be writable by "
                "group or others: chmod go-w).")
                .arg(unsafe));
        return;
    }
    const QStringList args =
        FlashLoaderArguments(LoaderPortOf(AsPort), ChipOfModel(ui->cxComboBoxChip->currentText()), file,
                             ui->cxTextEditRunFrom->text());
    FRunner->Stop();
    if (FRunner->IsIdle()) {
        FRunner->SetWorkingDirectory(HostFolder());
        FRunner->SetProgram(loader);
        FRunner->SetArguments(args);
        qCDebug(lcPluginReflo).noquote() << "starting" << loader << args;
        if (!FRunner->Execute()) {
            AddLog(QStringLiteral("升级程序无法启动：%1\r\nThe flash loader could not be started: %1")
                       .arg(FRunner->ErrorString()));
            SetStatus(TeStatus::sFail);
            return;
        }
    }
    SetStatus(TeStatus::sWait);
}

void TfrmReflo::NewLine(const QString& AsLine) {
    qCDebug(lcPluginReflo).noquote() << "loader:" << AsLine;
    for (const TLoaderVerdict& v : JudgeLoaderLine(AsLine)) {
        if (!v.sLog.isEmpty()) AddLog(v.sLog);
        if (v.bAnswerEmptyLine) FRunner->SendLine(QString());
        SetStatus(v.Status);
    }
}

void TfrmReflo::TerminateProcess(const TConsoleRunner::TTerminateInfo& AInfo) {
    if (AInfo.iMaxTimeAfterBeginning > 0)
        AddLog(QString::asprintf("MaxTimeAfterBeginning : %d   SinceBeginning : %d",
                                 AInfo.iMaxTimeAfterBeginning, AInfo.iSinceBeginning));
    if (AInfo.iMaxTimeAfterLastOutput > 0)
        AddLog(QString::asprintf("MaxTimeAfterLastOutput: %d   SinceLastOutput: %d",
                                 AInfo.iMaxTimeAfterLastOutput, AInfo.iSinceLastOutput));
}

// A loader that ends without any verdict has not upgraded the module: say so, and how it ended.
void TfrmReflo::Terminated(const TConsoleRunner::TEnd& AEnd) {
    qCDebug(lcPluginReflo) << "loader ended, kind" << static_cast<int>(AEnd.Kind) << "status"
                           << AEnd.iExitCode;
    if (FeStatus != TeStatus::sWait) return;
    const auto [chinese, english] = EndText(AEnd);
    AddLog(
        QStringLiteral("升级程序已结束，没有给出结果（%1）\r\nThe flash loader ended without a result (%2)")
            .arg(chinese, english));
    SetStatus(TeStatus::sFail);
}

void TfrmReflo::closeEvent(QCloseEvent* AEvent) {
    ++FiStartGeneration;
    const bool running = FRunner->IsRunning();
    FRunner->Stop();
    if (running && FeStatus == TeStatus::sWait) {
        AddLog(QStringLiteral("升级已中止（窗口已关闭）\r\nUpgrade stopped: the window was closed"));
        SetStatus(TeStatus::sFail);
    }
    // Hidden, not destroyed: the next show finds the log and the settings.
    AEvent->accept();
}

bool TfrmReflo::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == ui->cxComboBoxComNo && AEvent->type() == QEvent::MouseButtonPress) FillPorts();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmReflo::FillPorts() {
    const QString text = ui->cxComboBoxComNo->currentText();
    ui->cxComboBoxComNo->clear();
    ui->cxComboBoxComNo->addItems(GetSerialPortNames());
    ui->cxComboBoxComNo->setEditText(text);
}

void TfrmReflo::ChooseFile() {
    const QString file =
        FOptions.ChooseFile(ui->cxButtonEditFile->text(), QStringLiteral("Hex File (*.hex);;All File (*)"));
    if (!file.isEmpty()) ui->cxButtonEditFile->setText(file);
}
