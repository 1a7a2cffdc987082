#include "reflash/uRefloUpgrade.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "platform/uDiagnostics.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const StepKeys[TRefloUpgrade::StepCount] = {"resReflo1EnterState", "resReflo2VerifyInfo",
                                                        "resReflo3TransferFile"};

qint64 SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QString Res(const char* AsKey) {
    return GetResText(QLatin1String(AsKey));
}

QString CountDownText(qint64 AiRemaining) {
    return QStringLiteral("%1s,%2").arg(AiRemaining).arg(Res("resPlsWaitMoment"));
}

QString TimeoutText(int AiStepSeconds) {
    return QStringLiteral("%1%2s,%3").arg(Res("resOutTime")).arg(AiStepSeconds).arg(Res("resFailure"));
}

} // namespace

TRefloUpgrade::TRefloUpgrade(std::shared_ptr<ISubject_Reflo> ARefloSvr, TRefloTiming ATiming, TClock AClock,
                             QObject* AParent)
    : QObject(AParent), FRefloSvr(std::move(ARefloSvr)), FTiming(ATiming),
      FClock(AClock ? std::move(AClock) : TClock(SteadyMs)) {
    FTimer.setInterval(FTiming.iSecondMs);
    connect(&FTimer, &QTimer::timeout, this, &TRefloUpgrade::Tick);
    FTimer.start();
}

TRefloUpgrade::~TRefloUpgrade() {
    Close();
}

void TRefloUpgrade::Close() {
    if (FRefloSvr) FRefloSvr->UnregisterObserver(this);
}

QString TRefloUpgrade::StepBaseText(int AiIndex) {
    return AiIndex >= 0 && AiIndex < StepCount ? Res(StepKeys[AiIndex]) : QString();
}

QString TRefloUpgrade::StepCaption(int AiIndex, const QString& AsText) {
    return StepBaseText(AiIndex) + (AsText.isEmpty() ? QString() : QStringLiteral("(%1)").arg(AsText));
}

QList<QStringList> TRefloUpgrade::WidestCaptions() {
    const QString ok = Res("resSuccess"), timeout = TimeoutText(TRefloTiming::DefaultStepSeconds);
    const QList<QStringList> states = {
        {ok, Res("resFwTagNotMatch"), QString()},
        {ok, timeout, QString()},
        {timeout, Res("resMacNotMatch"), QString()},
        {ok, ok, Res("resPlsWait")},
    };
    QList<QStringList> captions;
    for (const QStringList& texts : states) {
        QStringList row;
        for (int i = 0; i < StepCount; ++i)
            row.append(StepCaption(i, texts[i]));
        captions.append(row);
    }
    return captions;
}

bool TRefloUpgrade::IsModuleSender(const TUdpBindingInfo& ABinding) {
    return ABinding.sPeerIp == QLatin1String("0.0.0.0") && ABinding.iPeerPort == 68;
}

bool TRefloUpgrade::IsOwnMac(const QString& AsMac) const {
    return AsMac.compare(FsDevMac, Qt::CaseInsensitive) == 0 ||
           (!FsTakenMac.isEmpty() && AsMac.compare(FsTakenMac, Qt::CaseInsensitive) == 0);
}

void TRefloUpgrade::ShowStep(int AiIndex, const QString& AsText, bool AbFailed, bool AbCountDown) {
    if (AiIndex < 0 || AiIndex >= StepCount) return;
    FSteps[static_cast<size_t>(AiIndex)] = {AsText, AbFailed, AbCountDown};
    if (!AbCountDown)
        qCDebug(lcReflashUpgrade) << FsDevIp << "step" << AiIndex + 1 << AsText << (AbFailed ? "failed" : "");
    if (FOnStep) FOnStep(AiIndex, FSteps[static_cast<size_t>(AiIndex)]);
    if (AbFailed) SetbEnable(false);
}

void TRefloUpgrade::SetbEnable(bool Value) {
    FbEnable = Value;
    if (!Value) {
        SwWaitBootp.bRunning = false;
        SwWaitTftp.bRunning = false;
        FbTransferring = false;
    }
    if (FOnEnable) FOnEnable(Value);
}

bool TRefloUpgrade::Start(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                          const QString& AsSvrIp, int AiBindingIndex) {
    for (int i = 0; i < StepCount; ++i)
        ShowStep(i, QString(), false);
    FRefloSvr->UnregisterObserver(this); // still registered from an earlier attempt, maybe
    if (!FRefloSvr->GetbServerActive() && !FRefloSvr->StartServer()) {
        FsRefusal = QStringLiteral("the upgrade server could not start");
        return false;
    }
    if (!StartUp(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex)) {
        SetbEnable(false);
        return false;
    }
    SetbEnable(true);
    Restart(SwWaitBootp);
    return true;
}

void TRefloUpgrade::ParamInit(const QString&, const QString&, const QString&, const QString&,
                              int AiBindingIndex) {
    FiBindingIndex = AiBindingIndex;
}

