#pragma once
// The batch command list: the import panel (cxGroupBoxImport) with its three bars and up to 24 command
// rows, and the run that sends the chosen rows one after another with a pause after each, as jobs of an
// ordered job group on the UI thread.

#include "workbench/uCmdListFile.h"

#include <QGroupBox>
#include <QMap>

#include <functional>
#include <memory>

class ISend;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TCommandFrame;
class TJobGroup;
class TJobScheduler;

namespace Ui {
class TBatchList;
}

// What one job of a run sends.
struct TCommands {
    bool CheckStatus = false;
    QString Command;
    bool Hex = false;
    bool Enter = false;
    int Delay = 0; // ms
};

// The text a job sends: with Hex each character becomes its code in upper-case hex digits (at least two
// per character, "AT" gives "4154"); with Enter "\r\n" follows.
QString BatchSendText(const TCommands& ACommands);

class TBatchList : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int RowCount = CmdListRowCount;

    // The panel starts hidden and without rows. AScheduler: the scheduler whose ClearAll ends a run
    // (null: TJobScheduler::Default()).
    explicit TBatchList(QWidget* AParent = nullptr, TJobScheduler* AScheduler = nullptr);
    ~TBatchList() override;

    // The transceiver a job sends through, asked at each send (the window switches transceivers).
    void SetSendGetter(std::function<ISend*()> AGetSend) { FGetSend = std::move(AGetSend); }
    // Tells the user something (the delay that cannot be read); a warning box unless replaced.
    void RegisterOnMessage(std::function<void(const QString& AsText)> AEvent) {
        FOnMessage = std::move(AEvent);
    }
    // After Import switched (argument: now on), so the window can give the panel the free space and
    // reset its parameter group's caption.
    void RegisterOnImportSwitched(std::function<void(bool AbOn)> AEvent) {
        FOnImportSwitched = std::move(AEvent);
    }

    QAction* ActionImport() const;
    QAction* ActionLoadFile() const;
    QComboBox* FileCombo() const;
    // The red bold label of the first bar; the device list shows its selection caption there.
    QLabel* SelectedDevsHint() const;
    QPushButton* SaveAsButton() const;
    TCmdListFile* CmdListFile() const { return FCmdListFile; }
    TJobGroup* Group() const { return FGroup; }

    bool HasRows() const { return !FFrameDictionary.isEmpty(); }
    // The row of index 0..23, or null.
    TCommandFrame* Row(int AiIndex) const { return FFrameDictionary.value(AiIndex, nullptr); }
    // Every row's content in row order (empty without rows).
    QList<TCmdRowData> RowsData() const;
    // Fills rows 0.. from the list; rows beyond it are reset.
    void SetRowsData(const QList<TCmdRowData>& ARows);

    // Every row reset (nothing without rows).
    void ClearAll();
    // Sends the chosen rows in order; false when a delay cannot be read (then nothing is sent).
    bool Run();
    // Drops the rows not yet sent; a row in its pause finishes the pause.
    void Stop();
    bool IsRunning() const;

    void TranslationChanged();

private:
    void ImportExecute(bool AbOn);
    void RemoveRows();
    void CreateRows();
    void ChooseAll(bool AbChecked);
    void EnterAll(bool AbChecked);
    void RunJob(const TCommands& ACommands);
    void ShowMessage(const QString& AsText);

    std::unique_ptr<Ui::TBatchList> ui;
    QMap<int, TCommandFrame*> FFrameDictionary;
    TJobGroup* FGroup;
    TCmdListFile* FCmdListFile;
    std::function<ISend*()> FGetSend;
    std::function<void(const QString&)> FOnMessage;
    std::function<void(bool)> FOnImportSwitched;
};
