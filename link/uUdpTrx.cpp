#include "link/uUdpTrx.h"

#include "infra/uAnsi.h"
#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "link/uModelCmds.h"
#include "platform/uDiagnostics.h"

#include <QPointer>

#include <limits>
#include <utility>

TUdpTrx::TUdpTrx(QObject* AOwner)
    : TTrx(AOwner), FUdpSvr(new TUdpSvr(this)), FsSearchWord(DefaultSearchWord),
      FiSearchPort(static_cast<std::uint16_t>(DefaultSearchPort)), FiDevModel(iSelect),
      FDevFamily(FamilyOfModel(iSelect)) {
    FUdpSvr->RegisterOnUDPRead(
        [this](const QByteArray& AData, const TSocketBinding& ABinding) { UDPRead(AData, ABinding); });
    FUdpSvr->RegisterIsKnownPeer(
        [this](const TSocketBinding& ABinding) { return Devices()->GetDevByPeer(ABinding) != nullptr; });
    // Its bytes would show as unreadable text: the status-report event's handler logs a report readably.
    FUdpSvr->RegisterLogsItself(
        [](const QByteArray& AData) { return TCanStatusParse::IsStatusPacket(AData); });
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
    // Its address is another module's now: what was meant for this one must not reach that one.
    if (ADev->Reach == TReach::rhAddressTaken) {
        LogWarn(QStringLiteral("Not sent to %1: %2 answers from that address now. Search again to find %3.")
                    .arg(ADev->LogName(), ADev->DsAddressTakenBy, ADev->DsMac));
        return;
    }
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
    QStringList from;
    FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort);
    if (FUdpSvr->Active())
        for (int i = 0; i < FUdpSvr->BindingCount(); ++i)
            from.append(FUdpSvr->Binding(i).sIP);
    SearchSent(from);
}

// A search that could not go out (the port is held) has said so already: nobody could answer it, and no
// device is marked for its silence.
void TUdpTrx::SearchSent(const QStringList& ALocalIps) {
    FbFullWarned = false;
    ++FiSearch;
    FAnsweredOn.clear();
    FNobodyOn.clear();
    FSearchedFrom = ALocalIps;
    FbSearching = !ALocalIps.isEmpty();
}

void TUdpTrx::EndSearch() {
    if (!FbSearching) return;
    FbSearching = false;
    for (const QString& local : std::as_const(FSearchedFrom))
        if (!FAnsweredOn.contains(local)) {
            FNobodyOn.insert(local);
            LogWarn(QStringLiteral("No module answered '%1' on port %2 from %3")
                        .arg(FsSearchWord)
                        .arg(FiSearchPort)
                        .arg(local));
        }
    // Handlers run for each device marked: the count is taken once and each device held while it is marked.
    const QPointer<TUdpTrx> self(this);
    const int count = Devices()->Count();
    for (int i = 0; i < count && self; ++i)
        if (const std::shared_ptr<TDevice> dev = Devices()->ItemRef(i); dev && dev->DiSearch != FiSearch)
            DeviceSilent(dev.get(), TReach::rhNoSearchAnswer);
}

int TUdpTrx::SearchDevice(TDevice* ADev) {
    if (!ADev || !Devices()->HoldsKey(ADev)) return -1;
    FUdpSvr->SendBufFrom(ADev->BindIP(), ADev->BindPeerIP(), ADev->BindPeerPort(),
                         ToAnsi(TSearchOrder::EncodeToSend(FsSearchWord)));
    return ADev->DiAnswers;
}

void TUdpTrx::EndDeviceSearch(TDevice* ADev, int AiAnswersBefore) {
    if (!Devices()->Contains(ADev) || ADev->DiAnswers != AiAnswersBefore) return;
    DeviceSilent(ADev, TReach::rhNoSearchAnswer);
}

TRichEditCtrl* TUdpTrx::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) {
    return FUdpSvr->CreatLogCtrl(std::move(ARichEdit));
}

