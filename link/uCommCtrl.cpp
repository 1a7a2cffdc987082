/*
 * Runs a serial port on top of TComm: it opens the port with a read interval taken from the baud
 * rate, logs what happens and hands received blocks and a lost port on to the owner. The
 * constructor hooks two lambdas to the base class, so received data passes through CommReceiveData
 * to the log and then to the owner's handler, while a vanished port passes through CommLost.
 * Outgoing text goes from SendStr in pieces through SendPbuf, which logs what was accepted. The
 * log controller is optional and exists only after CreatLogCtrl. The free functions below turn
 * line settings into names and back for the combos, and read a module's UART value.
 */
#include "link/uCommCtrl.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "platform/uAnnouncedPorts.h"
#include "platform/uDiagnostics.h"
#include "platform/uProcessFiles.h"

#include <QPointer>
#include <QSerialPortInfo>

#include <cmath>

namespace {

// A name's position is the number that ParityToStr and StrToParity exchange with the enumeration,
// so the order must not change: StrToParity("even") gives 2.
const QStringList& ParityNames() {
    static const QStringList names{"None", "Odd", "Even", "Mark", "Space"};
    return names;
}
// The underscore belongs to the name: StrToByteSize("_8") gives 3, while "8" matches nothing and
// gives -1.
const QStringList& ByteSizeNames() {
    static const QStringList names{"_5", "_6", "_7", "_8"};
    return names;
}
const QStringList& StopBitsNames() {
    static const QStringList names{"_1", "_1_5", "_2"};
    return names;
}

// The range check comes first because QStringList::at must not get an index outside the list; a
// value without a name becomes an empty string.
QString NameOf(const QStringList& ANames, int AiValue) {
    return AiValue >= 0 && AiValue < ANames.size() ? ANames.at(AiValue) : QString();
}

// Names are matched without regard to case, as enumeration names are.
int IndexOfName(const QStringList& ANames, const QString& A) {
    for (int i = 0; i < ANames.size(); ++i)
        if (ANames.at(i).compare(A, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Replaces whatever AItems held. A value outside the names yields AiDefault, so the caller gets a
// position it can select.
int FillItems(QStringList& AItems, const QStringList& ANames, int AiValue, int AiDefault) {
    AItems = ANames;
    return AiValue >= 0 && AiValue < ANames.size() ? AiValue : AiDefault;
}

} // namespace

// The line starts without parity check, flow control or character replacement, and with DTR and
// RTS disabled. The lambdas capture this, which is why the destructor must unhook them.
// CommReceiveData is virtual and called through the lambda, so an override in a derived class
// receives the data.
TCommCtrl::TCommCtrl(QObject* AOwner) : TComm(AOwner) {
    SetParityCheck(false);
    SetOutx_CtsFlow(false);
    SetOutx_DsrFlow(false);
    SetDtrControl(TDtrControl::DtrDisable);
    SetDsrSensitivity(false);
    SetTxContinueOnXoff(false);
    SetOutx_XonXoffFlow(false);
    SetInx_XonXoffFlow(false);
    SetReplaceWhenParityError(false);
    SetIgnoreNullChar(false);
    SetRtsControl(TRtsControl::RtsDisable);
    SetReadIntervalTimeout(InitialReadIntervalTimeout);
    RegisterOnReceiveData([this](QObject* Sender, const char* Buffer, std::uint16_t BufferLength) {
        CommReceiveData(Sender, Buffer, BufferLength);
    });
    RegisterOnCommLost([this](const QString& AsReason) { CommLost(AsReason); });
}

// The handlers go before the port stops: an event raised during the stop, or later from the base
// class destructor, would otherwise call into an object already being taken apart.
TCommCtrl::~TCommCtrl() {
    RegisterOnReceiveData(nullptr);
    RegisterOnCommLost(nullptr);
    StopComm();
}

// Between 1200 and 20000 baud the time-out falls linearly and is rounded up: 9600 gives 265 -
// 117.408 = 147.592, so 148 ms, and 19200 gives 31 ms. At 1200 and below it is fixed at 250 ms,
// above 20000 at 100 ms.
std::uint32_t TCommCtrl::ReadIntervalByBaud(std::uint32_t AiBaud) {
    if (AiBaud > 20000) return 100;
    if (AiBaud > 1200) return static_cast<std::uint32_t>(std::ceil(265.0 - AiBaud * 0.01223));
    return 250;
}

// The port is stopped first, so calling this on an open port reopens it with the present settings.
// The interval is set before StartComm and overrides any value set earlier.
bool TCommCtrl::Open() {
    StopComm();
    SetReadIntervalTimeout(ReadIntervalByBaud(BaudRate()));
    FOpenStatus = StartComm();
    const QString name = QString::fromLocal8Bit(CommName());
    if (FLogCtrl) FLogCtrl->SetWhois(FOpenStatus ? name : QString());
    qCDebug(lcLinkSerial).noquote() << "open" << name << BaudRate() << (FOpenStatus ? "ok" : LastError());
    if (!FOpenStatus) {
        if (FLogCtrl) {
            FLogCtrl->AddWarn(name + QStringLiteral(" Open Failure "));
            // In use elsewhere: say by whom, rather than send the user after group memberships.
            if (HeldElsewhere())
                FLogCtrl->AddWarn(OpenFailureReason());
            else
                FLogCtrl->AddHint(name + QStringLiteral(": ") + OpenFailureReason());
        }
        return false;
    }
    if (FLogCtrl)
        FLogCtrl->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                            .arg(name)
                            .arg(BaudRate())
                            .arg(ParityToStr(Parity()), ByteSizeToStr(ByteSize()), StopBitsToStr(StopBits()))
                            .arg(ReadIntervalTimeout()));
    return true;
}

// OpenFailureReason treats the same two faults as an occupied port. Open relies on that match when
// it chooses between a warning and a hint, so a change here belongs there too.
bool TCommCtrl::HeldElsewhere() const {
    return OpenFault() == TCommOpenFault::ofLocked || OpenFault() == TCommOpenFault::ofBusy;
}

// The faults without a text of their own are listed instead of caught by a default, so a compiler
// that checks switches can point out a newly added one. They end in the system's message alone.
QString TCommCtrl::OpenFailureReason() const {
    switch (OpenFault()) {
    case TCommOpenFault::ofLocked:
    case TCommOpenFault::ofBusy:
        return PortHolderText(GetResText(QStringLiteral("resPortBeOccupied")),
                              QString::fromLocal8Bit(CommName()), HolderPid(), GetProcessPath(HolderPid()));
    case TCommOpenFault::ofSetting:
        return QStringLiteral("the device refuses %1 (%2)").arg(RefusedSettingText(), LastError());
    case TCommOpenFault::ofAccess:
        return LastError() +
               QStringLiteral(" (the user needs access to the device, usually by membership of "
                              "the group 'dialout': sudo usermod -aG dialout $USER, then log in "
                              "again)");
    case TCommOpenFault::ofNone:
    case TCommOpenFault::ofMissing:
    case TCommOpenFault::ofOther:
        break;
    }
    return LastError();
}

// Names the refused setting with the value that was asked for, such as "baud rate 250000". For
// flow control, RTS/CTS is named when CTS flow is on and XON/XOFF in every other case.
QString TCommCtrl::RefusedSettingText() const {
    switch (FailedSetting()) {
    case TCommSetting::csBaudRate:
        return QStringLiteral("baud rate %1").arg(BaudRate());
    case TCommSetting::csDataBits:
        return QStringLiteral("data bits ") + ByteSizeToStr(ByteSize());
    case TCommSetting::csParity:
        return QStringLiteral("parity ") + ParityToStr(Parity());
    case TCommSetting::csStopBits:
        return QStringLiteral("stop bits ") + StopBitsToStr(StopBits());
    case TCommSetting::csFlowControl:
        return QStringLiteral("flow control ") +
               (Outx_CtsFlow() ? QStringLiteral("RTS/CTS") : QStringLiteral("XON/XOFF"));
    case TCommSetting::csNone:
        break;
    }
    return QStringLiteral("a line setting");
}

// The name shown by the log is cleared only after the closing line has been added, so that line is
// still written under the port's name.
bool TCommCtrl::Close() {
    StopComm();
    FOpenStatus = false;
    qCDebug(lcLinkSerial).noquote() << "closed" << QString::fromLocal8Bit(CommName());
    if (FLogCtrl) {
        FLogCtrl->AddOk(QStringLiteral("Serial port ") + QString::fromLocal8Bit(CommName()) +
                        QStringLiteral(" closed"));
        FLogCtrl->SetWhois(QString());
    }
    return true;
}

void TCommCtrl::CommLost(const QString& AsReason) {
    FOpenStatus = false;
    const QString name = QString::fromLocal8Bit(CommName());
    qCDebug(lcLinkSerial).noquote() << "lost" << name << AsReason;
    if (FLogCtrl) {
        FLogCtrl->AddWarn(QStringLiteral("Serial port %1 lost: %2").arg(name, AsReason));
        FLogCtrl->SetWhois(QString());
    }
    // The owner is told last, when the status and the log are already up to date. The call goes
    // through a local copy because the handler may register another one or destroy this object; no
    // member is touched afterwards.
    if (FOnPortLost) {
        const TCommLostEvent lost = FOnPortLost;
        lost(AsReason);
    }
}

bool TCommCtrl::SendPbuf(const char* pDataToWrite, std::uint16_t dwSizeofDataToWrite) {
    const QPointer<TCommCtrl> self(this);
    const bool ok = WriteCommData(pDataToWrite, dwSizeofDataToWrite);
    // The object may be destroyed while the write runs. FLogCtrl would then be gone as well, so
    // only the local result is returned.
    if (!self) return ok;
    if (FLogCtrl) {
        if (!ok) {
            FLogCtrl->AddWarn(QStringLiteral("Send failure !"));
            return false;
        }
        LogData(pDataToWrite, dwSizeofDataToWrite, true);
    }
    return ok;
}

// A write takes at most 65,535 bytes; a longer text goes out whole, in pieces of that size, one after the
// other (the first refused piece ends it).
bool TCommCtrl::SendStr(const QByteArray& psSendStr) {
    // An empty text still makes one write of length zero, since the loop below would make none.
    if (psSendStr.isEmpty()) return SendPbuf(psSendStr.constData(), 0);
    const QPointer<TCommCtrl> self(this);
    // A text of 100,000 bytes goes out as 65,535 and then 34,465 bytes, each piece with its own
    // log entry. The check after each piece keeps the loop from calling SendPbuf on a destroyed
    // object.
    for (qsizetype at = 0; at < psSendStr.size(); at += MaxWriteSize) {
        const auto n = static_cast<std::uint16_t>(std::min<qsizetype>(MaxWriteSize, psSendStr.size() - at));
        if (!SendPbuf(psSendStr.constData() + at, n)) return false;
        if (!self) return true;
    }
    return true;
}

// Uses FLogCtrl without a check, so callers must make sure that a log controller exists.
void TCommCtrl::LogData(const char* ABuffer, int AiLength, bool AbTx) {
    const auto add = [this, AbTx](const QString& AsText, THexAscType AHat) {
        if (AbTx)
            FLogCtrl->AddTx(AsText, AHat);
        else
            FLogCtrl->AddRxOk(AsText, AHat);
    };
    switch (FLogCtrl->DataHexAscType()) {
    case THexAscType::haHex:
        add(BufToHexStr(ABuffer, AiLength, QStringLiteral(" ")), THexAscType::haHex);
        break;
    case THexAscType::haAsc:
        add(BytesToAnsiText(ABuffer, AiLength), THexAscType::haAsc);
        break;
    // With no definite display type the block is logged twice, as hex and then as text, each entry
    // marked with its own type.
    case THexAscType::haUnknow:
        add(BufToHexStr(ABuffer, AiLength, QStringLiteral(" ")), THexAscType::haHex);
        add(BytesToAnsiText(ABuffer, AiLength), THexAscType::haAsc);
        break;
    }
}

// An empty block is neither logged nor passed on. The log entry comes before the owner's handler,
// so anything the handler logs in reply follows the data that caused it. The handler is copied
// because it may replace itself through SetOnMyRcvData while running.
void TCommCtrl::CommReceiveData(QObject* Sender, const char* Buffer, std::uint16_t BufferLength) {
    if (BufferLength == 0) return;
    if (FLogCtrl) LogData(Buffer, BufferLength, false);
    if (FOnMyRcvData) {
        const TMyRcvDataEvent handler = FOnMyRcvData;
        handler(Sender, Buffer, BufferLength);
    }
}

// The old controller is destroyed before the new one is built, so pointers from an earlier call or
// from LogCtrl become invalid. The returned pointer stays owned by this object.
TRichEditCtrl* TCommCtrl::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), QString());
    FLogCtrl->SetHeadFilter(TsetHeadType{TeHeadType::htLineType, TeHeadType::htWhois, TeHeadType::htTime});
    FLogCtrl->SetMsgFontSize(12);
    FLogCtrl->SetDataHexAscType(THexAscType::haAsc);
    return FLogCtrl.get();
}

