#include "tools/modsim/modsim_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t BaudConstant(int AiBaud) {
    switch (AiBaud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TSimSerialSide::TSimSerialSide(TSimModule& AModule, TSimLineTiming ATiming, QObject* AParent)
    : QObject(AParent), FModule(AModule), FTiming(ATiming) {
    FClock.start();
    FGapTimer.setSingleShot(true);
    FGapTimer.setInterval(BlockGapMs);
    FGapTimer.setTimerType(Qt::PreciseTimer);
    connect(&FGapTimer, &QTimer::timeout, this, [this] { Schedule(FModule.EndBlock(FClock.elapsed())); });
    FHangupTimer.setInterval(HangupPollMs);
    connect(&FHangupTimer, &QTimer::timeout, this, &TSimSerialSide::HangupPoll);
    FOutTimer.setSingleShot(true);
    FOutTimer.setTimerType(Qt::PreciseTimer);
    connect(&FOutTimer, &QTimer::timeout, this, &TSimSerialSide::Flush);
}

TSimSerialSide::~TSimSerialSide() {
    FReadNotifier.reset();
    FWriteNotifier.reset();
    if (FiFd >= 0) ::close(FiFd);
}

bool TSimSerialSide::OpenPty(QString& ASlavePath, QString& AsError) {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        AsError = QStringLiteral("posix_openpt: ") + ErrnoText();
        return false;
    }
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        AsError = QStringLiteral("grantpt/unlockpt: ") + ErrnoText();
        ::close(fd);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        AsError = QStringLiteral("ptsname: ") + ErrnoText();
        ::close(fd);
        return false;
    }
    // Raw mode on the slave side: no echo, no CR/LF translation, no line editing. The setting stays with
    // the terminal while we hold the master, whoever opens the slave later.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        AsError = QStringLiteral("open %1: ").arg(QString::fromLocal8Bit(name)) + ErrnoText();
        ::close(fd);
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave); // until a client opens the slave, the master reports a hang-up (see HangupPoll)

    FiFd = fd;
    FbOwnPty = true;
    FsSlavePath = QString::fromLocal8Bit(name);
    ASlavePath = FsSlavePath;
    StartReading();
    return true;
}

bool TSimSerialSide::OpenDevice(const QString& AsPath, QString& AsError) {
    const int fd = ::open(AsPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        AsError = QStringLiteral("open %1: ").arg(AsPath) + ErrnoText();
        return false;
    }
    FiFd = fd;
    FbOwnPty = false;
    ApplyLineSettings();
    StartReading();
    return true;
}

void TSimSerialSide::ApplyLineSettings() {
    if (FiFd < 0 || FbOwnPty || !::isatty(FiFd)) return;
    termios tio{};
    if (::tcgetattr(FiFd, &tio) != 0) return;
    // "115200,8,1,NONE,NFC": baud, data bits, stop bits, parity, flow (485 is the transceiver's business).
    const QStringList uart = FModule.Params().value(QStringLiteral("UART")).split(QLatin1Char(','));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&tio, BaudConstant(uart.value(0).toInt()));
    if (uart.value(2) == QLatin1String("2"))
        tio.c_cflag |= CSTOPB;
    else
        tio.c_cflag &= ~CSTOPB;
    tio.c_cflag &= ~(PARENB | PARODD);
    if (uart.value(3) == QLatin1String("EVEN"))
        tio.c_cflag |= PARENB;
    else if (uart.value(3) == QLatin1String("ODD"))
        tio.c_cflag |= PARENB | PARODD;
    if (::tcsetattr(FiFd, TCSANOW, &tio) != 0)
        Log(QStringLiteral("line settings not applied: ") + ErrnoText());
}

void TSimSerialSide::StartReading() {
    FReadNotifier = std::make_unique<QSocketNotifier>(FiFd, QSocketNotifier::Read);
    connect(FReadNotifier.get(), &QSocketNotifier::activated, this, &TSimSerialSide::ReadAvailable);
    FWriteNotifier = std::make_unique<QSocketNotifier>(FiFd, QSocketNotifier::Write);
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier.get(), &QSocketNotifier::activated, this, &TSimSerialSide::WritePending);
}