// A status report of a known device is exactly the 8 raw bytes of a status packet. It is taken out here,
// before reply matching, which would judge it as the answer of whatever query waits (and fail it); its
// bytes go to the decoder as hex text, so values above 0x7F survive. A search answer ("IP,MAC,NAME,VER",
// which no reply to an AT command is) updates, moves or adds a device. Any other datagram of a known device
// is a reply; one of an unknown peer is dropped (the server has logged it).
void TUdpTrx::UDPRead(const QByteArray& AData, const TSocketBinding& ABinding) {
    const QPointer<TUdpTrx> self(this);
    TDevice* dev = Devices()->GetDevByPeer(ABinding);
    const std::shared_ptr<TDevice> hold = dev ? dev->shared_from_this() : nullptr;
    if (dev && TCanStatusParse::IsStatusPacket(AData)) {
        Heard(dev);
        if (self) StatusReport(dev, AData);
        return;
    }
    const QString text = FromAnsi(AData);
    if (const std::optional<TDeviceIdentity> answer = TMultiOrderParse::ParseSearchAnswer(text)) {
        SearchAnswer(dev, *answer, text, ABinding);
        return;
    }
    if (!dev) return;
    Heard(dev);
    if (self && Devices()->Contains(dev)) PerformParseOrder(dev, text);
}

void TUdpTrx::SearchAnswer(TDevice* AKnown, const TDeviceIdentity& AAnswer, const QString& AsText,
                           const TSocketBinding& ABinding) {
    if (FbSearching) FAnsweredOn.insert(ABinding.sIP); // one of this computer's addresses
    // A busy machine or network can bring answers after the wait: the line that said none came is put right.
    if (FNobodyOn.remove(ABinding.sIP))
        LogHint(QStringLiteral("Modules answered on %1 after the search's wait; they are listed")
                    .arg(ABinding.sIP));
    if (AKnown && AKnown->DsMac == AAnswer.sMac) {
        Answered(AKnown, AAnswer, QString());
        return;
    }
    const QPointer<TUdpTrx> self(this);
    if (AKnown) {
        AddressTaken(AKnown, AAnswer.sMac);
        if (!self) return;
    }
    // The module of a listed device on this network, answering from another address or port: moved, unless
    // that device answered this search from its own address already (then two modules share the MAC).
    if (TDevice* same = Devices()->GetDevByNetMac(ABinding.sIP, AAnswer.sMac);
        same && (same->DiSearch != FiSearch || same->Reach == TReach::rhAddressTaken)) {
        const QString from = QStringLiteral("%1:%2").arg(same->BindPeerIP()).arg(same->BindPeerPort());
        same->SetDBinding(ABinding); // the address is free: its old holder, if any, was released above
        Answered(same, AAnswer, from);
        return;
    }
    if (Devices()->Count() >= FiMaxDevices) {
        RegistryFull();
        return;
    }
    PerformParseSearch(AsText, ABinding);
}

void TUdpTrx::Answered(TDevice* ADev, const TDeviceIdentity& AAnswer, const QString& AsMovedFrom) {
    const bool changed = ADev->DsIp != AAnswer.sIp || ADev->DsName != AAnswer.sName ||
                         ADev->DsVer != AAnswer.sVer || !ADev->Reachable() || !AsMovedFrom.isEmpty();
    ADev->DsIp = AAnswer.sIp;
    ADev->DsName = AAnswer.sName;
    ADev->DsVer = AAnswer.sVer;
    ADev->DiSearch = FiSearch;
    ADev->DiAnswers = ADev->DiAnswers == std::numeric_limits<int>::max() ? 0 : ADev->DiAnswers + 1;
    ADev->Reach = TReach::rhAnswers;
    ADev->DsAddressTakenBy.clear();
    if (!AsMovedFrom.isEmpty()) {
        ADev->DsMovedFrom = AsMovedFrom;
        LogHint(QStringLiteral("%1 moved: it answers from %2:%3 now, from %4 before")
                    .arg(ADev->DsMac, ADev->BindPeerIP())
                    .arg(ADev->BindPeerPort())
                    .arg(AsMovedFrom));
    }
    if (changed) DevChanged(ADev);
}