QStringList GetSerialPortNames() {
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports)
        names.append(p.systemLocation());
    // An announced port that the system already lists is not added a second time.
    for (const QString& p : AnnouncedPorts())
        if (!names.contains(p)) names.append(p);
    return names;
}

// The name must match a listed path exactly, including letter case. An empty name gives -1, but
// the list is filled all the same.
int FillSerialPortItems(QStringList& AItems, const QString& AsName) {
    AItems = GetSerialPortNames();
    if (AsName.isEmpty()) return -1;
    return static_cast<int>(AItems.indexOf(AsName));
}

QString ParityToStr(TParity A) {
    return NameOf(ParityNames(), static_cast<int>(A));
}
int StrToParity(const QString& A) {
    return IndexOfName(ParityNames(), A);
}
int FillParityItems(QStringList& AItems, TParity A) {
    return FillItems(AItems, ParityNames(), static_cast<int>(A), static_cast<int>(TParity::None));
}

QString ByteSizeToStr(TByteSize A) {
    return NameOf(ByteSizeNames(), static_cast<int>(A));
}
int StrToByteSize(const QString& A) {
    return IndexOfName(ByteSizeNames(), A);
}
int FillByteSizeItems(QStringList& AItems, TByteSize A) {
    return FillItems(AItems, ByteSizeNames(), static_cast<int>(A), static_cast<int>(TByteSize::_8));
}

