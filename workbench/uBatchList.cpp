/*
 * Shows a panel of command rows that exist only while the import action is on, and sends the
 * chosen ones as queued jobs. Toggling the action rebuilds FFrameDictionary, which the row methods
 * walk or look up by index. Run copies the chosen rows into plain TCommands values, queues one job
 * for each in FGroup and then starts the group; each job sends its text and then waits its delay.
 * Loading and saving the rows is left to FCmdListFile, which works through RowsData and
 * SetRowsData.
 */
#include "workbench/uBatchList.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "link/uTRX.h"
#include "platform/uJobScheduler.h"
#include "workbench/uCommadFrame.h"

#include "ui_uBatchList.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

// The line end is added after the hex conversion, so it stays two control characters: "AT" with
// both flags gives "4154" followed by CR LF, not "41540D0A".
QString BatchSendText(const TCommands& ACommands) {
    QString t = ACommands.Command;
    if (ACommands.Hex) t = TextToHexStr(t);
    if (ACommands.Enter) t += QStringLiteral("\r\n");
    return t;
}

TBatchList::TBatchList(QWidget* AParent, TJobScheduler* AScheduler)
    : QGroupBox(AParent), ui(std::make_unique<Ui::TBatchList>()) {
    ui->setupUi(this);
    FGroup = new TJobGroup(AScheduler, this);
    FGroup->setObjectName(QStringLiteral("FGroup"));
    ui->cxButtonLoadFile->setDefaultAction(ui->ActionLoadFile);
    // The panel starts hidden (the window hides ActionImport's bar button likewise); both are revealed
    // at run time.
    setVisible(false);

    connect(ui->ActionImport, &QAction::triggered, this, [this](bool AbOn) { ImportExecute(AbOn); });
    connect(ui->cxButtonClearall, &QPushButton::clicked, this, [this] { ClearAll(); });
    connect(ui->cxButtonRun, &QPushButton::clicked, this, [this] { Run(); });
    connect(ui->cxButtonStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(ui->cxCheckBoxChooseAll, &QCheckBox::toggled, this, [this](bool b) { ChooseAll(b); });
    connect(ui->cxCheckBoxEnterAll, &QCheckBox::toggled, this, [this](bool b) { EnterAll(b); });
    // Created last because its constructor already connects to the buttons and the combo, which
    // exist only after setupUi.
    FCmdListFile = new TCmdListFile(this);
}

TBatchList::~TBatchList() {
    // A run must not outlive the rows' panel: the group goes with it, its running job finishes alone.
    FGroup->Cancel();
}

QAction* TBatchList::ActionImport() const {
    return ui->ActionImport;
}
QAction* TBatchList::ActionLoadFile() const {
    return ui->ActionLoadFile;
}
QComboBox* TBatchList::FileCombo() const {
    return ui->cxComboBoxImportFile;
}
QLabel* TBatchList::SelectedDevsHint() const {
    return ui->cxLabelISelectedDevsHint;
}
QPushButton* TBatchList::SaveAsButton() const {
    return ui->cxButtonSaveas;
}

QList<TCmdRowData> TBatchList::RowsData() const {
    QList<TCmdRowData> rows;
    // QMap iterates in ascending key order, so a row's place in the list equals its index.
    for (TCommandFrame* row : FFrameDictionary)
        rows.append(row->Data());
    return rows;
}

void TBatchList::SetRowsData(const QList<TCmdRowData>& ARows) {
    for (auto it = FFrameDictionary.cbegin(); it != FFrameDictionary.cend(); ++it)
        it.value()->SetData(it.key() < ARows.size() ? ARows[it.key()] : TCmdRowData());
}

void TBatchList::ImportExecute(bool AbOn) {
    // Old rows go first in both directions, so switching on starts with fresh rows and no index is
    // created twice. The callback comes last, when HasRows already gives the new state.
    RemoveRows();
    if (AbOn) CreateRows();
    if (FOnImportSwitched) FOnImportSwitched(AbOn);
}

void TBatchList::RemoveRows() {
    // The map is emptied before the first delete, so Row and HasRows cannot hand out a row that is
    // being destroyed.
    const QMap<int, TCommandFrame*> rows = std::exchange(FFrameDictionary, {});
    for (TCommandFrame* row : rows)
        delete row;
}

void TBatchList::CreateRows() {
    // Stacked top to bottom in index order, above the spacer that keeps them at the top.
    for (int i = 0; i < RowCount; ++i) {
        auto* row = new TCommandFrame(i, ui->ScrollBoxRowsContents);
        ui->LayoutRows->insertWidget(i, row);
        FFrameDictionary.insert(i, row);
    }
}

void TBatchList::ClearAll() {
    for (TCommandFrame* row : FFrameDictionary)
        row->Reset();
}

void TBatchList::ChooseAll(bool AbChecked) {
    for (TCommandFrame* row : FFrameDictionary)
        row->cxCheckBoxChoose()->setChecked(AbChecked);
}

void TBatchList::EnterAll(bool AbChecked) {
    for (TCommandFrame* row : FFrameDictionary)
        row->cxCheckBoxEnter()->setChecked(AbChecked);
}

bool TBatchList::Run() {
    FGroup->Prepare();
    // Every delay is read before anything is queued, so a bad one sends nothing.
    QList<TCommands> jobs;
    for (int i = 0; i < RowCount; ++i) {
        TCommandFrame* row = Row(i);
        // Row gives null while import is off; Run then queues no jobs and still returns true.
        if (!row || !row->cxCheckBoxChoose()->isChecked()) continue;
        TCommands c;
        c.Command = row->cxTextEditCommand()->text();
        c.Hex = row->cxCheckBoxHex()->isChecked();
        c.Enter = row->cxCheckBoxEnter()->isChecked();
        const QString delay = row->cxTextEditDelay()->text();
        bool ok = true;
        // An empty delay means no pause. ok starts as true and is written only by toInt, so the
        // empty case passes the check below.
        c.Delay = delay.isEmpty() ? 0 : delay.toInt(&ok);
        if (!ok) {
            ShowMessage(QStringLiteral("Row %1: the delay \"%2\" is not a whole number of milliseconds; "
                                       "nothing was sent.")
                            .arg(i + 1)
                            .arg(delay));
            return false;
        }
        jobs.append(c);
    }
    // Each job captures its own copy of the values, so editing, reloading or removing rows after
    // the start does not change what is sent.
    for (const TCommands& c : jobs)
        FGroup->Add([this, c] { RunJob(c); });
    FGroup->Run();
    return true;
}

// Without a getter, or when it returns null, this job sends nothing but still waits its delay, and
// the jobs after it ask again.
void TBatchList::RunJob(const TCommands& ACommands) {
    const QString text = BatchSendText(ACommands);
    // Asked now: the window may have switched transceivers since the run started.
    if (ISend* send = FGetSend ? FGetSend() : nullptr) send->SendStrToDevs(text);
    // Nothing of this object is touched after the send: the window may close during the waits.
    DelayMs(ACommands.Delay);
}

void TBatchList::Stop() {
    FGroup->Cancel();
}

bool TBatchList::IsRunning() const {
    return FGroup->IsRunning();
}

void TBatchList::ShowMessage(const QString& AsText) {
    if (FOnMessage)
        FOnMessage(AsText);
    else
        QMessageBox::warning(this, window()->windowTitle(), AsText);
}

// The constructor does not call this, so the captions from the form stay until the first call.
void TBatchList::TranslationChanged() {
    ui->ActionImport->setText(GetResText(QStringLiteral("resCptActionImport")));
    ui->ActionLoadFile->setText(GetResText(QStringLiteral("resCptActionLoadFile")));
    setTitle(GetResText(QStringLiteral("resCptcxGBoxImport")));
    ui->cxLabel2->setText(GetResText(QStringLiteral("resCptImportFile")));
    ui->cxButtonClearall->setText(GetResText(QStringLiteral("resCptcxBtnClearAll")));
    ui->cxButtonSaveas->setText(GetResText(QStringLiteral("resCptcxBtnSaveas")));
    ui->cxButtonRun->setText(GetResText(QStringLiteral("resCptcxBtnRun")));
    ui->cxButtonStop->setText(GetResText(QStringLiteral("resCptcxBtnStop")));
    ui->cxCheckBoxChooseAll->setText(GetResText(QStringLiteral("resCptChooseAllCmd")));
}
