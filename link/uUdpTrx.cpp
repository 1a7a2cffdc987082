#include "link/uUdpTrx.h"

#include "infra/uAnsi.h"
#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "link/uModelCmds.h"
#include "platform/uDiagnostics.h"

TUdpTrx::TUdpTrx(QObject* AOwner)
    : TTrx(AOwner), FUdpSvr(new TUdpSvr(this)), FsSearchWord(DefaultSearchWord),
      FiSearchPort(static_cast<std::uint16_t>(DefaultSearchPort)), FiDevModel(iSelect),
      FDevFamily(FamilyOfModel(iSelect)) {
    FUdpSvr->RegisterOnUDPRead(
        [this](const QByteArray& AData, const TSocketBinding& ABinding) { UDPRead(AData, ABinding); });
    FUdpSvr->RegisterIsKnownPeer(
        [this](const TSocketBinding& ABinding) { return Devices()->GetDevByPeer(ABinding) != nullptr; });
    // The base raises its new-device event here; the device gets its query list before anyone sees it.
    TTrx::RegisterOnNewDev([this](TDevice* ADev) { NewDev(ADev); });
}

TUdpTrx::~TUdpTrx() {
    // The server goes first, so no datagram reaches a half-destroyed transceiver.
    delete FUdpSvr;
    FUdpSvr = nullptr;
}

void TUdpTrx::SetsSearchWord(const QString& AsWord) {
    FsSearchWord = AsWord;
    FIParseSearch = std::make_shared<TMultiOrderParse>(AsWord);
}

void TUdpTrx::DoSendStrToDev(TDevice* ADev, const QString& AsStr) {
    // The binding is looked up by the device's local address now: a rebuild after the computer's
    // addresses changed renumbers the bindings, and the datagram must still leave exactly once.
    FUdpSvr->SendBufFrom(ADev->BindIP(), ADev->BindPeerIP(), ADev->BindPeerPort(), ToAnsi(AsStr));
}

TDevice* TUdpTrx::GetCurrentDev() {
    return FCurrentDev.lock().get();
}

void TUdpTrx::SetCurrentDev(TDevice* ADev) {
    FCurrentDev = ADev ? ADev->weak_from_this() : std::weak_ptr<TDevice>();
}

QString TUdpTrx::GetDevsCaption() {
    return TDevices::GetDevsRowCaption(Devices());
}

void TUdpTrx::SetTrxParam(const std::any& ApParam) {
    const TrUdpTrxParam* p = std::any_cast<TrUdpTrxParam>(&ApParam);
    if (!p) return;
    SetsSearchWord(p->_sSearchWord);
    SetiSearchPort(p->_iSearchPort);
    SetMaxDevices(p->_iMaxDevices);
}

bool TUdpTrx::GetIsActive() {
    return FUdpSvr->Active();
}

bool TUdpTrx::SetIsActive(bool AbActive) {
    if (AbActive && FUdpSvr->BindingCount() == 0) FUdpSvr->F5Bindings(FiSearchPort);
    FUdpSvr->SetActive(AbActive);
    return FUdpSvr->Active() == AbActive;
}

void TUdpTrx::Search() {
    FbFullWarned = false;
    FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort);
}

TRichEditCtrl* TUdpTrx::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    return FUdpSvr->CreatLogCtrl(std::move(ARichEdit));
}

// A status report of a known device is exactly the 8 raw bytes of a status packet. It is taken out here,
// before reply matching, which would judge it as the answer of whatever query waits (and fail it); its
// bytes go to the decoder as hex text, so values above 0x7F survive. Any other datagram of a known device
// is a reply; a datagram of an unknown peer may be a search answer.
void TUdpTrx::UDPRead(const QByteArray& AData, const TSocketBinding& ABinding) {
    TDevice* dev = Devices()->GetDevByPeer(ABinding);
    if (dev && TCanStatusParse::IsStatusPacket(AData)) {
        StatusReport(dev, AData);
        return;
    }
    const QString text = FromAnsi(AData);
    if (dev) {
        PerformParseOrder(dev, text);
        return;
    }
    if (Devices()->Count() >= FiMaxDevices) {
        RegistryFull(text);
        return;
    }
    PerformParseSearch(text, ABinding);
}

void TUdpTrx::RegistryFull(const QString& AsText) {
    if (FbFullWarned || !TMultiOrderParse::ParseSearchAnswer(AsText)) return;
    FbFullWarned = true;
    const QString text =
        QStringLiteral("The device list is full (%1 devices): further answers to this search are not listed. "
                       "Clear the list, or raise MaxDevices in the Search section of Cfg.ini.")
            .arg(FiMaxDevices);
    qCDebug(lcLinkUdp).noquote() << text;
    if (TRichEditCtrl* log = FUdpSvr->LogCtrl()) log->AddWarn(text);
}

void TUdpTrx::UnmatchedRcv(TDevice* ADev, const QString& AsText, const TOrder* AWaiting) {
    TRichEditCtrl* log = FUdpSvr->LogCtrl();
    if (!log) return;
    log->AddHint(QStringLiteral("Unmatched, ignored: %1 characters from %2:%3 while %4 waits for its answer")
                     .arg(AsText.size())
                     .arg(ADev->BindPeerIP())
                     .arg(ADev->BindPeerPort())
                     .arg(AWaiting->sCmdWord()));
}

void TUdpTrx::StatusReport(TDevice* ADev, const QByteArray& AData) {
    if (!FCanParse) FCanParse = std::make_shared<TCanStatusParse>();
    const TrCanStatus status = FCanParse->GetCanStatus(BytesToHexStr(AData, QStringLiteral(" ")));
    qCDebug(lcLinkUdp) << "status report of" << ADev->DsMac << "code" << status.CanCmd << "value"
                       << status.CanValue;
    if (status.bValid && OnRcvCanStatus) OnRcvCanStatus(ADev, status.CanCmd, status.CanValue);
}

void TUdpTrx::NewDev(TDevice* ADev) {
    qCDebug(lcLinkUdp) << "new device" << ADev->DsMac << ADev->DsIp << "peer" << ADev->BindPeerIP()
                       << ADev->BindPeerPort() << "on" << ADev->BindIP();
    RegisterModelQueries(ADev, FDevFamily, FiDevModel);
    if (FOnNewDev) FOnNewDev(ADev);
}
