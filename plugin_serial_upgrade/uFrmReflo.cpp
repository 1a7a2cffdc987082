/*
 * Runs a flash loader program from a window and turns what it prints into log lines and a status.
 * A press of the start button passes through StartUpClick, TestPortThenStart and ContinueStart,
 * with a wait before each of the last two; a refusal in either of them enables the button again.
 * Once the loader runs, the runner's callbacks take over: NewLine feeds the log and the status,
 * and Terminated closes the run. FiStartGeneration guards the two waits, so a callback that comes
 * after a close does nothing. FeStatus carries the last outcome from one callback to the next.
 */
#include "plugin_serial_upgrade/uFrmReflo.h"

#include "infra/uIniFile.h"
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
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

// The steps at the head of the log, by key.
const char* const InstructionKeys[] = {"resUpStep", "restimerHint", "resSelect", "resPointButton"};

// The log keeps this many lines; older ones go.
constexpr int MaxLogLines = 5000;
// How often the loader's lines are written to the log at most.
constexpr int LogFlushMs = 50;

// Where the firmware path is kept in the tool's settings file.
const QString SettingsSection = QStringLiteral("UartReflo");
const QString SettingsFwPath = QStringLiteral("FwPath");

// Empty when the port opened; otherwise "<port>: <why>", for example "ttyS0: cannot be opened"
// when the port object gives no reason of its own.
QString OpenAndClosePort(const QString& AsPort) {
    TComm comm;
    comm.SetCommName(AsPort.toLocal8Bit());
    if (!comm.StartComm())
        return QStringLiteral("%1: %2").arg(
            AsPort, comm.LastError().isEmpty() ? QStringLiteral("cannot be opened") : comm.LastError());
    // Closed before the answer goes back, because the loader is a process of its own and has to
    // open the port itself.
    comm.StopComm();
    return {};
}

// The loader runs with the user's rights: the tool's folder, the loader's folder and the loader itself keep
// the owner rule, so nobody else can have put another program there. "<path>: <why>" for the first that
// does not; empty when all do.
QString LoaderOwnerBreach(const QString& AsHostFolder, const QString& AsLoader) {
    // Outermost folder first. The loop ends at the first breach, so the message names one path
    // even when several break the rule.
    const std::pair<QString, TeOwnedKind> chain[] = {
        {AsHostFolder, TeOwnedKind::okFolder},
        {QFileInfo(AsLoader).absolutePath(), TeOwnedKind::okFolder},
        {AsLoader, TeOwnedKind::okFile}};
    for (const auto& [path, kind] : chain) {
        const QString breach = OwnerRuleBreach(path, kind);
        // HostFolder ends in a slash; cleanPath takes it off for the message.
        if (!breach.isEmpty()) return QStringLiteral("%1: %2").arg(QDir::cleanPath(path), breach);
    }
    return {};
}

} // namespace

