#pragma once
// The serial port component: line settings, DTR and RTS held as told, flow control, and a receive event
// that hands over what arrived in blocks of at most 1024 bytes. A block ends when the line has been quiet
// for ReadIntervalTimeout milliseconds, when 1024 bytes have gathered, or when the owner's block-end test
// says the bytes so far are complete.
//
// Everything runs on the thread that owns the object (the UI thread); QSerialPort needs no threads of ours.
// When the far end goes away (a USB adapter pulled, the other side of a pseudo-terminal closed) the port
// closes itself and the lost event says why; it can be started again later.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

enum class TParity { None, Odd, Even, Mark, Space };
enum class TByteSize { _5, _6, _7, _8 };
enum class TStopBits { _1, _1_5, _2 };
enum class TDtrControl { DtrDisable, DtrEnable };
enum class TRtsControl { RtsDisable, RtsEnable };

// Why the last start failed. Only ofLocked and ofBusy mean that another program has the device: a device
// is often held open by a peer that does not lock it (a pseudo-terminal's other end always is), so a
// holder alone says nothing about a failure.
enum class TCommOpenFault {
    ofNone,
    ofLocked,  // another program holds the port's lock file
    ofBusy,    // another program has the device open exclusively
    ofMissing, // no such device
    ofAccess,  // the file mode does not let this user open it
    ofSetting, // the device refuses a line setting (see FailedSetting)
    ofOther
};
// The line setting a device refused.
enum class TCommSetting { csNone, csBaudRate, csDataBits, csParity, csStopBits, csFlowControl };

using TReceiveDataEvent =
    std::function<void(QObject* Sender, const char* Buffer, std::uint16_t BufferLength)>;
using TCommLostEvent = std::function<void(const QString& AsReason)>;

// What StartComm tells the port, derived from the properties. Pseudo-terminals ignore or refuse several
// of these settings, so this is where tests look at the line a caller asked for.
struct TCommLineConfig {
    QString sPortName;
    qint32 iBaudRate = 9600;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    QSerialPort::DataBits DataBits = QSerialPort::Data8;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl FlowControl = QSerialPort::NoFlowControl;
    bool bDtr = false;
    // Held by the flow control instead when FlowControl is HardwareControl.
    bool bRts = false;
    bool operator==(const TCommLineConfig&) const = default;
};

