#include "platform/uConsoleRunner.h"

#include "platform/uDiagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// How long the output a program left behind is read after it ended, at most.
constexpr int kDrainMs = 500;
// How much output one wake-up takes before the event loop gets its turn again.
constexpr int kReadPerWake = 64 * 1024;
// Where process descriptors are missing, how often the end is looked for.
constexpr int kExitPollMs = 50;

QString ErrnoText(int AiErr) {
    return QString::fromLocal8Bit(std::strerror(AiErr));
}

// A notifier may be retired from its own signal: it is switched off now and goes once control is back in
// the event loop (or with the runner, its parent).
void Retire(QSocketNotifier*& ANotifier) {
    if (!ANotifier) return;
    ANotifier->setEnabled(false);
    ANotifier->deleteLater();
    ANotifier = nullptr;
}

} // namespace

TConsoleRunner::TConsoleRunner(QObject* AOwner) : QObject(AOwner) {
    connect(&FTicker, &QTimer::timeout, this, &TConsoleRunner::Tick);
    FGrace.setSingleShot(true);
    FGrace.setTimerType(Qt::PreciseTimer); // never before the grace period is over
    connect(&FGrace, &QTimer::timeout, this, [this] {
        qCDebug(lcPlatformProc) << "pid" << FiPid << "still there after the grace period: killed";
        KillGroup(SIGKILL);
    });
    FDrain.setSingleShot(true);
    connect(&FDrain, &QTimer::timeout, this, &TConsoleRunner::Finish);
    connect(&FExitPoll, &QTimer::timeout, this, &TConsoleRunner::CheckExit);
}

TConsoleRunner::~TConsoleRunner() {
    FWhenIdle.clear();
    CloseTerminal();
    if (!FbReaped) {
        // Nobody is left to wait for it here: it is killed, and a thread of its own reaps it whenever the
        // kernel lets it go (a program stuck closing a port may take a while).
        KillGroup(SIGKILL);
        const pid_t pid = static_cast<pid_t>(FiPid);
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        FbReaped = true;
    }
    ReleaseExitWatch();
}

// The terminal the program gets: no echo (the runner echoes itself when told to) and no output
// processing, so the program's bytes arrive as written; input is read by lines. The runner holds the slave
// side (AiSlave) until the program has opened it itself.
bool TConsoleRunner::OpenTerminal(QByteArray& ASlaveName, int& AiSlave) {
    FiMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    int& slave = AiSlave;
    slave = -1;
    if (FiMaster < 0 || grantpt(FiMaster) != 0 || unlockpt(FiMaster) != 0 ||
        ptsname_r(FiMaster, name, sizeof name) != 0 ||
        (slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        FsError = QStringLiteral("no pseudo-terminal for the program: %1").arg(ErrnoText(errno));
        CloseTerminal();
        return false;
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(FiMaster, F_SETFL, fcntl(FiMaster, F_GETFL) | O_NONBLOCK);
    ASlaveName = name;
    return true;
}

void TConsoleRunner::CloseTerminal() {
    Retire(FNotifier);
    if (FiMaster >= 0) ::close(FiMaster);
    FiMaster = -1;
}

bool TConsoleRunner::Execute() {
    if (FeState != TeState::stIdle) {
        FsError = FeState == TeState::stStopping ? QStringLiteral("the last program is still ending")
                                                 : QStringLiteral("a program is still running");
        return false;
    }
    FsError.clear();
    if (!FsWorkDir.isEmpty() && !QFileInfo(FsWorkDir).isDir()) {
        FsError = QStringLiteral("cannot start %1: no working folder %2").arg(FsProgram, FsWorkDir);
        return false;
    }
    QByteArray slave;
    int slaveFd = -1;
    if (!OpenTerminal(slave, slaveFd)) return false;

    // The program's path is taken before the working folder changes.
    const QByteArray program = QFile::encodeName(QFileInfo(FsProgram).absoluteFilePath());
    std::vector<QByteArray> args{program};
    for (const QString& a : FArgs)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray workDir = QFile::encodeName(FsWorkDir);

    // In a session of its own (its group is then its own too), with the terminal as its controlling
    // terminal (opened by a session leader without one) and as its standard input, output and error; with
    // the signals a program expects, whatever this process blocks or ignores.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.constData());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.constData(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(slaveFd);
    if (failed != 0) {
        FsError = QStringLiteral("cannot start %1: %2").arg(FsProgram, ErrnoText(failed));
        CloseTerminal();
        return false;
    }

    ++FiRun;
    FeState = TeState::stRunning;
    FiPid = pid;
    FbReaped = false;
    FiWaitStatus = 0;
    FbTerminalEnded = false;
    FbTimedOut = false;
    FLines = TLineSplitter();
    FPendingEcho.clear();
    FiSinceBeginning = FiSinceLastOutput = 0;
    if (!WatchExit()) FExitPoll.start(kExitPollMs);
    qCDebug(lcPlatformProc).noquote() << "started" << FsProgram << FArgs << "pid" << FiPid;
    FNotifier = new QSocketNotifier(FiMaster, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TConsoleRunner::ReadTerminal);
    FTicker.start(FiTickMs);
    return true;
}

// The program's end wakes the event loop through a process descriptor: readable once it has ended.
bool TConsoleRunner::WatchExit() {
#ifdef SYS_pidfd_open
    FiPidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(FiPid), 0));
    if (FiPidFd < 0) return false;
    ::fcntl(FiPidFd, F_SETFD, FD_CLOEXEC);
    FExitNotifier = new QSocketNotifier(FiPidFd, QSocketNotifier::Read, this);
    connect(FExitNotifier, &QSocketNotifier::activated, this, &TConsoleRunner::CheckExit);
    return true;
#else
    return false;
#endif
}