// Hooks the caller left empty get the real port test and Qt dialogs; a hook that was set is kept,
// which lets a test run without dialogs. They are filled before FormCreate, so the later code
// calls them without checking for empty ones.
TfrmReflo::TfrmReflo(QWidget* AHostWindow, IQLocalizer* ALocalizer, TRefloOptions AOptions)
    : QWidget(AHostWindow, Qt::Tool), ui(std::make_unique<Ui::TfrmReflo>()), FLocalizer(ALocalizer),
      FOptions(std::move(AOptions)), FRunner(new TConsoleRunner(this)), FLogFlush(new QTimer(this)) {
    if (!FOptions.TestPort) FOptions.TestPort = OpenAndClosePort;
    if (!FOptions.Message)
        FOptions.Message = [this](const QString& t, const QString& s) {
            QMessageBox::information(this, t, s);
        };
    if (!FOptions.Ask)
        FOptions.Ask = [this](const QString& t, const QString& s) {
            return QMessageBox::question(this, t, s, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                   QMessageBox::Yes;
        };
    if (!FOptions.ChooseFile)
        FOptions.ChooseFile = [this](const QString& c, const QString& f) {
            return QFileDialog::getOpenFileName(this, QString(), c, f);
        };
    // Must come before FormCreate, which works on the widgets created here.
    ui->setupUi(this);
    FormCreate(AHostWindow);
}

TfrmReflo::~TfrmReflo() {
    // Stopped while the members still exist: the runner is a child object, deleted by the base
    // class only after ui and the pending lines are gone, and its callbacks use both.
    FRunner->Stop();
    // The listener captures this window, so it must not outlive it. FiListener stays 0 when none
    // was added.
    if (FLocalizer && FiListener) FLocalizer->RemoveListener(FiListener);
    // The tool is ending: nobody is left to read a failure but its terminal.
    const QString unsaved = SaveFwPath();
    if (!unsaved.isEmpty()) qCWarning(lcPluginReflo).noquote() << "firmware path not saved:" << unsaved;
}

void TfrmReflo::FormCreate(QWidget* AHostWindow) {
    // Centred on the host window, or on the screen without one. A host frame of 800x600 at
    // (100,100) has its centre at (499,399); a window of 400x300 has its own at (199,149), so it
    // moves to (300,250).
    const QRect area = AHostWindow ? AHostWindow->frameGeometry()
                       : screen()  ? screen()->availableGeometry()
                                   : QRect();
    if (area.isValid()) move(area.center() - rect().center());

    ui->cxComboBoxChip->addItems(RefloModels());
    // The model shown until the host or the user gives another. It is set before the signals are
    // connected below, so it does not count as the user's choice.
    ui->cxComboBoxChip->setCurrentText(QStringLiteral("RN52"));
    ui->cxComboBoxComNo->installEventFilter(this);
    FStatusText = new QLabel(ui->dxStatusBar1);
    FStatusText->setObjectName("dxStatusBar1Text");
    ui->dxStatusBar1->addWidget(FStatusText);
    // Beside the status: the loader's own words for a failure. It takes what room is left, never more.
    FStatusDetail = new QLabel(ui->dxStatusBar1);
    FStatusDetail->setObjectName("dxStatusBar1Detail");
    // With Ignored the label's text has no say in the width, so a long loader line cannot force
    // the window wider; the tool tip holds the full text.
    FStatusDetail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FStatusDetail->setTextFormat(Qt::PlainText);
    ui->dxStatusBar1->addWidget(FStatusDetail, 1);
    QFont font = ui->cxRichEditLog->font();
    font.setPointSize(10);
    ui->cxRichEditLog->setFont(font);
    ui->cxRichEditLog->setMaximumBlockCount(MaxLogLines);
    // Single shot: QueueLoaderLine starts it with the first waiting line, and an idle window has
    // no timer running.
    FLogFlush->setSingleShot(true);
    FLogFlush->setInterval(LogFlushMs);
    connect(FLogFlush, &QTimer::timeout, this, &TfrmReflo::FlushLog);

    connect(ui->cxButtonStartUp, &QPushButton::clicked, this, &TfrmReflo::StartUpClick);
    connect(ui->cxButtonEditFileButton, &QToolButton::clicked, this, &TfrmReflo::ChooseFile);
    connect(ui->cxButtonEditFile, &QLineEdit::textChanged, ui->cxButtonEditFile, &QLineEdit::setToolTip);
    // Typing and picking both end here. FbApplying tells them from changes made by TakeHostValues
    // and FillPorts, which must not lock the field against later host values.
    connect(ui->cxComboBoxComNo, &QComboBox::editTextChanged, this, [this] {
        if (!FbApplying) FbPortChosen = true;
    });
    connect(ui->cxComboBoxChip, &QComboBox::editTextChanged, this, [this] {
        if (!FbApplying) FbModelChosen = true;
    });

    FRunner->SetInputToOutput(true);
    FRunner->SetMaxTimeAfterLastOutput(FOptions.iSilenceLimit);
    FRunner->SetTickMs(FOptions.iTickMs);
    FRunner->SetKillGraceMs(FOptions.iKillGraceMs);
    FRunner->RegisterOnNewLine([this](const QString& AsLine) { NewLine(AsLine); });
    FRunner->RegisterOnTerminateProcess([this](const auto& AInfo) { TerminateProcess(AInfo); });
    FRunner->RegisterOnTerminated([this](const auto& AEnd) { Terminated(AEnd); });

    LoadSettings();
    SetStatus(TeStatus::sNoStart);
    // The window comes up in the tool's language and follows every switch.
    if (FLocalizer) FiListener = FLocalizer->AddListener([this] { TranslationChanged(); });
    // Called once by hand, as the listener only reports later switches. It also writes the steps
    // to the log, because FbLogIsInstructions starts out true.
    TranslationChanged();
}

QString TfrmReflo::Text(const char* AsKey) const {
    return RefloText(FLocalizer, AsKey);
}

void TfrmReflo::AddLog(const QString& AsText) {
    FlushLog(); // what the loader printed before stays before
    QString text = AsText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ui->cxRichEditLog->appendPlainText(text);
}

// Lines wait here for FlushLog instead of going to the view one by one. When the queue is full the
// oldest line goes and is counted: if 5003 lines come within one interval, the first 3 are dropped
// and FiDroppedLines is 3.
void TfrmReflo::QueueLoaderLine(const QString& AsLine) {
    if (AsLine.trimmed().isEmpty()) return; // the empty answer echoed, or a loader's blank line
    if (FPendingLines.size() >= MaxLogLines) {
        FPendingLines.removeFirst();
        ++FiDroppedLines;
    }
    FPendingLines.append(LoaderLineForLog(AsLine));
    // A running timer is not started again; otherwise steady output would push the flush back with
    // each line and the log would stand still.
    if (!FLogFlush->isActive()) FLogFlush->start();
}

// Called by the timer, and directly by AddLog and Terminated. Stopping the timer first means that
// a direct call leaves no second flush behind; the next queued line starts a full interval.
void TfrmReflo::FlushLog() {
    FLogFlush->stop();
    if (FPendingLines.isEmpty()) return;
    if (FiDroppedLines > 0) FPendingLines.prepend(Text("resLinesDropped").arg(FiDroppedLines));
    const QString text = FPendingLines.join(QLatin1Char('\n'));
    FPendingLines.clear();
    FiDroppedLines = 0;
    ui->cxRichEditLog->appendPlainText(text);
}

// Changes the shown text only. FeStatus keeps its value, so the next language switch replaces this
// text with that of the recorded status.
void TfrmReflo::SetStatus(const QString& AsText) {
    FStatusText->setText(AsText);
}

void TfrmReflo::SetStatus(TeStatus AeStatus) {
    SetStatus(AeStatus, QString());
}

// An empty detail wipes the one before, so the words of an old failure do not stay beside a new
// status.
void TfrmReflo::SetStatus(TeStatus AeStatus, const QString& AsDetail) {
    FeStatus = AeStatus;
    SetStatus(Text(StatusKey(AeStatus)));
    FStatusDetail->setText(AsDetail);
    FStatusDetail->setToolTip(AsDetail);
}

void TfrmReflo::ShowInstructions() {
    ui->cxRichEditLog->clear();
    for (const char* key : InstructionKeys)
        ui->cxRichEditLog->appendPlainText(Text(key));
}

void TfrmReflo::TranslationChanged() {
    // Override cursors form a stack: each set needs its restore, so a return added in between
    // would leave the wait cursor on for the whole program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(Text("resCptFwForm"));
    ui->cxLabelComNo->setText(Text("resCptFwcxLabelComNo"));
    ui->cxLabelChip->setText(Text("resProductmodel"));
    ui->cxLabelFile->setText(Text("resCptFwcxLabelFirmPath"));
    ui->cxButtonStartUp->setText(Text("resCptFwcxButtonReflo"));
    // The text-only overload on purpose: the one that takes a TeStatus would clear the failure
    // detail, which has to survive a language switch.
    SetStatus(Text(StatusKey(FeStatus)));
    // Writing the steps clears the log, so this is done only while no run has put its own output
    // there.
    if (FbLogIsInstructions) ShowInstructions();
    QApplication::restoreOverrideCursor();
}

QString TfrmReflo::HostFolder() const {
    QString dir =
        FOptions.sHostFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FOptions.sHostFolder;
    // Callers append a relative path directly: "/opt/tool" becomes "/opt/tool/", while a folder
    // that already ends in a slash stays as it is.
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

QString TfrmReflo::LoaderPath() const {
    return HostFolder() + sFlashLoaderRelPath;
}

void TfrmReflo::SetRunGoing(bool AbGoing) {
    FbRunGoing = AbGoing;
    ui->cxButtonStartUp->setEnabled(!AbGoing);
}

// First stage of a start: clears the log, takes the port, saves the firmware path and waits until
// the runner is idle. An empty port ends it before the button is disabled, so nothing has to be
// undone there.
void TfrmReflo::StartUpClick() {
    if (FbRunGoing) return; // a second press (a double click) while the first run goes
    // Lines of the last run that are still queued must go too, or the next flush would put them
    // into the new run's log.
    FPendingLines.clear();
    FiDroppedLines = 0;
    ui->cxRichEditLog->clear();
    FbLogIsInstructions = false;
    const QString port = ui->cxComboBoxComNo->currentText();
    if (port.trimmed().isEmpty()) {
        AddLog(Text("resChoosePort"));
        FStatusDetail->setText(Text("resChoosePort"));
        ui->cxComboBoxComNo->setFocus();
        return;
    }
    const QString unsaved = SaveFwPath();
    if (!unsaved.isEmpty()) AddLog(Text("resSettingsNotSaved").arg(unsaved));
    SetRunGoing(true);
    // Each wait carries the number of its own start. If this press makes it 1 and a close raises
    // it to 2 in the meantime, the callback that holds 1 finds no match and does nothing; StopRun
    // has already enabled the button.
    const int generation = ++FiStartGeneration;
    // A loader stopped by a close may still be ending; the port is tested once it has gone: it may hold it.
    if (!FRunner->IsIdle()) AddLog(Text("resWaitPrevious"));
    FRunner->WhenIdle([this, generation, port] {
        if (generation == FiStartGeneration) TestPortThenStart(generation, port);
    });
}

// Second stage: a failed port test ends the start with sCommErr, and a good one leads to
// ContinueStart after the settling time.
void TfrmReflo::TestPortThenStart(int AiGeneration, const QString& AsPort) {
    const QString failure = FOptions.TestPort(AsPort);
    if (!failure.isEmpty()) {
        AddLog(failure);
        SetStatus(TeStatus::sCommErr, LoaderLineForLog(failure));
        SetRunGoing(false);
        return;
    }
    // The number is compared again because the window can be closed during this delay. With this
    // window as context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(FOptions.iPortSettleMs, this, [this, AiGeneration, AsPort] {
        if (AiGeneration == FiStartGeneration) ContinueStart(AsPort);
    });
}

