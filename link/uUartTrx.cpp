#include "link/uUartTrx.h"

#include "infra/uAnsi.h"
#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "platform/uJobScheduler.h"

#include <algorithm>

const QString TUartTrx::SignalA = QStringLiteral("终于等到你:a");
const QString TUartTrx::SignalOK = QStringLiteral("终于等到你:+OK");
const QString TUartTrx::SignalAtOK = QStringLiteral("终于等到你:OK");

TUartTrx::TUartTrx(QObject* AOwner, TJobScheduler* AScheduler)
    : TTrx(AOwner), FComm(new TCommCtrl(this)), FScheduler(AScheduler) {
    FComm->SetOnMyRcvData([this](QObject* Sender, const char* Buffer, std::uint16_t BufferLength) {
        RcvData(Sender, Buffer, BufferLength);
    });
    // An answer is complete at its final line; waiting for the line to fall quiet would only slow every
    // exchange. Other traffic (transparent mode, the handshake answers) still ends at the quiet time.
    FComm->SetBlockEndTest([](const QByteArray& ABlock) { return EndsWithFinalReplyLine(ABlock); });
    GetCurrentDev();
}

namespace {

// The last line of the bytes, without its line end; empty when they do not end with a line end.
QByteArray LastLine(const QByteArray& ABlock) {
    if (!ABlock.endsWith('\n')) return {};
    QByteArray body = ABlock;
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    const qsizetype start = std::max(body.lastIndexOf('\n'), body.lastIndexOf('\r')) + 1;
    return body.mid(start);
}

} // namespace

bool TUartTrx::EndsWithFinalReplyLine(const QByteArray& ABlock) {
    const QByteArray line = LastLine(ABlock);
    return !line.isEmpty() && TMultiOrderParse::IsFinalReplyLine(QString::fromLatin1(line));
}

bool TUartTrx::EndsWithOkLine(const QByteArray& ABlock) {
    return LastLine(ABlock) == "OK";
}

TUartTrx::~TUartTrx() {
    // The port goes first, so no block reaches a half-destroyed transceiver.
    delete FComm;
    FComm = nullptr;
}

TJobScheduler* TUartTrx::Scheduler() const {
    return FScheduler ? FScheduler.data() : TJobScheduler::Default();
}

TDevice* TUartTrx::GetCurrentDev() {
    if (Devices()->Count() == 0) {
        TDevice* dev = Devices()->Add();
        dev->DbChecked = true;
        return dev;
    }
    return Devices()->Items(0);
}

void TUartTrx::SetCurrentDev(TDevice*) {}

QString TUartTrx::GetDevsCaption() {
    return GetResText(QStringLiteral("resUartEffectDevsHint"));
}

void TUartTrx::SetTrxParam(const std::any& ApParam) {
    const TrOpenCom* p = std::any_cast<TrOpenCom>(&ApParam);
    if (!p) return;
    FComm->SetCommName(p->sComName);
    FComm->SetBaudRate(p->BaudRate);
    FComm->SetParity(p->Parity);
    FComm->SetByteSize(p->ByteSize);
    FComm->SetStopBits(p->StopBits);
    switch (p->FcType) {
    case TFcType::ftRtcCts:
        FComm->SetOutx_CtsFlow(true);
        FComm->SetRtsControl(TRtsControl::RtsEnable);
        break;
    case TFcType::ftNone:
    case TFcType::ftXonXoff:
        // XON/XOFF is offered in the combos but the line runs without flow control for it.
        FComm->SetOutx_CtsFlow(false);
        FComm->SetRtsControl(TRtsControl::RtsDisable);
        break;
    }
    FComm->SetReadIntervalTimeout(p->iReadIntervalTimeout);
}

bool TUartTrx::GetIsActive() {
    return FComm->OpenStatus();
}

bool TUartTrx::SetIsActive(bool AbActive) {
    if (AbActive)
        FComm->Open();
    else
        FComm->Close();
    return FComm->OpenStatus() == AbActive;
}

void TUartTrx::Search() {}

TRichEditCtrl* TUartTrx::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    TRichEditCtrl* log = FComm->CreatLogCtrl(std::move(ARichEdit));
    if (bDebug) log->SetDataHexAscType(THexAscType::haUnknow);
    return log;
}

void TUartTrx::RegisterOnNewDev(TNewDevEvent) {}

void TUartTrx::RegisterOnCanStatus(TRcvCanStatusEvent) {}

void TUartTrx::DoSendStrToDev(TDevice*, const QString& AsStr) {
    // The answer usually arrives within the pause; the event loop keeps running meanwhile, so it is
    // handled (and further sends may happen) before this call returns.
    if (FComm->SendStr(ToAnsi(AsStr))) DelayMs(FiSendPauseMs);
}

void TUartTrx::RcvData(QObject*, const char* Buffer, std::uint16_t BufferLength) {
    const QByteArray narrow(Buffer, BufferLength);
    const QPointer<TUartTrx> self(this);
    PerformParseOrder(GetCurrentDev(), FromAnsi(narrow));
    if (!self) return;
    // Only a block that is exactly the answer counts: no line end, nothing before or after.
    if (narrow == "a")
        Scheduler()->Signal(SignalA);
    else if (narrow == "+OK")
        Scheduler()->Signal(SignalOK);
    else if (EndsWithOkLine(narrow))
        Scheduler()->Signal(SignalAtOK);
}
