#pragma once
// The firmware upgrade of several modules with one file: the file, "不验证MAC", how many at a time, start and
// stop, and how far the fleet is. A thin form over TRefloFleet, the engine orvex-cli upgrade runs too; the
// driver (the main window) shows each module's step and result in its device list and answers the version
// question through its transceiver.
//
// Closing it (Esc, the close button, the main window closing) while the upgrade runs asks first; a yes stops
// it. A closed dialog is freed.

#include "reflash/uRefloFleet.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFrmFleetReflo;
}

class TFrmFleetReflo : public QDialog {
    Q_OBJECT
public:
    struct THooks {
        // The file-open dialog (an empty text: cancelled).
        std::function<QString(QWidget* AParent, const QString& AsFilter)> AskFile;
        // Whether to stop a running upgrade (title, text); a question box unless set.
        std::function<bool(const QString& AsTitle, const QString& AsText)> AskStop;
        // A module's state changed (its index among the targets); the fleet has ended.
        std::function<void(int AiModule)> ModuleChanged;
        std::function<void()> Finished;
        // Why the driver cannot let the upgrade begin now (empty: it can), shown beside the start button.
        std::function<QString()> StartRefusal;
    };

    // Shown at once (non-modal), centred on AOwner, with the stored firmware path and "不验证MAC".
    TFrmFleetReflo(QWidget* AOwner, std::shared_ptr<ISubject_Reflo> ARefloSvr, QList<TRefloTarget> ATargets,
                   TRefloTiming ATiming = {}, THooks AHooks = {});
    ~TFrmFleetReflo() override;

    TRefloFleet& Fleet() { return *FFleet; }
    const QList<TRefloTarget>& Targets() const { return FTargets; }
    bool IsRunning() const { return FFleet->Running(); }
    // The start button: the file read once, then every module upgraded; false, with the reason beside the
    // button, when it cannot begin.
    bool StartFleet();
    // The stop button: modules not begun stay untouched, running upgrades end.
    void StopFleet();
    // Stops without asking (the main window closes every upgrade after asking once).
    void End();
    // The stop question (tests answer it).
    void SetAskStop(std::function<bool(const QString& AsTitle, const QString& AsText)> AAsk) {
        FHooks.AskStop = std::move(AAsk);
    }
    // The driver goes: its events are no longer raised.
    void ForgetDriver() {
        FHooks.ModuleChanged = {};
        FHooks.Finished = {};
        FHooks.StartRefusal = {};
    }

    void done(int AiResult) override;

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void FormCreate();
    void ShowProgress();
    void ShowRefusal(const QString& AsWhy);
    bool ConfirmStop();

    std::unique_ptr<Ui::TFrmFleetReflo> ui;
    std::unique_ptr<TRefloFleet> FFleet;
    QList<TRefloTarget> FTargets;
    THooks FHooks;
    bool FbStopped = false; // stopped by the user or the window: closing asks no more
};