QString StopBitsToStr(TStopBits A) {
    return NameOf(StopBitsNames(), static_cast<int>(A));
}
int StrToStopBits(const QString& A) {
    return IndexOfName(StopBitsNames(), A);
}
int FillStopBitsItems(QStringList& AItems, TStopBits A) {
    return FillItems(AItems, StopBitsNames(), static_cast<int>(A), static_cast<int>(TStopBits::_1));
}

// The comparison is exact, unlike the name lookups above: "fc" gives ftNone.
TFcType StrToFcType(const QString& A) {
    if (A == QLatin1String("FC")) return TFcType::ftRtcCts;
    if (A == QLatin1String("FCR")) return TFcType::ftXonXoff;
    return TFcType::ftNone;
}

// Spaces around fields and the letter case of the parity do not matter, and fields after the
// fourth are ignored: "115200, 7, 2, even" gives 115200 baud, 7 data bits, 2 stop bits and even
// parity.
bool LineFromUartValue(const QString& AsUart, TrOpenCom& ALine) {
    const QStringList f = AsUart.trimmed().split(QLatin1Char(','));
    if (f.size() < 4) return false;
    bool baudOk = false;
    const uint baud = f[0].trimmed().toUInt(&baudOk);
    const QString data = f[1].trimmed(), stop = f[2].trimmed(), parity = f[3].trimmed().toUpper();
    // The fields are written to a copy that is assigned back only once all four are accepted, so a
    // bad parity cannot leave a new baud rate behind. The port name, flow type and other members
    // keep the caller's values.
    TrOpenCom line = ALine;
    if (!baudOk || baud == 0) return false;
    line.BaudRate = baud;
    if (data == QLatin1String("8"))
        line.ByteSize = TByteSize::_8;
    else if (data == QLatin1String("7"))
        line.ByteSize = TByteSize::_7;
    else
        return false;
    if (stop == QLatin1String("1"))
        line.StopBits = TStopBits::_1;
    else if (stop == QLatin1String("2"))
        line.StopBits = TStopBits::_2;
    else
        return false;
    if (parity == QLatin1String("NONE"))
        line.Parity = TParity::None;
    else if (parity == QLatin1String("EVEN"))
        line.Parity = TParity::Even;
    else if (parity == QLatin1String("ODD"))
        line.Parity = TParity::Odd;
    else
        return false;
    ALine = line;
    return true;
}
