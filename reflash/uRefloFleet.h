#pragma once
// The network firmware upgrade of many modules with one file, without widgets: orvex-cli upgrade prints it,
// the main window shows it in its device list. At most Parallel() upgrades (TRefloUpgrade, uRefloUpgrade.h)
// run at a time on one upgrade server, the next starting as one ends. After its transfer each module
// restarts; once its own reboot wait is over, its version is asked and judged by the version the file's
// header names (FirmwareImageVersion; a file without one: any other version than before is new).
//
// A module goes waiting -> upgrading (steps 1-3) -> restarting -> asking -> succeeded, or ends failed (its
// start refused, a step failed, no answer or another version) or cancelled. Its state is looked up by its
// index among the targets, and every change is reported with that index.
//
// The version question is the driver's, who holds the transceiver: it may answer within the call (running
// an event loop meanwhile) or later from its event loop; an empty version is no answer. Only the first
// answer of each question counts, and none after a Cancel.
//
// Every call runs on the thread of the server. The events may come from within the server's notifications
// and the driver's answers: a handler may call Cancel, but must not destroy the engine (the finished event
// comes from the event loop: destroying it there is safe).

#include "reflash/uRefloUpgrade.h"

#include <QList>
#include <QObject>
#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// A module to upgrade, as the search found it.
struct TRefloTarget {
    QString sMac;
    QString sDevIp;
    QString sSvrIp;      // the local address the module was found on
    QString sOldVersion; // what it reported before the upgrade
};

class TRefloFleet : public QObject {
    Q_OBJECT
public:
    static constexpr int StepCount = TRefloUpgrade::StepCount;
    static constexpr int DefaultParallel = 32;
    static constexpr int MaxParallel = 64; // the server runs at most 64 transfers at once
    static constexpr int DefaultRebootMs = 3000;
    static constexpr int DefaultAnswerMs = 60000;

    enum class TPhase {
        fpWaiting,    // not begun
        fpUpgrading,  // steps 1-3
        fpRestarting, // the file is in; the module restarts (the reboot wait)
        fpAsking,     // its version is asked
        fpSucceeded,
        fpFailed,
        fpCancelled,
    };

    struct TModule {
        TPhase Phase = TPhase::fpWaiting;
        int iStep = -1;                          // the step last shown with a text, 0..2; -1: none yet
        QString sStep;                           // its caption (TRefloUpgrade::StepCaption)
        std::array<TRefloStep, StepCount> Steps; // every step as last shown
        bool bTransferred = false;               // the file reached the module whole
        QString sVersion; // what it reported after the transfer; empty: not asked, or no answer
        // Failed: the failed step's caption, "refused: …", "no answer to the version query", "version V1.0.5
        // after the transfer, expected V1.1.0". Cancelled: "cancelled", or "cancelled after the transfer".
        QString sReason;
    };

    using TClock = TRefloUpgrade::TClock;
    using TReply = std::function<void(const QString& AsVersion)>;
    using TVersionQuery = std::function<void(int AiModule, TReply AReply)>;
    using TModuleEvent = std::function<void(int AiModule)>;
    using TFinishedEvent = std::function<void()>;

    // ATiming and AClock go to every module's upgrade (the count-down of steps 1 and 2).
    TRefloFleet(std::shared_ptr<ISubject_Reflo> ARefloSvr, TRefloTiming ATiming = {}, TClock AClock = {},
                QObject* AParent = nullptr);
    // Cancels without reporting it: every upgrade leaves the server.
    ~TRefloFleet() override;

    // Upgrades at a time, 1 to MaxParallel (clamped). Read when an upgrade is due: a change applies from the
    // next start on.
    void SetParallel(int AiCount);
    int Parallel() const { return FiParallel; }
    // "不验证MAC", for the upgrades begun from now on.
    void SetbNoChkMac(bool A) { FbNoChkMac = A; }
    bool bNoChkMac() const { return FbNoChkMac; }
    // The wait after a finished transfer before the version is asked (negative: 0).
    void SetRebootMs(int AiMs) { FiRebootMs = std::max(0, AiMs); }
    int RebootMs() const { return FiRebootMs; }
    // How long an answer to the version question may take before the module counts as not answering;
    // 0: as long as it takes (for a driver whose question ends by itself).
    void SetAnswerMs(int AiMs) { FiAnswerMs = std::max(0, AiMs); }
    int AnswerMs() const { return FiAnswerMs; }