// Last stage. The port is the one read at the press, but the file, the model and the run address
// are read only now, so an edit made during the waits still counts. Each refusal has to call
// SetRunGoing(false), or the button would stay disabled.
void TfrmReflo::ContinueStart(const QString& AsPort) {
    const QString file = ui->cxButtonEditFile->text();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        AddLog(Text("resNoFile"));
        SetRunGoing(false);
        return;
    }
    const QString loader = LoaderPath();
    const QFileInfo info(loader);
    if (!info.isFile() || !info.isExecutable()) {
        FOptions.Message(Text("resInfoTitle"), Text("resLoaderMissing").arg(loader));
        SetRunGoing(false);
        return;
    }
    // Checked just before the start and after the test for existence, so a missing loader gets its
    // own message instead of one about ownership.
    const QString unsafe = LoaderOwnerBreach(HostFolder(), loader);
    if (!unsafe.isEmpty()) {
        FOptions.Message(Text("resInfoTitle"), Text("resLoaderUnsafe").arg(unsafe));
        SetRunGoing(false);
        return;
    }
    const QStringList args =
        FlashLoaderArguments(LoaderPortOf(AsPort), ChipOfModel(ui->cxComboBoxChip->currentText()), file,
                             ui->cxTextEditRunFrom->text());
    FRunner->SetWorkingDirectory(HostFolder());
    FRunner->SetProgram(loader);
    FRunner->SetArguments(args);
    qCDebug(lcPluginReflo).noquote() << "starting" << loader << args;
    if (!FRunner->Execute()) {
        AddLog(Text("resNotStarted").arg(FRunner->ErrorString()));
        SetStatus(TeStatus::sFail, FRunner->ErrorString());
        SetRunGoing(false);
        return;
    }
    // Terminated reads this value: a run that is still at sWait when the loader ends has given no
    // result.
    SetStatus(TeStatus::sWait);
}