void TSimSerialSide::ReadAvailable() {
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(FiFd, buf, sizeof buf);
        if (n > 0) {
            Received(QByteArray(buf, static_cast<qsizetype>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // EIO (or end of file): nobody has the other end open. Stop the notifier, which would fire without
        // end, and look again now and then; the module keeps its mode and settings meanwhile.
        if (!FbHungUp) {
            Log(QStringLiteral("far end closed, waiting for a client"));
            FbCheckSlave = true; // on the first poll: the closing client may not be fully gone yet
        }
        FbHungUp = true;
        FReadNotifier->setEnabled(false);
        FWriteNotifier->setEnabled(false);
        FUnwritten.clear();
        FHangupTimer.start();
        return;
    }
}

void TSimSerialSide::CheckSlaveAfterHangup() {
    if (!FbOwnPty) return;
    // Drop what the last client left unread, so the next one starts clean. A client that died while it held
    // the terminal exclusively (QSerialPort sets TIOCEXCL) leaves it busy for everyone but root.
    const QByteArray path = FsSlavePath.toLocal8Bit();
    const int slave = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int openErrno = errno;
    if (slave >= 0) {
        ::ioctl(slave, TIOCNXCL); // we got in (as root): clear a stale lock for everyone else
        ::tcflush(slave, TCIOFLUSH);
        ::close(slave);
        return;
    }
    pollfd p{FiFd, POLLIN, 0};
    const bool stillHungUp = ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (openErrno != EBUSY || !stillHungUp) return; // not busy, or a live client came in meanwhile
    // Nobody can open it again: move to a new pseudo-terminal (the announced link follows, OnPtyReplaced).
    const QString old = FsSlavePath;
    FReadNotifier.reset();
    FWriteNotifier.reset();
    ::close(FiFd);
    FiFd = -1;
    FHangupTimer.stop();
    FbHungUp = false;
    QString fresh, error;
    if (!OpenPty(fresh, error)) {
        Warn(QStringLiteral("%1 was left locked by a client that ended without closing it, and no new "
                            "pseudo-terminal could be made: %2")
                 .arg(old, error));
        return;
    }
    Warn(QStringLiteral("%1 was left locked by a client that ended without closing it; now on %2")
             .arg(old, fresh));
    if (OnPtyReplaced) OnPtyReplaced(fresh);
}

void TSimSerialSide::HangupPoll() {
    pollfd p{FiFd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // Only while nobody has the far end open: a client that has just opened it holds it exclusively,
        // and for anyone but root that looks like the lock a dead client leaves behind.
        if (FbCheckSlave) {
            FbCheckSlave = false;
            CheckSlaveAfterHangup();
        }
        return;
    }
    FbCheckSlave = false;
    FHangupTimer.stop();
    FbHungUp = false;
    Log(QStringLiteral("client connected"));
    FReadNotifier->setEnabled(true);
    if (p.revents & POLLIN) ReadAvailable();
}

void TSimSerialSide::Received(const QByteArray& AData) {
    FGapTimer.start(); // the block goes on until the line is quiet
    Schedule(FModule.Feed(AData, FClock.elapsed()));
}

void TSimSerialSide::Schedule(const QList<TSimAnswer>& AAnswers) {
    const qint64 due = FClock.elapsed() + FTiming.iLatencyMs;
    for (const TSimAnswer& a : AAnswers) {
        if (FTiming.bSplit && a.bCommand && a.Data.size() >= 2) {
            const qsizetype half = a.Data.size() / 2;
            FOutQueue.push_back({a.Data.left(half), due});
            FOutQueue.push_back({a.Data.mid(half), -1});
        } else {
            FOutQueue.push_back({a.Data, due});
        }
    }
    Flush();
}

void TSimSerialSide::Flush() {
    // In order: an answer never overtakes the one before it, whatever its own due time.
    while (!FOutQueue.empty()) {
        const qint64 now = FClock.elapsed();
        TOut& head = FOutQueue.front();
        if (head.iDueMs > now) {
            FOutTimer.start(static_cast<int>(head.iDueMs - now));
            return;
        }
        WriteNow(head.Data);
        FOutQueue.pop_front();
        if (!FOutQueue.empty() && FOutQueue.front().iDueMs < 0) FOutQueue.front().iDueMs = now + SplitGapMs;
    }
}

void TSimSerialSide::WriteNow(const QByteArray& AData) {
    if (FbHungUp || FiFd < 0) {
        Log(QStringLiteral("no client, answer lost: \"%1\"").arg(SimVisible(AData)));
        return;
    }
    FUnwritten += AData;
    WritePending();
}

void TSimSerialSide::WritePending() {
    while (!FUnwritten.isEmpty()) {
        const ssize_t n = ::write(FiFd, FUnwritten.constData(), static_cast<size_t>(FUnwritten.size()));
        if (n > 0) {
            FUnwritten.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            FWriteNotifier->setEnabled(true);
            return;
        }
        Log(QStringLiteral("write failed (%1), answer lost").arg(ErrnoText()));
        FUnwritten.clear();
        break;
    }
    FWriteNotifier->setEnabled(false);
}

void TSimSerialSide::Warn(const QString& AsText) const {
    if (OnWarn) OnWarn(AsText);
}

void TSimSerialSide::Log(const QString& AsText) const {
    if (OnLog) OnLog(AsText);
}