class TComm : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxBlockSize = 1024;

    explicit TComm(QObject* AOwner = nullptr);
    ~TComm() override;

    // Opens the port with the current settings (a running port is stopped first). False when it cannot be
    // opened or set up; LastError() then holds the system's reason ("Permission denied", ...).
    bool StartComm();
    void StopComm();
    // Hands the bytes to the port. False when the port is not open, the length is 0 or the port refuses.
    bool WriteCommData(const char* pBuffer, std::uint16_t BufferLength);

    bool IsOpen() const;
    QString LastError() const { return FsLastError; }
    QSerialPort::SerialPortError LastErrorCode() const { return FLastErrorCode; }
    TCommOpenFault OpenFault() const { return FOpenFault; }
    TCommSetting FailedSetting() const { return FFailedSetting; }
    // After a start that failed because another program has the port (ofLocked, ofBusy): the process that
    // holds the device open (0: none seen). A port opened under a link is the device the link names, so two
    // names of one device are one port.
    std::int64_t HolderPid() const { return FiHolderPid; }
    TCommLineConfig LineConfig() const;

    // Blocks as they arrive; one handler, registering replaces it.
    void RegisterOnReceiveData(TReceiveDataEvent AEvent) { FOnReceiveData = std::move(AEvent); }
    // The port went away while open and has been closed.
    void RegisterOnCommLost(TCommLostEvent AEvent) { FOnCommLost = std::move(AEvent); }
    // A block also ends, without waiting for the quiet time, as soon as what gathered passes this test
    // (the owner knows when an answer is complete). None: only the quiet time and the size end a block.
    void SetBlockEndTest(std::function<bool(const QByteArray& ABlock)> ATest) {
        FBlockEndTest = std::move(ATest);
    }

    QByteArray CommName() const { return FCommName; }
    void SetCommName(const QByteArray& A) { FCommName = A; }
    std::uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(std::uint32_t A) { FBaudRate = A; }
    TParity Parity() const { return FParity; }
    void SetParity(TParity A) { FParity = A; }
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize A) { FByteSize = A; }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits A) { FStopBits = A; }
    std::uint32_t ReadIntervalTimeout() const { return FReadIntervalTimeout; }
    void SetReadIntervalTimeout(std::uint32_t A) { FReadIntervalTimeout = A; }

    bool ParityCheck() const { return FbParityCheck; }
    void SetParityCheck(bool A) { FbParityCheck = A; }
    bool Outx_CtsFlow() const { return FbOutxCtsFlow; }
    void SetOutx_CtsFlow(bool A) { FbOutxCtsFlow = A; }
    bool Outx_DsrFlow() const { return FbOutxDsrFlow; }
    void SetOutx_DsrFlow(bool A) { FbOutxDsrFlow = A; }
    TDtrControl DtrControl() const { return FDtrControl; }
    void SetDtrControl(TDtrControl A) { FDtrControl = A; }
    bool DsrSensitivity() const { return FbDsrSensitivity; }
    void SetDsrSensitivity(bool A) { FbDsrSensitivity = A; }
    bool TxContinueOnXoff() const { return FbTxContinueOnXoff; }
    void SetTxContinueOnXoff(bool A) { FbTxContinueOnXoff = A; }
    bool Outx_XonXoffFlow() const { return FbOutxXonXoffFlow; }
    void SetOutx_XonXoffFlow(bool A) { FbOutxXonXoffFlow = A; }
    bool Inx_XonXoffFlow() const { return FbInxXonXoffFlow; }
    void SetInx_XonXoffFlow(bool A) { FbInxXonXoffFlow = A; }
    bool ReplaceWhenParityError() const { return FbReplaceWhenParityError; }
    void SetReplaceWhenParityError(bool A) { FbReplaceWhenParityError = A; }
    bool IgnoreNullChar() const { return FbIgnoreNullChar; }
    void SetIgnoreNullChar(bool A) { FbIgnoreNullChar = A; }
    TRtsControl RtsControl() const { return FRtsControl; }
    void SetRtsControl(TRtsControl A) { FRtsControl = A; }

private:
    void PortReadyRead();
    void PortError(QSerialPort::SerialPortError AError);
    void DeliverFullBlocks();
    void QuietTimeout();
    void Deliver(const QByteArray& ABlock);
    bool ApplyLine(const TCommLineConfig& ALine);

    QSerialPort* FPort;
    QTimer* FQuietTimer;
    QByteArray FPending;
    QString FsLastError;
    QSerialPort::SerialPortError FLastErrorCode = QSerialPort::NoError;
    TCommOpenFault FOpenFault = TCommOpenFault::ofNone;
    TCommSetting FFailedSetting = TCommSetting::csNone;
    std::int64_t FiHolderPid = 0;
    bool FbStarting = false;
    bool FbStopping = false;
    TReceiveDataEvent FOnReceiveData;
    TCommLostEvent FOnCommLost;
    std::function<bool(const QByteArray&)> FBlockEndTest;

    QByteArray FCommName = QByteArrayLiteral("/dev/ttyS0");
    std::uint32_t FBaudRate = 9600;
    TParity FParity = TParity::None;
    TByteSize FByteSize = TByteSize::_8;
    TStopBits FStopBits = TStopBits::_1;
    std::uint32_t FReadIntervalTimeout = 0;
    bool FbParityCheck = false;
    bool FbOutxCtsFlow = false;
    bool FbOutxDsrFlow = false;
    TDtrControl FDtrControl = TDtrControl::DtrEnable;
    bool FbDsrSensitivity = false;
    bool FbTxContinueOnXoff = false;
    bool FbOutxXonXoffFlow = false;
    bool FbInxXonXoffFlow = false;
    bool FbReplaceWhenParityError = false;
    bool FbIgnoreNullChar = false;
    TRtsControl FRtsControl = TRtsControl::RtsEnable;
};
