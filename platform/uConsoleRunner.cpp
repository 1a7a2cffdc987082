#include "platform/uConsoleRunner.h"

#include "platform/uDiagnostics.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the output a program left behind is read after it ended.
constexpr int kDrainMs = 500;

} // namespace

TConsoleRunner::TConsoleRunner(QObject* AOwner) : QObject(AOwner) {
    connect(&FTicker, &QTimer::timeout, this, &TConsoleRunner::Tick);
}

TConsoleRunner::~TConsoleRunner() {
    Stop();
}

bool TConsoleRunner::IsRunning() const {
    return FProc && FProc->state() != QProcess::NotRunning;
}

// The terminal the program gets: no echo (the runner echoes itself when told to) and no output
// processing, so the program's bytes arrive as written; input is read by lines.
bool TConsoleRunner::OpenTerminal(int& AiSlave) {
    AiSlave = -1;
    FiMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (FiMaster < 0 || grantpt(FiMaster) != 0 || unlockpt(FiMaster) != 0 ||
        ptsname_r(FiMaster, name, sizeof name) != 0 ||
        (AiSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        FsError = QStringLiteral("no pseudo-terminal for the program: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno)));
        CloseTerminal();
        return false;
    }
    termios t{};
    if (tcgetattr(AiSlave, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(AiSlave, TCSANOW, &t);
    }
    fcntl(FiMaster, F_SETFL, fcntl(FiMaster, F_GETFL) | O_NONBLOCK);
    return true;
}

void TConsoleRunner::CloseTerminal() {
    FNotifier.reset();
    if (FiMaster >= 0) ::close(FiMaster);
    FiMaster = -1;
}

bool TConsoleRunner::Execute() {
    if (IsRunning()) {
        FsError = QStringLiteral("a program is still running");
        return false;
    }
    FsError.clear();
    int slave = -1;
    if (!OpenTerminal(slave)) return false;
    FLines = TLineSplitter();
    FiSinceBeginning = FiSinceLastOutput = 0;
    FbTimedOut = false;

    FProc = std::make_unique<QProcess>();
    FProc->setProgram(FsProgram);
    FProc->setArguments(FArgs);
    FProc->setWorkingDirectory(FsWorkDir);
    FProc->setStandardInputFile(QProcess::nullDevice());
    FProc->setStandardOutputFile(QProcess::nullDevice());
    FProc->setStandardErrorFile(QProcess::nullDevice());
    // In the child, between fork and exec: a session of its own with the terminal as its controlling
    // terminal and as its standard input, output and error. Only async-signal-safe calls here.
    FProc->setChildProcessModifier([slave] {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
    });
    connect(FProc.get(), &QProcess::finished, this, &TConsoleRunner::ProcessFinished);
    FProc->start();
    const bool started = FProc->waitForStarted(5000);
    ::close(slave);
    if (!started) {
        FsError = FProc->errorString();
        FProc->disconnect(this);
        FProc.reset();
        CloseTerminal();
        return false;
    }
    FiPid = FProc->processId();
    qCDebug(lcPlatformProc).noquote() << "started" << FsProgram << FArgs << "pid" << FiPid;
    FNotifier = std::make_unique<QSocketNotifier>(FiMaster, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TConsoleRunner::ReadTerminal);
    FTicker.start(FiTickMs);
    return true;
}

void TConsoleRunner::ReadTerminal() {
    char buf[4096];
    while (FiMaster >= 0) {
        const ssize_t n = ::read(FiMaster, buf, sizeof buf);
        if (n > 0) {
            Deliver(QByteArray(buf, static_cast<qsizetype>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EIO: every holder of the terminal has gone; the end comes with the process.
        if (!(n < 0 && errno == EAGAIN) && FNotifier) FNotifier->setEnabled(false);
        break;
    }
}

// After the program ended: what it wrote last may still be in the terminal.
void TConsoleRunner::DrainTerminal() {
    QElapsedTimer clock;
    clock.start();
    char buf[4096];
    while (FiMaster >= 0 && clock.elapsed() < kDrainMs) {
        pollfd p{FiMaster, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) break;
        const ssize_t n = ::read(FiMaster, buf, sizeof buf);
        if (n > 0)
            Deliver(QByteArray(buf, static_cast<qsizetype>(n)));
        else if (!(n < 0 && (errno == EAGAIN || errno == EINTR)))
            break;
    }
}

void TConsoleRunner::Deliver(const QByteArray& ABytes) {
    FiSinceLastOutput = 0;
    for (const QByteArray& line : FLines.Feed(ABytes))
        if (!Emit(QString::fromLocal8Bit(line))) return;
}

// Hands one line over, then the lines the handler wrote to the program's input (when they are echoed), so
// that they come in the order they happened. False when the handler stopped or restarted the program, or
// the runner is gone: what was still to be handed over belongs to a run that is over.
bool TConsoleRunner::Emit(const QString& AsLine) {
    const QPointer<TConsoleRunner> self(this);
    QProcess* proc = FProc.get();
    FbEmitting = true;
    QStringList lines{AsLine};
    while (!lines.isEmpty()) {
        if (FOnNewLine) FOnNewLine(lines.takeFirst());
        if (!self) return false;
        lines += std::exchange(FPendingEcho, {});
        if (FProc.get() != proc) {
            FbEmitting = false;
            return false;
        }
    }
    FbEmitting = false;
    return true;
}

void TConsoleRunner::Tick() {
    ++FiSinceBeginning;
    ++FiSinceLastOutput;
    const bool overall = FiMaxAfterBeginning > 0 && FiSinceBeginning >= FiMaxAfterBeginning;
    const bool silent = FiMaxAfterLastOutput > 0 && FiSinceLastOutput >= FiMaxAfterLastOutput;
    if (!IsRunning() || (!overall && !silent)) return;
    FTicker.stop();
    FbTimedOut = true;
    qCDebug(lcPlatformProc) << "ending pid" << FiPid << "after" << FiSinceBeginning << "ticks,"
                            << FiSinceLastOutput << "without output";
    const QPointer<TConsoleRunner> self(this);
    if (FOnTerminateProcess)
        FOnTerminateProcess({FiMaxAfterBeginning, FiSinceBeginning, FiMaxAfterLastOutput, FiSinceLastOutput});
    if (self && IsRunning()) KillGroup();
}

void TConsoleRunner::KillGroup() {
    if (FiPid <= 0) return;
    ::kill(static_cast<pid_t>(-FiPid), SIGKILL);
    ::kill(static_cast<pid_t>(FiPid), SIGKILL);
}

void TConsoleRunner::Stop() {
    FTicker.stop();
    if (!FProc) return;
    FProc->disconnect(this);
    if (IsRunning()) {
        qCDebug(lcPlatformProc) << "stopping pid" << FiPid;
        KillGroup();
        FProc->waitForFinished(3000);
    }
    // Stopped from a handler of the end itself: the process object is still inside its signal.
    if (FbFinishing)
        FProc.release()->deleteLater();
    else
        FProc.reset();
    CloseTerminal();
    FLines.TakeRest();
    FPendingEcho.clear();
}

void TConsoleRunner::ProcessFinished(int AiExitCode, QProcess::ExitStatus AStatus) {
    FTicker.stop();
    const QPointer<TConsoleRunner> self(this);
    QProcess* proc = FProc.get();
    FbFinishing = true;
    DrainTerminal();
    const QByteArray rest = self && FProc.get() == proc ? FLines.TakeRest() : QByteArray();
    const bool going = rest.isEmpty() || Emit(QString::fromLocal8Bit(rest));
    if (!self) return;
    FbFinishing = false;
    if (!going || FProc.get() != proc) return;
    CloseTerminal();
    TEnd end;
    end.Kind = FbTimedOut                       ? TEndKind::ekTimedOut
               : AStatus == QProcess::CrashExit ? TEndKind::ekCrashed
                                                : TEndKind::ekExited;
    end.iExitCode = AiExitCode;
    end.iSinceBeginning = FiSinceBeginning;
    qCDebug(lcPlatformProc) << "pid" << FiPid << "ended, status" << AiExitCode
                            << (AStatus == QProcess::CrashExit ? "(signal)" : "");
    // The process object is inside its own signal here: it goes when control is back in the loop.
    FProc.release()->deleteLater();
    if (FOnTerminated) FOnTerminated(end);
}

bool TConsoleRunner::SendLine(const QString& AsLine) {
    if (!IsRunning() || FiMaster < 0) return false;
    const QByteArray data = AsLine.toLocal8Bit() + '\n';
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(FiMaster, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    if (FbInputToOutput) {
        // Echoed after the line being handed over, or at once.
        if (FbEmitting)
            FPendingEcho << AsLine;
        else
            Emit(AsLine);
    }
    return true;
}
