#pragma once
// The serial firmware upgrade window: the technician picks the port, the product model and the firmware
// file; the window runs the flash loader (LoraReflo/STMFlashLoader in the tool's folder) and turns its
// output into log lines and a status. The upper controls are placed by position, as the technicians know
// the window: the run address lies beyond the right edge of the first size and is seen only when the
// window is widened ("change with care").
//
// One run at a time: "Start Update" is disabled from its press until the loader has ended (or the run was
// refused), and closing the window while a loader runs asks first; the tool asks the same through the
// plug-in platform ("CloseQuery", see uQPlugins.h). The loader's lines reach the log as it prints them.

#include "platform/uConsoleRunner.h"
#include "plugin_serial_upgrade/uFlashLoader.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmReflo;
}
class IQLocalizer;
class QLabel;
class QTimer;

// What tests may change; the defaults are the tool's.
struct TRefloOptions {
    QString sHostFolder; // the tool's folder; empty: the folder of the running program
    int iTickMs = TConsoleRunner::DefaultTickMs;
    int iSilenceLimit = FlashLoaderSilenceLimit;           // seconds (ticks) without output
    int iPortSettleMs = 100;                               // after the port test, before the loader opens it
    int iKillGraceMs = TConsoleRunner::DefaultKillGraceMs; // a loader told to end, before it is killed
    QString sSettingsFile; // the tool's Cfg.ini, where the firmware path is kept; empty: kept nowhere
    // Opens and closes the port; the reason when it cannot, empty when it can.
    std::function<QString(const QString& AsPort)> TestPort;
    std::function<void(const QString& AsTitle, const QString& AsText)> Message;
    // A Yes/No question; true for Yes.
    std::function<bool(const QString& AsTitle, const QString& AsText)> Ask;
    std::function<QString(const QString& AsCurrent, const QString& AsFilter)> ChooseFile;
};

class TfrmReflo : public QWidget {
    Q_OBJECT
public:
    TfrmReflo(QWidget* AHostWindow, IQLocalizer* ALocalizer, TRefloOptions AOptions = {});
    ~TfrmReflo() override;

    // Appends one entry to the log.
    void AddLog(const QString& AsText);
    void SetStatus(const QString& AsText);
    // Records the outcome and shows its text in the current language.
    void SetStatus(TeStatus AeStatus);
    TeStatus Status() const { return FeStatus; }
    // Caption, labels and start button from the current language.
    void TranslationChanged();

    // The tool's serial port and product model label ("RN52-A"), for the fields the user has not chosen in
    // this session; ignored while a run is going.
    void TakeHostValues(const QString& AsPort, const QString& AsToolModel);
    // Whether the window may go: true at once when no loader runs; else the user is asked, and on Yes the
    // loader is stopped (the log says so). False while the question is already being asked.
    bool QueryClose();
    // From the press of "Start Update" until the loader has ended or the start was refused.
    bool IsRunGoing() const { return FbRunGoing; }

    TConsoleRunner* Runner() const { return FRunner; }
    QString LoaderPath() const;

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormCreate(QWidget* AHostWindow);
    void StartUpClick();
    void TestPortThenStart(int AiGeneration, const QString& AsPort);
    void ContinueStart(const QString& AsPort);
    void NewLine(const QString& AsLine);
    void TerminateProcess(const TConsoleRunner::TTerminateInfo& AInfo);
    void Terminated(const TConsoleRunner::TEnd& AEnd);
    void SetRunGoing(bool AbGoing);
    void StopRun();
    void SetStatus(TeStatus AeStatus, const QString& AsDetail);
    void ShowInstructions();
    void QueueLoaderLine(const QString& AsLine);
    void FlushLog();
    void FillPorts();
    void ChooseFile();
    void LoadSettings();
    // Writes the firmware path to the settings file when it changed; the reason when that failed.
    QString SaveFwPath();
    QString HostFolder() const;
    QString Text(const char* AsKey) const;

    std::unique_ptr<Ui::TfrmReflo> ui;
    IQLocalizer* FLocalizer;
    int FiListener = 0;
    TRefloOptions FOptions;
    TConsoleRunner* FRunner;
    TeStatus FeStatus = TeStatus::sNoStart;
    bool FbRunGoing = false;
    bool FbAsking = false;
    // The log holds only the steps (shown again in the new language on a switch).
    bool FbLogIsInstructions = true;
    // What the user chose in this session is not replaced by the tool's values; FbApplying marks our own
    // changes of the fields.
    bool FbPortChosen = false;
    bool FbModelChosen = false;
    bool FbApplying = false;
    QString FsSavedFwPath;
    // The loader's lines reach the log in batches, at most every flush interval, so a flood of output costs
    // one layout per batch; at most the log's line limit wait.
    QStringList FPendingLines;
    int FiDroppedLines = 0;
    QTimer* FLogFlush;
    QLabel* FStatusText = nullptr;
    QLabel* FStatusDetail = nullptr; // the line that told of a failure
    // Raised by every start and close: a start still waiting for the port to settle is then dropped.
    int FiStartGeneration = 0;
};