bool TRefloUpgrade::StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                            const QString& AsSvrIp, int AiBindingIndex) {
    const auto refuse = [this](const QString& AsWhy) {
        FsRefusal = AsWhy;
        qCDebug(lcReflashUpgrade) << "start refused:" << AsWhy;
        return false;
    };
    if (!IsMacText(AsMac, QString()))
        return refuse(QStringLiteral("the MAC is not 12 hex digits: %1").arg(AsMac));
    if (!IsIpv4Text(AsDevIp) || !IsIpv4Text(AsSvrIp))
        return refuse(
            QStringLiteral("not a dotted IPv4 address: %1").arg(IsIpv4Text(AsDevIp) ? AsSvrIp : AsDevIp));
    if (!QFileInfo(AsFileName).isFile()) return refuse(QStringLiteral("no such file: %1").arg(AsFileName));
    if (FRefloSvr->ObserverDevIpExists(AsDevIp))
        return refuse(QStringLiteral("another upgrade works on %1").arg(AsDevIp));
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot read %1: %2").arg(AsFileName, file.errorString()));
    const QByteArray tag = file.read(TagSize);
    if (tag.size() < TagSize)
        return refuse(
            QStringLiteral("%1 is shorter than the %2-byte firmware tag").arg(AsFileName).arg(TagSize));
    file.close();
    FsFileFlag = tag;
    FsFileName = AsFileName;
    FsDevMac = AsMac;
    FsDevIp = AsDevIp;
    FsSvrIp = AsSvrIp;
    FiBindingIndex = AiBindingIndex;
    FsTakenMac.clear();
    FbTransferring = false;
    FbSucceeded = false;
    FsRefusal.clear();
    FRefloSvr->RegisterObserver(this);
    FRefloSvr->TurnToUpMode(FsDevMac, FsDevIp, FiBindingIndex);
    return true;
}

void TRefloUpgrade::Tick() {
    CountDown(SwWaitBootp, 0);
    CountDown(SwWaitTftp, 1);
}

void TRefloUpgrade::CountDown(TStopwatch& ASw, int AiIndex) {
    if (!ASw.bRunning) return;
    const qint64 elapsed = (FClock() - ASw.iStartMs) / FTiming.iSecondMs;
    const qint64 remaining = FTiming.iStepSeconds - elapsed;
    if (remaining < 0) {
        ASw.bRunning = false;
        ShowStep(AiIndex,
                 QStringLiteral("%1%2s,%3")
                     .arg(Res("resOutTime"))
                     .arg(FTiming.iStepSeconds)
                     .arg(Res("resFailure")),
                 true);
        return;
    }
    ShowStep(AiIndex, CountDownText(remaining), false, true);
}

TBootpClaim TRefloUpgrade::ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    if (!IsModuleSender(ABinding)) return TBootpClaim::bcNone;
    if (IsOwnMac(ABootpPkt.MacText())) return TBootpClaim::bcOwnMac;
    if (!FbNoChkMac) return TBootpClaim::bcMacChecked;
    return FsTakenMac.isEmpty() ? TBootpClaim::bcAnyMac : TBootpClaim::bcNone;
}

void TRefloUpgrade::HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    if (!IsModuleSender(ABinding)) return;
    const QString mac = ABootpPkt.MacText();
    if (!FbNoChkMac && mac.compare(FsDevMac, Qt::CaseInsensitive) != 0) {
        ShowStep(1, Res("resMacNotMatch"), false); // another module's request: this upgrade goes on
        return;
    }
    if (ABootpPkt.FirmwareTag() != FsFileFlag) {
        ShowStep(1, Res("resFwTagNotMatch"), true);
        return;
    }
    const std::optional<TBootpPacket> reply = BootpReplyTo(ABootpPkt, FsDevIp, FsSvrIp);
    if (!reply) return; // the addresses were checked at the start
    SwWaitBootp.bRunning = false;
    FsTakenMac = mac;
    ShowStep(0, Res("resSuccess"), false);
    FRefloSvr->RespondBootp(reply->ArrByte(), TBootpPacket::Size, ABinding.iIndex);
    Restart(SwWaitTftp);
}

void TRefloUpgrade::HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                   std::unique_ptr<QIODevice>& AStream) {
    if (GrantAccess || PeerInfo.sPeerIp != FsDevIp) return;
    auto file = std::make_unique<QFile>(FsFileName);
    if (!file->open(QIODevice::ReadOnly)) {
        ShowStep(2, QStringLiteral("%1: %2").arg(Res("resFailure"), file->errorString()), true);
        return;
    }
    if (file->size() <= TagSize || !file->seek(TagSize))
        return; // nothing to serve: the request stays refused
    SwWaitBootp.bRunning = false;
    SwWaitTftp.bRunning = false;
    ShowStep(1, Res("resSuccess"), false);
    ShowStep(2, Res("resPlsWait"), false);
    FTransferPeer = PeerInfo;
    FbTransferring = true;
    AStream = std::move(file);
    GrantAccess = true;
}

void TRefloUpgrade::HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    // Only the transfer this attempt granted: an older one of the same module may still be ending.
    if (!FbTransferring || PeerInfo != FTransferPeer) return;
    FbSucceeded = Success;
    SetbEnable(false);
    ShowStep(2, Res(Success ? "resSuccess" : "resFailure"), !Success);
}
