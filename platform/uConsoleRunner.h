#pragma once
// Runs a console program and follows what it writes, line by line: the program's standard input, output
// and error are a pseudo-terminal, so a C program's stdio writes each line as it prints it (on a pipe it
// would keep everything until it ends). The runner hands over every whole line, writes lines to the
// program's input, and ends a program that stays silent (or runs) too long, counting in ticks of one second.
//
// The program is started with an argument list, never through a shell, in a session and process group of
// its own: ending it ends whatever it started in that group too. No widgets here.

#include "platform/uLineSplitter.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

class TConsoleRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTickMs = 1000;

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
    // Ends a running program (Stop).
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
    // Lines written to the program are also handed over as output lines.
    void SetInputToOutput(bool AbOn) { FbInputToOutput = AbOn; }

    // Starts the program. False when it is already running or cannot be started; ErrorString() says why.
    bool Execute();
    bool IsRunning() const;
    // Ends the program and its process group now and waits for it. No end event follows.
    void Stop();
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
    bool OpenTerminal(int& AiSlave);
    void CloseTerminal();
    void ReadTerminal();
    void DrainTerminal();
    void Deliver(const QByteArray& ABytes);
    bool Emit(const QString& AsLine);
    void Tick();
    void KillGroup();
    void ProcessFinished(int AiExitCode, QProcess::ExitStatus AStatus);

    QString FsProgram;
    QStringList FArgs;
    QString FsWorkDir;
    int FiMaxAfterBeginning = 0;
    int FiMaxAfterLastOutput = 0;
    int FiTickMs = DefaultTickMs;
    bool FbInputToOutput = false;

    std::unique_ptr<QProcess> FProc;
    int FiMaster = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    TLineSplitter FLines;
    bool FbEmitting = false;
    QStringList FPendingEcho;
    QTimer FTicker;
    int FiSinceBeginning = 0;
    int FiSinceLastOutput = 0;
    bool FbTimedOut = false;
    bool FbFinishing = false;
    qint64 FiPid = 0;
    QString FsError;

    std::function<void(const QString&)> FOnNewLine;
    std::function<void(const TTerminateInfo&)> FOnTerminateProcess;
    std::function<void(const TEnd&)> FOnTerminated;
};