void TfrmReflo::NewLine(const QString& AsLine) {
    qCDebug(lcPluginReflo).noquote() << "loader:" << LoaderLineForLog(AsLine);
    // Queued before it is judged: AddLog flushes the queue first, so the loader's own line stands
    // above the text that explains it.
    QueueLoaderLine(AsLine);
    // One line may give several verdicts. They are applied in order, and the status of the last
    // one stays.
    for (const TLoaderVerdict& v : JudgeLoaderLine(AsLine)) {
        if (v.sLogKey) AddLog(Text(v.sLogKey));
        // An empty line is the answer to a loader that waits for input before it goes on.
        if (v.bAnswerEmptyLine) FRunner->SendLine(QString());
        SetStatus(v.Status, IsFailureStatus(v.Status) ? LoaderLineForLog(AsLine.trimmed()) : QString());
    }
}

void TfrmReflo::TerminateProcess(const TConsoleRunner::TTerminateInfo& AInfo) {
    // A limit of zero or less is not in force and gets no line.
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
    // Brings out the last lines even when a verdict was seen and nothing more is added to the log
    // below.
    FlushLog();
    // A status set by a verdict is left alone, so a loader that reported success keeps it whatever
    // its exit code. Otherwise the run counts as failed, and the way it ended becomes the detail,
    // for example "exit status 1".
    if (FeStatus == TeStatus::sWait) {
        QString how;
        switch (AEnd.Kind) {
        case TConsoleRunner::TEndKind::ekExited:
            how = Text("resEndExit").arg(AEnd.iExitCode);
            break;
        case TConsoleRunner::TEndKind::ekCrashed:
            how = Text("resEndSignal").arg(AEnd.iExitCode);
            break;
        case TConsoleRunner::TEndKind::ekTimedOut:
            how = Text("resEndSilence");
            break;
        }
        AddLog(Text("resNoResult").arg(how));
        SetStatus(TeStatus::sFail, how);
    }
    SetRunGoing(false);
}

