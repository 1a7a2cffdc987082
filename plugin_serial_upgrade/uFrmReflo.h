#pragma once
// The serial firmware upgrade window: the technician picks the port, the product model and the firmware
// file; the window runs the flash loader (LoraReflo/STMFlashLoader in the tool's folder) and turns its
// output into log lines and a status. The upper controls are placed by position, as the technicians know
// the window: the run address lies beyond the right edge of the first size and is seen only when the
// window is widened ("change with care").

#include "platform/uConsoleRunner.h"
#include "plugin_serial_upgrade/uFlashLoader.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmReflo;
}
class IQLocalizer;

// What tests may change; the defaults are the tool's.
struct TRefloOptions {
    QString sHostFolder; // the tool's folder; empty: the folder of the running program
    int iTickMs = TConsoleRunner::DefaultTickMs;
    int iSilenceLimit = FlashLoaderSilenceLimit;           // seconds (ticks) without output
    int iPortSettleMs = 100;                               // after the port test, before the loader opens it
    int iKillGraceMs = TConsoleRunner::DefaultKillGraceMs; // a loader told to end, before it is killed
    // Opens and closes the port; the reason when it cannot, empty when it can.
    std::function<QString(const QString& AsPort)> TestPort;
    std::function<void(const QString& AsTitle, const QString& AsText)> Message;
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
    void FillPorts();
    void ChooseFile();
    QString HostFolder() const;
    QString Text(const char* AsKey) const;

    std::unique_ptr<Ui::TfrmReflo> ui;
    IQLocalizer* FLocalizer;
    int FiListener = 0;
    TRefloOptions FOptions;
    TConsoleRunner* FRunner;
    TeStatus FeStatus = TeStatus::sNoStart;
    // Raised by every start and close: a start still waiting for the port to settle is then dropped.
    int FiStartGeneration = 0;
};