    // Begins the upgrade of the targets with the file read already; the first upgrades begin within the
    // call, so their events come before it returns. False, with Refusal() saying why, when the file cannot
    // be served (TRefloMachine::ImageRefusal), there is no target, the upgrade server cannot start, or a
    // fleet upgrade runs already.
    bool Start(const TRefloImage& AImage, const QList<TRefloTarget>& ATargets);
    const QString& Refusal() const { return FsRefusal; }
    // Modules not begun are cancelled untouched; running upgrades end (TRefloUpgrade::Close: a transfer
    // already running goes on without it), and so do the reboot waits and the questions; all of them are
    // reported cancelled, and every upgrade has left the server when it returns. The finished event follows
    // from the event loop.
    void Cancel();

    // From a start until the finished event.
    bool Running() const { return FbRunning; }
    int Count() const { return static_cast<int>(FModules.size()); }
    // Indexes outside 0..Count()-1: an empty target, a waiting module.
    const TRefloTarget& Target(int AiModule) const;
    const TModule& Module(int AiModule) const;
    int CountOf(TPhase APhase) const;
    // The version the file's header names; empty when it names none.
    const QString& ExpectedVersion() const { return FsExpected; }
    // A module's state in one line, for a row or a log: "waiting", the current step's caption, "restarting",
    // "asking the version", "success: V1.1.0", "failure: <reason>", the reason of a cancelled one.
    QString StateText(int AiModule) const;
    // "Upgraded 198 of 200 modules to V1.1.0; failed: 2 (no answer to the version query ×2)"; the three
    // most frequent reasons (cancelled modules among them), then "…".
    QString Summary() const;

    void RegisterVersionQuery(TVersionQuery A) { FAskVersion = std::move(A); }
    void RegisterOnModule(TModuleEvent A) { FOnModule = std::move(A); }
    void RegisterOnFinished(TFinishedEvent A) { FOnFinished = std::move(A); }

private:
    struct TRun {
        std::unique_ptr<TRefloUpgrade> Upgrade;
        bool bStarting = false; // within TRefloUpgrade::Start: its steps are reported once, afterwards
        unsigned iToken = 0; // of the wait or question now out: a timer or answer with another one is stale
    };

    void StartMore();
    void PostStartMore();
    void Begin(int AiModule);
    void HandleStep(int AiModule, int AiIndex, const TRefloStep& AStep);
    void HandleEnable(int AiModule, bool AbEnable);
    void Ask(int AiModule, unsigned AiToken);
    void Answered(int AiModule, unsigned AiToken, const QString& AsVersion);
    void End(int AiModule, TPhase APhase, const QString& AsReason);
    void Notify(int AiModule);
    void PostFinish();
    void Finish();
    bool ValidIndex(int AiModule) const { return AiModule >= 0 && AiModule < Count(); }

    std::shared_ptr<ISubject_Reflo> FRefloSvr;
    TRefloTiming FTiming;
    TClock FClock;
    int FiParallel = DefaultParallel;
    bool FbNoChkMac = false;
    int FiRebootMs = DefaultRebootMs;
    int FiAnswerMs = DefaultAnswerMs;

    TRefloImage FImage;
    QString FsExpected;
    QString FsRefusal;
    QList<TRefloTarget> FTargets;
    std::vector<TModule> FModules;
    std::vector<TRun> FRuns;
    int FiNext = 0;        // the next target to begin
    int FiUpgrading = 0;   // upgrades running: the slots taken
    int FiEnded = 0;       // modules succeeded, failed or cancelled
    unsigned FiTokens = 0; // the last token handed out, never reused: an answer from an earlier run is stale
    bool FbRunning = false;
    bool FbStartMorePosted = false;
    bool FbFinishPosted = false;

    TVersionQuery FAskVersion;
    TModuleEvent FOnModule;
    TFinishedEvent FOnFinished;
};