// The question can let other events in while it is open, so a second close request may arrive;
// FbAsking turns that one down instead of asking twice.
bool TfrmReflo::QueryClose() {
    if (FbAsking) return false; // the question is up already: it decides
    if (!FRunner->IsRunning()) return true;
    FbAsking = true;
    // The window may be destroyed while the question is open. The pointer is then null, no member
    // may be touched any more, and the answer is true because there is nothing left to keep open.
    const QPointer<TfrmReflo> self(this);
    const bool stop = FOptions.Ask(Text("resCptFwForm"), Text("resAskStop"));
    if (!self) return true;
    FbAsking = false;
    if (!stop) return false;
    StopRun();
    return true;
}

void TfrmReflo::StopRun() {
    ++FiStartGeneration; // a start still waiting for the port is dropped
    // The loader may have ended by itself while the question was open. Then its result stays, and
    // neither the log nor the status speaks of a stop.
    if (FRunner->IsRunning()) {
        FRunner->Stop();
        AddLog(Text("resStopped"));
        SetStatus(TeStatus::sFail, Text("resStopped"));
    }
    FRunner->Stop(); // what it left behind goes too
    SetRunGoing(false);
}

// Fills only the fields the user has left alone, and leaves a field as it is when the host gives
// no port or a model that maps to nothing.
void TfrmReflo::TakeHostValues(const QString& AsPort, const QString& AsToolModel) {
    if (FbRunGoing) return;
    const QString model = RefloModelOfToolModel(AsToolModel);
    FbApplying = true;
    if (!FbPortChosen && !AsPort.isEmpty()) ui->cxComboBoxComNo->setEditText(AsPort);
    if (!FbModelChosen && !model.isEmpty()) ui->cxComboBoxChip->setCurrentText(model);
    FbApplying = false;
}