void TConsoleRunner::ReleaseExitWatch() {
    FExitPoll.stop();
    Retire(FExitNotifier);
    if (FiPidFd >= 0) ::close(FiPidFd);
    FiPidFd = -1;
}

void TConsoleRunner::ReadTerminal() {
    const QPointer<TConsoleRunner> self(this);
    const quint64 run = FiRun;
    if (ReadAvailable(kReadPerWake) && self && run == FiRun && FbTerminalEnded &&
        FeState == TeState::stDraining)
        Finish();
}

// Reads what the terminal holds now, up to AiMax bytes, and hands the lines over. False when a handler ended
// the run or the runner.
bool TConsoleRunner::ReadAvailable(int AiMax) {
    char buf[4096];
    int taken = 0;
    while (FiMaster >= 0 && taken < AiMax) {
        const ssize_t n = ::read(FiMaster, buf, sizeof buf);
        if (n > 0) {
            taken += static_cast<int>(n);
            if (!Deliver(QByteArray(buf, static_cast<qsizetype>(n)))) return false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // EIO: every holder of the terminal has gone, and everything they wrote has been read.
        FbTerminalEnded = true;
        if (FNotifier) FNotifier->setEnabled(false);
        break;
    }
    return true;
}

bool TConsoleRunner::Deliver(const QByteArray& ABytes) {
    if (FeState == TeState::stStopping) return true;
    FiSinceLastOutput = 0;
    for (const QByteArray& line : FLines.Feed(ABytes))
        if (!Emit(QString::fromLocal8Bit(line))) return false;
    return true;
}

// Hands one line over, then the lines the handler wrote to the program's input (when they are echoed), so
// that they come in the order they happened. False when the handler stopped or restarted the program, or
// the runner is gone: what was still to be handed over belongs to a run that is over.
bool TConsoleRunner::Emit(const QString& AsLine) {
    const QPointer<TConsoleRunner> self(this);
    const quint64 run = FiRun;
    FbEmitting = true;
    QStringList lines{AsLine};
    while (!lines.isEmpty()) {
        if (FOnNewLine) FOnNewLine(lines.takeFirst());
        if (!self) return false;
        lines += std::exchange(FPendingEcho, {});
        if (FiRun != run) {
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
    if (FeState != TeState::stRunning || (!overall && !silent)) return;
    FTicker.stop();
    FbTimedOut = true;
    qCDebug(lcPlatformProc) << "ending pid" << FiPid << "after" << FiSinceBeginning << "ticks,"
                            << FiSinceLastOutput << "without output";
    const QPointer<TConsoleRunner> self(this);
    const quint64 run = FiRun;
    if (FOnTerminateProcess)
        FOnTerminateProcess({FiMaxAfterBeginning, FiSinceBeginning, FiMaxAfterLastOutput, FiSinceLastOutput});
    if (self && run == FiRun && FeState == TeState::stRunning) AskToEnd();
}

// SIGTERM lets a program put its port back in order; the grace timer forces the end if it does not come.
void TConsoleRunner::AskToEnd() {
    KillGroup(SIGTERM);
    if (!FGrace.isActive()) FGrace.start(FiKillGraceMs);
}

// While the program is not reaped its process id is still its own, and it still names its group.
void TConsoleRunner::KillGroup(int AiSignal) {
    if (FiPid <= 0 || FbReaped) return;
    ::kill(static_cast<pid_t>(-FiPid), AiSignal);
    ::kill(static_cast<pid_t>(FiPid), AiSignal);
}

void TConsoleRunner::Stop() {
    FTicker.stop();
    FDrain.stop();
    switch (FeState) {
    case TeState::stIdle:
    case TeState::stStopping:
        return;
    case TeState::stDraining:
        ++FiRun;
        CloseTerminal();
        FLines.TakeRest();
        FPendingEcho.clear();
        BecomeIdle();
        return;
    case TeState::stRunning:
        break;
    }
    ++FiRun;
    qCDebug(lcPlatformProc) << "stopping pid" << FiPid;
    FeState = TeState::stStopping;
    // What it writes from now on is read and dropped; the terminal stays until it has ended, so that it gets
    // SIGTERM, which it may handle, and not a hang-up first.
    FLines.TakeRest();
    FPendingEcho.clear();
    AskToEnd();
}

void TConsoleRunner::WhenIdle(std::function<void()> ADone) {
    if (!ADone) return;
    if (FeState == TeState::stIdle)
        ADone();
    else
        FWhenIdle.push_back(std::move(ADone));
}

void TConsoleRunner::CheckExit() {
    if (FbReaped) return;
    siginfo_t info{};
    // Looked at, not reaped yet: until then its id cannot name another process or group.
    if (::waitid(P_PID, static_cast<id_t>(FiPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return;
    // A program that was told to end takes the rest of its group with it.
    if (FeState == TeState::stStopping || FbTimedOut) KillGroup(SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(FiPid), &status, 0) < 0 && errno == EINTR) {
    }
    FbReaped = true;
    FiWaitStatus = status;
    ReleaseExitWatch();
    FGrace.stop();
    FTicker.stop();
    qCDebug(lcPlatformProc) << "pid" << FiPid << "ended, wait status" << status;
    if (FeState == TeState::stStopping) {
        CloseTerminal();
        return BecomeIdle();
    }
    // What it wrote last may still be on its way through the terminal: read until every holder of the
    // terminal has gone, or for a short while when something it started keeps it open.
    FeState = TeState::stDraining;
    if (FbTerminalEnded || FiMaster < 0)
        Finish();
    else
        FDrain.start(kDrainMs);
}

void TConsoleRunner::Finish() {
    if (FeState != TeState::stDraining) return;
    FDrain.stop();
    const QPointer<TConsoleRunner> self(this);
    const quint64 run = FiRun;
    // What is there now, bounded: something the program started may still be writing.
    if (!ReadAvailable(16 * kReadPerWake) || !self || run != FiRun) return;
    const QByteArray rest = FLines.TakeRest();
    if (!rest.isEmpty() && !Emit(QString::fromLocal8Bit(rest))) return;
    CloseTerminal();
    TEnd end;
    end.Kind = FbTimedOut                  ? TEndKind::ekTimedOut
               : WIFSIGNALED(FiWaitStatus) ? TEndKind::ekCrashed
                                           : TEndKind::ekExited;
    end.iExitCode = WIFSIGNALED(FiWaitStatus) ? WTERMSIG(FiWaitStatus) : WEXITSTATUS(FiWaitStatus);
    end.iSinceBeginning = FiSinceBeginning;
    // The run is over for the handler (it may start the next one); those waiting for idle come after it.
    FeState = TeState::stIdle;
    if (FOnTerminated) FOnTerminated(end);
    if (self && FeState == TeState::stIdle) RunIdleHandlers();
}

void TConsoleRunner::BecomeIdle() {
    FeState = TeState::stIdle;
    RunIdleHandlers();
}

void TConsoleRunner::RunIdleHandlers() {
    const QPointer<TConsoleRunner> self(this);
    for (auto& done : std::exchange(FWhenIdle, {})) {
        done();
        if (!self) return;
    }
}

bool TConsoleRunner::SendLine(const QString& AsLine) {
    if (FeState != TeState::stRunning || FiMaster < 0) return false;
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
