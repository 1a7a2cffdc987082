#pragma once
// Runs a console program and follows what it writes, line by line: the program's standard input, output
// and error are a pseudo-terminal, so a C program's stdio writes each line as it prints it (on a pipe it
// would keep everything until it ends). The runner hands over every whole line, writes lines to the
// program's input, and ends a program that stays silent (or runs) too long, counting in ticks of one second.
//
// The program is started with an argument list, never through a shell, in a session and process group of
// its own: ending it ends whatever it started in that group too. Nothing here waits for the program: its
// start returns once it runs (or could not), its end comes through the event loop, and ending it asks first
// (SIGTERM) and forces it (SIGKILL) only after a grace period, on a timer, so a program that hangs as it
// lets its port go never holds up the thread the runner lives on. No widgets here.

#include "platform/uLineSplitter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

class TConsoleRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTickMs = 1000;
    // How long a program asked to end may take before it is killed.
    static constexpr int DefaultKillGraceMs = 3000;

    // Why the runner is about to end a program (limits of 0 are not set).
    struct TTerminateInfo {
        int iMaxTimeAfterBeginning = 0;
        int iSinceBeginning = 0;
        int iMaxTimeAfterLastOutput = 0;
        int iSinceLastOutput = 0;
    };
    enum class TEndKind { ekExited, ekCrashed, ekTimedOut };
    // How a program ended by itself or by a limit (never raised for Stop).
    struct TEnd {
        TEndKind Kind = TEndKind::ekExited;
        int iExitCode = 0; // the exit status, or the signal for ekCrashed
        int iSinceBeginning = 0;
    };

    explicit TConsoleRunner(QObject* AOwner = nullptr);
    // Kills a program still running or still ending, without waiting for it: it is reaped apart.
    ~TConsoleRunner() override;

    void SetProgram(const QString& AsProgram) { FsProgram = AsProgram; }
    void SetArguments(const QStringList& AArgs) { FArgs = AArgs; }
    void SetWorkingDirectory(const QString& AsDir) { FsWorkDir = AsDir; }
    // Limits in ticks (seconds); 0: no limit.
    void SetMaxTimeAfterBeginning(int AiTicks) { FiMaxAfterBeginning = AiTicks; }
    void SetMaxTimeAfterLastOutput(int AiTicks) { FiMaxAfterLastOutput = AiTicks; }
    int MaxTimeAfterBeginning() const { return FiMaxAfterBeginning; }
    int MaxTimeAfterLastOutput() const { return FiMaxAfterLastOutput; }
    // The length of one tick; tests shorten it.
    void SetTickMs(int AiMs) { FiTickMs = AiMs; }
    void SetKillGraceMs(int AiMs) { FiKillGraceMs = AiMs; }
    // Lines written to the program are also handed over as output lines.
    void SetInputToOutput(bool AbOn) { FbInputToOutput = AbOn; }

    // Starts the program. False when one is still running or ending, or it cannot be started; ErrorString()
    // says why.
    bool Execute();
    // A run is on: from Execute until its end event (or Stop).
    bool IsRunning() const { return FeState == TeState::stRunning || FeState == TeState::stDraining; }
    // Nothing of ours is left: no run, and no stopped program still ending.
    bool IsIdle() const { return FeState == TeState::stIdle; }
    // Ends the run at once: its output and its end are no longer reported, and the program and its process
    // group are asked to end, and killed after the grace period. Returns without waiting.
    void Stop();
    // ADone runs once the runner is idle: at once when it is, else when the last program has gone.
    void WhenIdle(std::function<void()> ADone);
    // Writes AsLine and a line end to the program's input; false when nothing runs or the write fails.
    bool SendLine(const QString& AsLine);
    QString ErrorString() const { return FsError; }
    qint64 ProcessId() const { return FiPid; }

    // A whole line of output, without its line end. When the program ends, an unfinished last line is
    // handed over too.
    void RegisterOnNewLine(std::function<void(const QString& AsLine)> AEvent) {
        FOnNewLine = std::move(AEvent);
    }
    // Raised before a limit ends the program.
    void RegisterOnTerminateProcess(std::function<void(const TTerminateInfo&)> AEvent) {
        FOnTerminateProcess = std::move(AEvent);
    }
    // The program ended by itself or was ended by a limit.
    void RegisterOnTerminated(std::function<void(const TEnd&)> AEvent) { FOnTerminated = std::move(AEvent); }

private:
    // stDraining: the program has ended, what it wrote last is still being read. stStopping: stopped, the
    // program has not ended yet.
    enum class TeState { stIdle, stRunning, stDraining, stStopping };

    bool OpenTerminal(QByteArray& ASlaveName, int& AiSlave);
    void CloseTerminal();
    bool WatchExit();
    void ReleaseExitWatch();
    void ReadTerminal();
    bool ReadAvailable(int AiMax);
    bool Deliver(const QByteArray& ABytes);
    bool Emit(const QString& AsLine);
    void Tick();
    void AskToEnd();
    void KillGroup(int AiSignal);
    void CheckExit();
    void Finish();
    void BecomeIdle();
    void RunIdleHandlers();

    QString FsProgram;
    QStringList FArgs;
    QString FsWorkDir;
    int FiMaxAfterBeginning = 0;
    int FiMaxAfterLastOutput = 0;
    int FiTickMs = DefaultTickMs;
    int FiKillGraceMs = DefaultKillGraceMs;
    bool FbInputToOutput = false;

    TeState FeState = TeState::stIdle;
    quint64 FiRun = 0; // raised by every start and stop: handlers tell a run that is over by it
    qint64 FiPid = 0;
    bool FbReaped = true;
    int FiWaitStatus = 0;
    int FiPidFd = -1;
    QSocketNotifier* FExitNotifier = nullptr;
    QTimer FExitPoll; // where the kernel has no process descriptors
    int FiMaster = -1;
    QSocketNotifier* FNotifier = nullptr;
    bool FbTerminalEnded = false;
    TLineSplitter FLines;
    bool FbEmitting = false;
    QStringList FPendingEcho;
    QTimer FTicker;
    QTimer FGrace;
    QTimer FDrain;
    int FiSinceBeginning = 0;
    int FiSinceLastOutput = 0;
    bool FbTimedOut = false;
    QString FsError;
    std::vector<std::function<void()>> FWhenIdle;

    std::function<void(const QString&)> FOnNewLine;
    std::function<void(const TTerminateInfo&)> FOnTerminateProcess;
    std::function<void(const TEnd&)> FOnTerminated;
};
