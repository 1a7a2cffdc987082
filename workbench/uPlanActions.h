#pragma once
// "Export parameters…" and "Apply plan…" of the window, over the plan engine the command line drives too
// (link/uPlanRunner.h, link/uPlanReader.h).
//
// Export writes a plan entry into a plan file (added to the plan the file holds, or a new file): for the
// modules checked in the device list their values as read from them now, otherwise the panel's values for
// the module it shows (keyed by its MAC, or by the port on a serial line).
//
// Apply brings the checked modules (all listed ones while none is checked; the module on the port in
// serial operation) to a plan: it asks whether to write or only compare, shows each module's step and then
// its result in the device list's result column (the line as the tool tip), logs every module's line and a
// summary, and can be cancelled; the window stays live throughout. A plan that cannot be read, or holds a
// value its model does not take, is refused whole with every offending entry named, and nothing is sent.

#include "infra/uRichEditCtrl.h"
#include "link/uCfgModeHandshake.h"
#include "link/uCommCtrl.h"
#include "link/uModelCmds.h"
#include "link/uPlan.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class IParamPanel;
class ISend;
class TDevice;
class TPlanReader;
class TPlanResult;
class TPlanRunner;

class TPlanActions : public QObject {
    Q_OBJECT
public:
    enum class TApplyChoice { acCancel, acCompare, acApply };

    struct THooks {
        std::function<ISend*()> GetSend;
        std::function<bool()> IsNetwork;
        std::function<QList<TDevice*>()> ListedDevices; // the device list's rows, in order
        std::function<QString()> SerialPort;            // the port the serial drop-down names
        std::function<TrOpenCom()> LineSettings;        // the serial drop-down's settings
        // A module on the serial line took new line settings: the drop-down shows them.
        std::function<void(const TrOpenCom& ALine)> AdoptLine;
        // The plan file to apply, the file to export into (AsStart: the last one); empty: cancelled.
        std::function<QString(const QString& AsStart)> AskPlanFile;
        std::function<QString(const QString& AsStart)> AskExportFile;
        std::function<TApplyChoice(const QString& AsQuestion)> AskApply;
        std::function<void(const QString& AsText)> Message;
        std::function<void(TDevice* ADev)> RowChanged; // the device's result changed
        std::function<void()> BusyChanged;             // an apply or an export began or ended
        // Why the window cannot let an apply begin now (empty: it can).
        std::function<QString()> ApplyRefusal;
    };

    TPlanActions(QObject* AWindow, TProductFamily AFamily, TRichEditCtrl* ALog, IParamPanel* APanel,
                 THooks AHooks);
    ~TPlanActions() override;

    void ExportParameters();
    void ApplyPlan();
    // Stops the apply (or the export's read) at once; what was written is reported.
    void Cancel();
    // The window closes or changes operation: as Cancel, and everything is logged before it returns.
    void Stop();
    bool IsBusy() const;
    bool IsApplying() const;
    // The last apply, running or ended (null before the first).
    const TPlanRunner* LastRun() const { return FRunner.get(); }
    // The handshake's deadline on a serial line (tests shorten it).
    void SetHandshakeDeadlineUnits(std::int64_t AiUnits) { FiHandshakeUnits = AiUnits; }

private:
    bool ReadCheckedPlan(const QString& AsFile, TPlan& APlan);
    void StartApply(const TPlan& APlan, const QList<TDevice*>& ATargets, bool AbDryRun);
    void StartRunner(bool AbDryRun);
    void ShowModule(const TPlanResult& AResult, TDevice* ADev);
    void ApplyEnded();
    void EndTargets(const char* AsTextKey, const QString& AsReason);
    // Enters configuration mode on the serial line (a restarted module may take a moment): ADone(true)
    // when it is in it.
    void EnterSerial(int AiAttempts, std::function<void(bool AbIn)> ADone);
    void HandshakeDone(bool AbSucceeded);
    void PrepareAfterRestart(const TSetList& AWritten, std::function<void(bool, const QString&)> AReady);
    void ExportPanel(const QString& AsFile);
    void ExportRead(const QString& AsFile, const QList<TDevice*>& ADevs);
    void ExportEnded();
    // Puts the entries into the plan file (read first when it exists); false with the reason.
    bool WriteIntoPlan(const QString& AsFile, const QList<TPlanModule>& AEntries, QString& AsWhy,
                       int& AiModules);
    QList<TDevice*> CheckedDevices() const;
    bool IsNetwork() const;
    void SetBusy(bool AbBusy);

    TProductFamily FFamily;
    TRichEditCtrl* FLog;
    IParamPanel* FPanel;
    THooks FHooks;
    // Kept after they end (a runner is never freed inside its own event), replaced by the next one.
    std::unique_ptr<TPlanRunner> FRunner;
    std::unique_ptr<TPlanReader> FReader;
    TCfgModeHandshake* FHandshake;
    std::int64_t FiHandshakeUnits = TCfgModeHandshake::DefaultDeadlineUnits;
    int FiEnterAttempts = 0;                   // handshakes still to try
    std::function<void(bool AbIn)> FEnterDone; // told when they have ended
    TPlan FPending;                            // the plan of the apply being asked about
    QList<std::weak_ptr<TDevice>> FTargets;    // its modules
    QString FsPlanFile;                        // the plan being applied
    QString FsExportFile;                      // the file the export's read goes into
    bool FbBusy = false;
    bool FbEntering = false; // the serial handshake before the apply runs
};
