#pragma once
// Putting a module into configuration mode: "+++" out, "a" back, "a" out, "+OK" back, all within a
// deadline (3 s). The serial transceiver raises a named signal of the job scheduler for each of the
// module's two answers; this class waits for them with scheduler jobs, so a second start, or anything
// else that discards every pending job, ends a running handshake.
//
// A module already in configuration mode may not answer "+++" at all (it takes it for the start of a
// command line). So on a serial line, when the deadline passes without even an "a", a probe follows: a
// line end (ending whatever the module has gathered) and a plain "AT". An "OK" to it within half the
// deadline means the module is in configuration mode. A module in transparent mode passes the probe on
// as radio data and answers nothing, so the handshake fails as before.

#include "infra/uRichEditCtrl.h"
#include "link/uTRX.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TJobScheduler;

enum class TCfgModeOutcome { cmFailed, cmEntered, cmAlreadyIn };

class TCfgModeHandshake : public QObject {
    Q_OBJECT
public:
    // The deadline in the scheduler's units of 0.1 ms.
    static constexpr std::int64_t DefaultDeadlineUnits = 30000;
    static const QString SucceedText;
    static const QString FailureText;
    // Logged before the success line when the probe found the module in configuration mode.
    static const QString AlreadyInText;
    static const QString ProbeText;

    explicit TCfgModeHandshake(TJobScheduler* AScheduler = nullptr, QObject* AOwner = nullptr);

    // Starts (or restarts) the exchange with the current device of ASend; the outcome is logged on ALog
    // and reported through the done event.
    void Start(ISend* ASend, TRichEditCtrl* ALog);
    // Leaves configuration mode: "AT+ENTM\r\n" to the current device.
    static void Leave(ISend* ASend);

    void SetDeadlineUnits(std::int64_t AiUnits) { FiDeadlineUnits = AiUnits; }
    void RegisterOnDone(std::function<void(bool AbSucceeded)> AEvent) { FOnDone = std::move(AEvent); }
    // An exchange is under way: started, not finished, and its deadline still pending (whoever discarded
    // every pending job ended it too).
    bool IsRunning() const;
    // How the last exchange ended (cmFailed while one runs).
    TCfgModeOutcome Outcome() const { return FOutcome; }

private:
    void DeadlinePassed();
    void Fail();
    void Finish(TCfgModeOutcome AOutcome);

    QPointer<TJobScheduler> FScheduler;
    ISend* FSend = nullptr;
    TRichEditCtrl* FLog = nullptr;
    std::int64_t FiDeadlineUnits = DefaultDeadlineUnits;
    bool FbRunning = false;
    bool FbHeardA = false;
    TCfgModeOutcome FOutcome = TCfgModeOutcome::cmFailed;
    std::function<void(bool)> FOnDone;
};