void TfrmReflo::closeEvent(QCloseEvent* AEvent) {
    if (!QueryClose()) {
        AEvent->ignore();
        return;
    }
    // Needed even when no question was asked: QueryClose also says yes while a start is still
    // waiting, and that start has to be dropped here.
    StopRun();
    const QString unsaved = SaveFwPath();
    if (!unsaved.isEmpty()) AddLog(Text("resSettingsNotSaved").arg(unsaved));
    // Hidden, not destroyed: the next show finds the log and the settings.
    AEvent->accept();
}

bool TfrmReflo::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The list is filled before the box handles the press, so it shows the ports present now. The
    // event is then passed on, and the box opens as usual.
    if (AWatched == ui->cxComboBoxComNo && AEvent->type() == QEvent::MouseButtonPress) FillPorts();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmReflo::FillPorts() {
    const QString text = ui->cxComboBoxComNo->currentText();
    // Clearing the box changes its text, which would otherwise count as the user's choice. The old
    // flag value is put back instead of false, so a caller that had it set keeps it.
    const bool applying = std::exchange(FbApplying, true); // the text stays what it was
    ui->cxComboBoxComNo->clear();
    ui->cxComboBoxComNo->addItems(GetSerialPortNames());
    ui->cxComboBoxComNo->setEditText(text);
    FbApplying = applying;
}

void TfrmReflo::ChooseFile() {
    const QString file =
        FOptions.ChooseFile(ui->cxButtonEditFile->text(), QStringLiteral("Hex File (*.hex);;All File (*)"));
    // A cancelled dialog gives an empty name, and the path stays as it was.
    if (file.isEmpty()) return;
    ui->cxButtonEditFile->setText(file);
    const QString unsaved = SaveFwPath();
    if (!unsaved.isEmpty()) AddLog(Text("resSettingsNotSaved").arg(unsaved));
}

void TfrmReflo::LoadSettings() {
    if (FOptions.sSettingsFile.isEmpty()) return;
    const TIniFile ini(FOptions.sSettingsFile);
    // Remembered as the saved value, so SaveFwPath does not write the file again until the path
    // changes.
    FsSavedFwPath = ini.ReadString(SettingsSection, SettingsFwPath, QString());
    ui->cxButtonEditFile->setText(FsSavedFwPath);
}

// Empty also when there was nothing to do: no settings file, or the same path as last time.
// Callers treat any other answer as the reason for a failure.
QString TfrmReflo::SaveFwPath() {
    const QString path = ui->cxButtonEditFile->text();
    if (FOptions.sSettingsFile.isEmpty() || path == FsSavedFwPath) return {};
    // Read now and written whole: the tool's own sections, written as it ends, stay as they are.
    TIniFile ini(FOptions.sSettingsFile);
    ini.WriteString(SettingsSection, SettingsFwPath, path);
    if (!ini.UpdateFile()) return LastWriteError();
    // Set only after the write has worked, so after a failure the next start, file choice or close
    // tries again.
    FsSavedFwPath = path;
    return {};
}
