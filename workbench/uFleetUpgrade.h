#pragma once
// "升级固件" on a module while several modules are checked: the user chooses the firmware upgrade of all the
// checked modules with one file (TFrmFleetReflo, over the fleet engine orvex-cli upgrade runs) or of the one
// module (its own dialog, as without checks). Each module's step and result show in the device list's result
// column (the step or the reason as its tool tip), its new version in the version column, every module's
// line and the summary in the log; the version question after the restart goes through the network
// transceiver, as a read does.

#include "infra/uRichEditCtrl.h"
#include "link/uQueueWatch.h"
#include "link/uQueuedOrders.h"
#include "reflash/uFleetReflo.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class ISend;
class QWidget;
class TDevice;

class TFleetUpgrade : public QObject {
    Q_OBJECT
public:
    enum class TScope { usCancel, usOne, usAll };

    struct THooks {
        std::function<ISend*()> GetSend;
        std::function<QList<TDevice*>()> CheckedDevices;
        // All the checked modules, only the one, or neither; a question box unless set.
        std::function<TScope(int AiChecked)> AskScope;
        std::function<void(TDevice* ADev)> OpenSingle;           // the one module's own dialog
        std::function<std::shared_ptr<ISubject_Reflo>()> Server; // the window's upgrade server
        std::function<void(TDevice* ADev)> RowChanged;
        TFrmFleetReflo::THooks Dialog; // the file dialog and the stop question (tests replace them)
        TRefloTiming Timing;
        int iRebootMs = TRefloFleet::DefaultRebootMs;
    };

    TFleetUpgrade(QWidget* AWindow, TRichEditCtrl* ALog, THooks AHooks);
    ~TFleetUpgrade() override;

    // The popup's "升级固件" on ADev (a usable device).
    void Upgrade(TDevice* ADev);
    // The fleet dialog open now, or null.
    TFrmFleetReflo* Dialog() const { return FDialog; }
    bool IsRunning() const { return FDialog && FDialog->IsRunning(); }

private:
    void OpenFleet(const QList<TDevice*>& ADevs);
    void AskVersion(int AiModule, const TRefloFleet::TReply& AReply);
    void ShowModule(int AiModule);
    void Finished();

    QWidget* FWindow;
    TRichEditCtrl* FLog;
    THooks FHooks;
    QPointer<TFrmFleetReflo> FDialog;
    std::vector<std::weak_ptr<TDevice>> FDevs;         // the device of each module, by its index
    std::vector<std::unique_ptr<TQueuedOrders>> FAsks; // each module's version question
    std::unique_ptr<TQueueWatch> FWatch;               // on the transceiver the dialog was opened on
};
