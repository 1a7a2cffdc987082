#include "platform/uComm.h"

#include "platform/uProcessFiles.h"

#include <QFile>

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <unistd.h>

#include <cerrno>

namespace {

// The port words every refusal of the open itself as a permission error; its reason (the system's text in
// the user's language, or its own for the lock) tells a lock, an exclusive holder and the file mode apart.
TCommOpenFault OpenFaultOf(QSerialPort::SerialPortError ACode, const QString& AsReason) {
    if (ACode == QSerialPort::DeviceNotFoundError) return TCommOpenFault::ofMissing;
    if (AsReason == QSerialPort::tr("Permission error while locking the device"))
        return TCommOpenFault::ofLocked;
    if (AsReason == qt_error_string(EBUSY)) return TCommOpenFault::ofBusy;
    if (AsReason == qt_error_string(EACCES) || AsReason == qt_error_string(EPERM))
        return TCommOpenFault::ofAccess;
    return TCommOpenFault::ofOther;
}

// The holder of a port's lock: serial programs leave their process id on the first line of a UUCP lock
// file, "LCK..<device below /dev, '/' as '_'>", in one of the usual lock folders. 0 when there is none or
// its process has gone.
std::int64_t LockHolderPid(const QString& AsDevice) {
    QString name = AsDevice.startsWith(QLatin1String("/dev/")) ? AsDevice.mid(5) : AsDevice;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* dir : {"/var/lock", "/run/lock", "/var/spool/locks", "/tmp", "/var/tmp"}) {
        QFile lock(QLatin1String(dir) + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly)) continue;
        bool ok = false;
        const qint64 pid = lock.readLine(32).trimmed().toLongLong(&ok);
        if (ok && pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return pid;
    }
    return 0;
}

} // namespace

TComm::TComm(QObject* AOwner) : QObject(AOwner), FPort(new QSerialPort(this)), FQuietTimer(new QTimer(this)) {
    FQuietTimer->setSingleShot(true);
    FQuietTimer->setTimerType(Qt::PreciseTimer);
    connect(FQuietTimer, &QTimer::timeout, this, &TComm::QuietTimeout);
    connect(FPort, &QSerialPort::readyRead, this, &TComm::PortReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this, &TComm::PortError);
}

TComm::~TComm() {
    FOnReceiveData = nullptr;
    FOnCommLost = nullptr;
    StopComm();
}

TCommLineConfig TComm::LineConfig() const {
    TCommLineConfig c;
    c.sPortName = QString::fromLocal8Bit(FCommName);
    c.iBaudRate = static_cast<qint32>(FBaudRate);
    switch (FParity) {
    case TParity::None:
        c.Parity = QSerialPort::NoParity;
        break;
    case TParity::Odd:
        c.Parity = QSerialPort::OddParity;
        break;
    case TParity::Even:
        c.Parity = QSerialPort::EvenParity;
        break;
    case TParity::Mark:
        c.Parity = QSerialPort::MarkParity;
        break;
    case TParity::Space:
        c.Parity = QSerialPort::SpaceParity;
        break;
    }
    switch (FByteSize) {
    case TByteSize::_5:
        c.DataBits = QSerialPort::Data5;
        break;
    case TByteSize::_6:
        c.DataBits = QSerialPort::Data6;
        break;
    case TByteSize::_7:
        c.DataBits = QSerialPort::Data7;
        break;
    case TByteSize::_8:
        c.DataBits = QSerialPort::Data8;
        break;
    }
    switch (FStopBits) {
    case TStopBits::_1:
        c.StopBits = QSerialPort::OneStop;
        break;
    case TStopBits::_1_5:
        c.StopBits = QSerialPort::OneAndHalfStop;
        break;
    case TStopBits::_2:
        c.StopBits = QSerialPort::TwoStop;
        break;
    }
    // Linux has one switch for RTS/CTS handshaking in both directions; CTS output flow turns it on.
    if (FbOutxCtsFlow)
        c.FlowControl = QSerialPort::HardwareControl;
    else if (FbOutxXonXoffFlow || FbInxXonXoffFlow)
        c.FlowControl = QSerialPort::SoftwareControl;
    else
        c.FlowControl = QSerialPort::NoFlowControl;
    c.bDtr = FDtrControl == TDtrControl::DtrEnable;
    c.bRts = FRtsControl == TRtsControl::RtsEnable;
    return c;
}

bool TComm::IsOpen() const {
    return FPort->isOpen();
}