void TUdpTrx::AddressTaken(TDevice* ADev, const QString& AsMac) {
    Devices()->ReleaseKey(ADev);
    ADev->Reach = TReach::rhAddressTaken;
    ADev->DsAddressTakenBy = AsMac;
    LogWarn(QStringLiteral("%1 answers from %2:%3 now, where %4 answered: nothing is sent to %4 until a "
                           "search finds it again")
                .arg(AsMac, ADev->BindPeerIP())
                .arg(ADev->BindPeerPort())
                .arg(ADev->DsMac));
    DevChanged(ADev);
}

void TUdpTrx::Heard(TDevice* ADev) {
    if (ADev->Reachable()) return;
    ADev->Reach = TReach::rhAnswers;
    DevChanged(ADev);
}

void TUdpTrx::DevChanged(TDevice* ADev) {
    qCDebug(lcLinkUdp).noquote() << "device" << ADev->LogName() << "changed: reach"
                                 << static_cast<int>(ADev->Reach) << ADev->DsVer;
    if (OnDevChanged) OnDevChanged(ADev);
}

void TUdpTrx::LogHint(const QString& AsText) {
    qCDebug(lcLinkUdp).noquote() << AsText;
    if (TRichEditCtrl* log = FUdpSvr->LogCtrl()) log->AddHint(AsText);
}

void TUdpTrx::LogWarn(const QString& AsText) {
    qCDebug(lcLinkUdp).noquote() << AsText;
    if (TRichEditCtrl* log = FUdpSvr->LogCtrl()) log->AddWarn(AsText);
}

void TUdpTrx::RegistryFull() {
    if (FbFullWarned) return;
    FbFullWarned = true;
    LogWarn(
        QStringLiteral("The device list is full (%1 devices): further answers to this search are not listed. "
                       "Clear the list, or raise MaxDevices in the Search section of Cfg.ini.")
            .arg(FiMaxDevices));
}

void TUdpTrx::UnmatchedRcv(TDevice* ADev, const QString& AsText, const TOrder* AWaiting) {
    TRichEditCtrl* log = FUdpSvr->LogCtrl();
    if (!log) return;
    log->AddHint(
        QStringLiteral("Unmatched, ignored: %1 characters from %2 at %3:%4 while %5 waits for its answer")
            .arg(AsText.size())
            .arg(ADev->DsMac, ADev->BindPeerIP())
            .arg(ADev->BindPeerPort())
            .arg(AWaiting->sCmdWord()));
}

void TUdpTrx::StatusReport(TDevice* ADev, const QByteArray& AData) {
    if (!FCanParse) FCanParse = std::make_shared<TCanStatusParse>();
    const TrCanStatus status = FCanParse->GetCanStatus(BytesToHexStr(AData, QStringLiteral(" ")));
    qCDebug(lcLinkUdp).noquote() << "status report of" << ADev->LogName() << "code" << status.CanCmd
                                 << "value" << status.CanValue;
    if (status.bValid && OnRcvCanStatus) OnRcvCanStatus(ADev, status.CanCmd, status.CanValue);
}

void TUdpTrx::NewDev(TDevice* ADev) {
    qCDebug(lcLinkUdp) << "new device" << ADev->DsMac << ADev->DsIp << "peer" << ADev->BindPeerIP()
                       << ADev->BindPeerPort() << "on" << ADev->BindIP();
    ADev->DiSearch = FiSearch;
    ADev->DiAnswers = 1;
    RegisterModelQueries(ADev, FDevFamily, FiDevModel);
    if (FOnNewDev) FOnNewDev(ADev);
}
