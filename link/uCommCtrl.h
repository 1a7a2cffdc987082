#pragma once
// The serial port as the serial transceiver uses it: the line settings the modules need, the read-interval
// time-out from the baud rate, open and close with log lines, writes with a transmit log, and every received
// block logged and passed to the owner. Beside it, the port list and the name/value functions of the
// serial-settings combos.

#include "infra/uRichEditCtrl.h"
#include "platform/uComm.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

enum class TFcType { ftNone, ftRtcCts, ftXonXoff };

// The serial settings handed to the serial transceiver.
struct TrOpenCom {
    QByteArray sComName; // system path, e.g. "/dev/ttyUSB0"
    std::uint32_t BaudRate = 9600;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
    std::uint32_t iReadIntervalTimeout = 50; // replaced by the baud-rate value at every open
    TFcType FcType = TFcType::ftNone;
};

using TMyRcvDataEvent = TReceiveDataEvent;

class TCommCtrl : public TComm {
    Q_OBJECT
public:
    static constexpr std::uint32_t InitialReadIntervalTimeout = 20;

    explicit TCommCtrl(QObject* AOwner = nullptr);
    ~TCommCtrl() override;

    // Stops a running port, sets the read interval from the baud rate and starts the port; logs the outcome.
    bool Open();
    // Stops the port; always true.
    bool Close();
    static constexpr qsizetype MaxWriteSize = 0xFFFF;
    bool SendPbuf(const char* pDataToWrite, std::uint16_t dwSizeofDataToWrite);
    // The whole text, in writes of at most MaxWriteSize bytes.
    bool SendStr(const QByteArray& psSendStr);
    // Replaces the log controller by a new one on ARichEdit and returns it.
    TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit);

    bool OpenStatus() const { return FOpenStatus; }
    // After a failed Open: another program has the port (its lock or an exclusive open).
    bool HeldElsewhere() const;
    // After a failed Open, why, as the log says it after the port name: "Port is occupied" with the holder
    // when another program has the port, else the system's reason (the refused setting named).
    QString OpenFailureReason() const;
    TRichEditCtrl* LogCtrl() const { return FLogCtrl.get(); }
    const TMyRcvDataEvent& OnMyRcvData() const { return FOnMyRcvData; }
    void SetOnMyRcvData(TMyRcvDataEvent A) { FOnMyRcvData = std::move(A); }
    // The port vanished while open (it has been closed and the warning logged); for the owner's display.
    void RegisterOnPortLost(TCommLostEvent A) { FOnPortLost = std::move(A); }

    // The read interval time-out in ms that a port opened at AiBaud gets.
    static std::uint32_t ReadIntervalByBaud(std::uint32_t AiBaud);

protected:
    // Hooked to the component's receive event.
    virtual void CommReceiveData(QObject* Sender, const char* Buffer, std::uint16_t BufferLength);

private:
    void LogData(const char* ABuffer, int AiLength, bool AbTx);
    void CommLost(const QString& AsReason);
    QString RefusedSettingText() const;

    bool FOpenStatus = false;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    TMyRcvDataEvent FOnMyRcvData;
    TCommLostEvent FOnPortLost;
};

// The serial ports of this computer as system paths ("/dev/ttyUSB0"), then the ports that a simulated
// module announces.
QStringList GetSerialPortNames();
// Clears AItems, fills it with the port list and returns the position of AsName in it, or -1.
int FillSerialPortItems(QStringList& AItems, const QString& AsName);

// The line settings a module takes after a restart with the UART value AsUart ("9600,8,1,NONE,NFC": baud,
// data bits, stop bits, parity; the flow field concerns the module's side), on top of ALine. False (ALine
// unchanged) for a value of another form.
bool LineFromUartValue(const QString& AsUart, TrOpenCom& ALine);
QString ParityToStr(TParity A);
// The value of a parity name, or -1.
int StrToParity(const QString& A);
// Clears AItems, adds the names in value order and returns the position of A (of "None" when out of range).
int FillParityItems(QStringList& AItems, TParity A);

QString ByteSizeToStr(TByteSize A);
int StrToByteSize(const QString& A);
int FillByteSizeItems(QStringList& AItems, TByteSize A);

QString StopBitsToStr(TStopBits A);
int StrToStopBits(const QString& A);
int FillStopBitsItems(QStringList& AItems, TStopBits A);

// "FC": RTS/CTS handshake, "FCR": XON/XOFF, anything else: none.
TFcType StrToFcType(const QString& A);