bool TComm::StartComm() {
    StopComm();
    FsLastError.clear();
    FLastErrorCode = QSerialPort::NoError;
    const TCommLineConfig c = LineConfig();
    FbStarting = true;
    // A bare name ("ttyUSB0") means a device in /dev; a path with a folder in it is taken from the
    // current directory rather than from /dev.
    const QString name = c.sPortName;
    QString path = name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('/'))
                       ? QFileInfo(name).absoluteFilePath()
                       : name;
    // A link (a simulated module's announced port, /dev/serial/by-id/...) is opened as the device it names,
    // so that the lock and the in-use check see one device whatever name it was opened under.
    const QString device =
        QFileInfo(path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/dev/") + path)
            .canonicalFilePath();
    if (!device.isEmpty()) path = device;
    FPort->setPortName(path);
    FiHolderPid = 0;
    FOpenFault = TCommOpenFault::ofNone;
    FFailedSetting = TCommSetting::csNone;
    bool ok = FPort->open(QIODevice::ReadWrite);
    if (!ok) {
        FOpenFault = OpenFaultOf(FPort->error(), FPort->errorString());
    } else if (!ApplyLine(c)) {
        ok = false;
        FOpenFault = TCommOpenFault::ofSetting;
    } else {
        // Modem lines: pseudo-terminals have none and refuse these calls ("Inappropriate ioctl"), which
        // must not stop the port from working.
        FPort->setDataTerminalReady(c.bDtr);
        if (c.FlowControl != QSerialPort::HardwareControl) FPort->setRequestToSend(c.bRts);
        FPort->clearError();
    }
    if (!ok) {
        FsLastError = FPort->errorString();
        FLastErrorCode = FPort->error();
        // Only a lock or an exclusive open is another program's doing; then who it is, is the reason to
        // tell (another window of this program included).
        if (!device.isEmpty() &&
            (FOpenFault == TCommOpenFault::ofLocked || FOpenFault == TCommOpenFault::ofBusy)) {
            // The lock names its holder even where /proc hides another user's files, and among several
            // programs with the device open it is the one that counts.
            if (FOpenFault == TCommOpenFault::ofLocked) FiHolderPid = LockHolderPid(device);
            const QByteArray target = QFile::encodeName(device);
            // Another process comes first: this one may hold the device only through a descriptor it
            // inherited (a command started by the program that holds the port). Only when nobody else has
            // it is this process the holder (the same device open under another name).
            const auto isDevice = [&target](const QByteArray& ALink) { return ALink == target; };
            if (FiHolderPid == 0)
                FiHolderPid = FindProcessWithOpenFile(isDevice, QStringLiteral("/proc"), ::getpid());
            if (FiHolderPid == 0) FiHolderPid = FindProcessWithOpenFile(isDevice);
        }
        if (FPort->isOpen()) FPort->close();
        FPort->clearError();
    }
    FbStarting = false;
    return ok;
}

bool TComm::ApplyLine(const TCommLineConfig& ALine) {
    if (!FPort->setBaudRate(ALine.iBaudRate))
        FFailedSetting = TCommSetting::csBaudRate;
    else if (!FPort->setDataBits(ALine.DataBits))
        FFailedSetting = TCommSetting::csDataBits;
    else if (!FPort->setParity(ALine.Parity))
        FFailedSetting = TCommSetting::csParity;
    else if (!FPort->setStopBits(ALine.StopBits))
        FFailedSetting = TCommSetting::csStopBits;
    else if (!FPort->setFlowControl(ALine.FlowControl))
        FFailedSetting = TCommSetting::csFlowControl;
    return FFailedSetting == TCommSetting::csNone;
}

void TComm::StopComm() {
    FQuietTimer->stop();
    FPending.clear();
    // Errors while closing are of no interest (restoring the old line settings fails on a vanished device).
    FbStopping = true;
    if (FPort->isOpen()) FPort->close();
    FPort->clearError();
    FbStopping = false;
}

bool TComm::WriteCommData(const char* pBuffer, std::uint16_t BufferLength) {
    if (!FPort->isOpen() || BufferLength == 0 || !pBuffer) return false;
    if (FPort->write(pBuffer, BufferLength) != BufferLength) return false;
    // The port writes from the event loop as the driver takes the bytes.
    return FPort->isOpen();
}

void TComm::PortReadyRead() {
    FPending += FPort->readAll();
    if (FPending.isEmpty()) return;
    const QPointer<TComm> self(this);
    DeliverFullBlocks();
    if (!self || FPending.isEmpty()) return;
    // A complete block is handed over at once, but from the event loop rather than from inside the port's
    // read notification: the owner may wait there (a send pauses while the loop runs), and the port does not
    // report new data to a notification that has not returned.
    const bool complete = FBlockEndTest && FBlockEndTest(FPending);
    FQuietTimer->start(complete ? 0 : static_cast<int>(FReadIntervalTimeout));
}

// Whole blocks of MaxBlockSize leave at once; the rest waits. The buffer is cut once, however much came.
void TComm::DeliverFullBlocks() {
    const QPointer<TComm> self(this);
    const qsizetype whole = FPending.size() / MaxBlockSize * MaxBlockSize;
    if (whole == 0) return;
    const QByteArray ready = FPending.left(whole);
    FPending.remove(0, whole);
    for (qsizetype at = 0; at < whole && self; at += MaxBlockSize)
        Deliver(ready.mid(at, MaxBlockSize));
}

void TComm::QuietTimeout() {
    if (FPending.isEmpty()) return;
    QByteArray block;
    block.swap(FPending);
    Deliver(block);
}

void TComm::Deliver(const QByteArray& ABlock) {
    if (FOnReceiveData) FOnReceiveData(this, ABlock.constData(), static_cast<std::uint16_t>(ABlock.size()));
}

void TComm::PortError(QSerialPort::SerialPortError AError) {
    if (FbStarting || FbStopping || !FPort->isOpen()) return;
    if (AError != QSerialPort::ReadError && AError != QSerialPort::WriteError &&
        AError != QSerialPort::ResourceError)
        return;
    // The port keeps reporting this in a loop while it stays open: close it on the first report. What
    // arrived before the loss is still handed over.
    const QString reason = FPort->errorString();
    FQuietTimer->stop();
    QByteArray rest;
    rest.swap(FPending);
    FbStopping = true;
    FPort->close();
    FPort->clearError();
    FbStopping = false;
    const QPointer<TComm> self(this);
    if (!rest.isEmpty()) Deliver(rest);
    if (self && FOnCommLost) FOnCommLost(reason);
}
