#include "reflash/uRefloFleet.h"

#include "infra/uFailureSummary.h"
#include "infra/uResStrings.h"
#include "platform/uDiagnostics.h"
#include "reflash/uFirmwareImage.h"

#include <QMap>
#include <QPointer>
#include <QTimer>

namespace {

QString Res(const char* AsKey) {
    return GetResText(QLatin1String(AsKey));
}

bool IsFinal(TRefloFleet::TPhase APhase) {
    return APhase == TRefloFleet::TPhase::fpSucceeded || APhase == TRefloFleet::TPhase::fpFailed ||
           APhase == TRefloFleet::TPhase::fpCancelled;
}

const char* PhaseName(TRefloFleet::TPhase APhase) {
    switch (APhase) {
    case TRefloFleet::TPhase::fpWaiting:
        return "waiting";
    case TRefloFleet::TPhase::fpUpgrading:
        return "upgrading";
    case TRefloFleet::TPhase::fpRestarting:
        return "restarting";
    case TRefloFleet::TPhase::fpAsking:
        return "asking the version";
    case TRefloFleet::TPhase::fpSucceeded:
        return "succeeded";
    case TRefloFleet::TPhase::fpFailed:
        return "failed";
    case TRefloFleet::TPhase::fpCancelled:
        return "cancelled";
    }
    return "";
}

// Why an upgrade that ended without the file in the module failed: the failed step as its caption shows it.
QString FailedStepReason(const TRefloFleet::TModule& AModule) {
    for (int i = 0; i < TRefloFleet::StepCount; ++i) {
        const TRefloStep& step = AModule.Steps[static_cast<size_t>(i)];
        if (step.bFailed) return TRefloUpgrade::StepCaption(i, step.sText);
    }
    return Res("resFailure");
}

} // namespace

TRefloFleet::TRefloFleet(std::shared_ptr<ISubject_Reflo> ARefloSvr, TRefloTiming ATiming, TClock AClock,
                         QObject* AParent)
    : QObject(AParent), FRefloSvr(std::move(ARefloSvr)), FTiming(ATiming), FClock(std::move(AClock)) {}

TRefloFleet::~TRefloFleet() {
    // The driver may be half gone: it hears nothing more.
    FAskVersion = nullptr;
    FOnModule = nullptr;
    FOnFinished = nullptr;
    Cancel();
    FRuns.clear(); // the upgrades that ended leave the server too
}

void TRefloFleet::SetParallel(int AiCount) {
    FiParallel = std::clamp(AiCount, 1, MaxParallel);
}

const TRefloTarget& TRefloFleet::Target(int AiModule) const {
    static const TRefloTarget none;
    return ValidIndex(AiModule) ? FTargets.at(AiModule) : none;
}

const TRefloFleet::TModule& TRefloFleet::Module(int AiModule) const {
    static const TModule none;
    return ValidIndex(AiModule) ? FModules[static_cast<size_t>(AiModule)] : none;
}

int TRefloFleet::CountOf(TPhase APhase) const {
    return static_cast<int>(std::count_if(FModules.begin(), FModules.end(),
                                          [APhase](const TModule& m) { return m.Phase == APhase; }));
}

bool TRefloFleet::Start(const TRefloImage& AImage, const QList<TRefloTarget>& ATargets) {
    if (FbRunning) {
        FsRefusal = QStringLiteral("a fleet upgrade runs already");
        return false;
    }
    FsRefusal = TRefloMachine::ImageRefusal(AImage);
    if (FsRefusal.isEmpty() && ATargets.isEmpty()) FsRefusal = QStringLiteral("no module to upgrade");
    if (!FsRefusal.isEmpty()) return false;
    // The last run's upgrades go before the server is started: leaving it, the last one would stop it.
    FRuns.clear();
    FModules.assign(static_cast<size_t>(ATargets.size()), TModule{});
    FRuns.resize(static_cast<size_t>(ATargets.size()));
    FTargets = ATargets;
    FImage = AImage;
    FsExpected = FirmwareImageVersion(AImage.Data.left(FirmwareImageHeadSize));
    FiNext = 0;
    FiUpgrading = 0;
    FiEnded = 0;
    if (!FRefloSvr->GetbServerActive() && !FRefloSvr->StartServer()) {
        FsRefusal = QStringLiteral("the upgrade server could not start (the log says why)");
        FModules.clear();
        FRuns.clear();
        FTargets.clear();
        return false;
    }
    FbRunning = true;
    qCDebug(lcReflashUpgrade) << "fleet of" << Count() << "modules," << FiParallel << "at a time, version"
                              << FsExpected;
    StartMore();
    return true;
}

void TRefloFleet::StartMore() {
    while (FbRunning && FiUpgrading < FiParallel && FiNext < Count())
        Begin(FiNext++);
}

void TRefloFleet::PostStartMore() {
    if (FbStartMorePosted) return;
    FbStartMorePosted = true;
    // Not within the server's notification that ended an upgrade.
    QTimer::singleShot(0, this, [this] {
        FbStartMorePosted = false;
        StartMore();
    });
}

void TRefloFleet::Begin(int AiModule) {
    const size_t at = static_cast<size_t>(AiModule);
    auto upgrade = std::make_unique<TRefloUpgrade>(FRefloSvr, FTiming, FClock);
    upgrade->SetbNoChkMac(FbNoChkMac);
    upgrade->RegisterOnStep(
        [this, AiModule](int AiIndex, const TRefloStep& AStep) { HandleStep(AiModule, AiIndex, AStep); });
    upgrade->RegisterOnEnable([this, AiModule](bool AbEnable) { HandleEnable(AiModule, AbEnable); });
    TRefloUpgrade& up = *upgrade;
    FRuns[at].Upgrade = std::move(upgrade);
    const TRefloTarget& target = FTargets.at(AiModule);
    FRuns[at].bStarting = true;
    const bool begun = up.Start(FImage, target.sMac, target.sDevIp, target.sSvrIp);
    FRuns[at].bStarting = false;
    if (!begun) {
        const QString why = up.Refusal();
        FRuns[at].Upgrade.reset(); // it has left the server already
        End(AiModule, TPhase::fpFailed, QStringLiteral("refused: %1").arg(why));
        return;
    }
    ++FiUpgrading;
    FModules[at].Phase = TPhase::fpUpgrading;
    qCDebug(lcReflashUpgrade) << "fleet module" << AiModule << target.sDevIp << "upgrading";
    Notify(AiModule);
}

void TRefloFleet::HandleStep(int AiModule, int AiIndex, const TRefloStep& AStep) {
    if (!ValidIndex(AiModule) || AiIndex < 0 || AiIndex >= StepCount) return;
    TModule& m = FModules[static_cast<size_t>(AiModule)];
    m.Steps[static_cast<size_t>(AiIndex)] = AStep;
    if (!AStep.sText.isEmpty()) {
        m.iStep = AiIndex;
        m.sStep = TRefloUpgrade::StepCaption(AiIndex, AStep.sText);
    }
    // What the start showed is reported once it has begun.
    if (m.Phase == TPhase::fpUpgrading && !FRuns[static_cast<size_t>(AiModule)].bStarting) Notify(AiModule);
}

void TRefloFleet::HandleEnable(int AiModule, bool AbEnable) {
    if (AbEnable || !ValidIndex(AiModule)) return;
    const size_t at = static_cast<size_t>(AiModule);
    TModule& m = FModules[at];
    if (m.Phase != TPhase::fpUpgrading || FRuns[at].bStarting) return;
    --FiUpgrading;
    // The upgrade stays registered, idle, until the fleet has finished: it keeps the server up for the
    // next ones and its module's address taken.
    if (FRuns[at].Upgrade && FRuns[at].Upgrade->bSucceeded()) {
        m.bTransferred = true;
        m.Phase = TPhase::fpRestarting;
        const unsigned token = FRuns[at].iToken = ++FiTokens;
        QTimer::singleShot(FiRebootMs, this, [this, AiModule, token] { Ask(AiModule, token); });
        qCDebug(lcReflashUpgrade) << "fleet module" << AiModule << "transferred, restarting";
        Notify(AiModule);
    } else {
        End(AiModule, TPhase::fpFailed, FailedStepReason(m));
    }
    PostStartMore();
}

void TRefloFleet::Ask(int AiModule, unsigned AiToken) {
    if (!ValidIndex(AiModule)) return;
    const size_t at = static_cast<size_t>(AiModule);
    if (FRuns[at].iToken != AiToken || FModules[at].Phase != TPhase::fpRestarting) return;
    const unsigned asked = FRuns[at].iToken = ++FiTokens;
    FModules[at].Phase = TPhase::fpAsking;
    Notify(AiModule);
    if (FRuns[at].iToken != asked) return; // cancelled meanwhile
    if (!FAskVersion) {
        Answered(AiModule, asked, QString());
        return;
    }
    if (FiAnswerMs > 0)
        QTimer::singleShot(FiAnswerMs, this,
                           [this, AiModule, asked] { Answered(AiModule, asked, QString()); });
    const TVersionQuery ask = FAskVersion; // the handler may be replaced while it runs
    // The answer may come now, later, never or after the engine has gone.
    ask(AiModule, [fleet = QPointer<TRefloFleet>(this), AiModule, asked](const QString& AsVersion) {
        if (fleet) fleet->Answered(AiModule, asked, AsVersion);
    });
}

void TRefloFleet::Answered(int AiModule, unsigned AiToken, const QString& AsVersion) {
    if (!ValidIndex(AiModule)) return;
    const size_t at = static_cast<size_t>(AiModule);
    if (FRuns[at].iToken != AiToken || FModules[at].Phase != TPhase::fpAsking) return;
    FModules[at].sVersion = AsVersion;
    const QString& old = FTargets.at(AiModule).sOldVersion;
    if (AsVersion.isEmpty())
        End(AiModule, TPhase::fpFailed, QStringLiteral("no answer to the version query"));
    else if (!FsExpected.isEmpty() && AsVersion != FsExpected)
        End(AiModule, TPhase::fpFailed,
            QStringLiteral("version %1 after the transfer, expected %2").arg(AsVersion, FsExpected));
    else if (FsExpected.isEmpty() && AsVersion == old)
        End(AiModule, TPhase::fpFailed, QStringLiteral("version %1 after the transfer, as before").arg(old));
    else
        End(AiModule, TPhase::fpSucceeded, QString());
}

void TRefloFleet::End(int AiModule, TPhase APhase, const QString& AsReason) {
    const size_t at = static_cast<size_t>(AiModule);
    TModule& m = FModules[at];
    if (IsFinal(m.Phase)) return;
    m.Phase = APhase;
    m.sReason = AsReason;
    FRuns[at].iToken = ++FiTokens; // a wait or question still out counts no more
    ++FiEnded;
    qCDebug(lcReflashUpgrade) << "fleet module" << AiModule << FTargets.at(AiModule).sDevIp
                              << PhaseName(APhase) << AsReason;
    Notify(AiModule);
    PostFinish();
}

void TRefloFleet::Notify(int AiModule) {
    if (!FOnModule) return;
    const TModuleEvent on = FOnModule; // the handler may be replaced while it runs
    on(AiModule);
}

void TRefloFleet::Cancel() {
    if (!FbRunning) return;
    FiNext = Count();
    // Each module's phase is read when its turn comes: a handler may have cancelled the rest meanwhile.
    for (int i = 0; i < Count(); ++i) {
        const size_t at = static_cast<size_t>(i);
        switch (FModules[at].Phase) {
        case TPhase::fpWaiting:
            End(i, TPhase::fpCancelled, QStringLiteral("cancelled"));
            break;
        case TPhase::fpUpgrading:
            --FiUpgrading;
            End(i, TPhase::fpCancelled, QStringLiteral("cancelled")); // first, so the end of the upgrade
            if (FRuns[at].Upgrade) FRuns[at].Upgrade->Close();        // counts as nothing else
            break;
        case TPhase::fpRestarting:
        case TPhase::fpAsking:
            End(i, TPhase::fpCancelled, QStringLiteral("cancelled after the transfer"));
            break;
        default:
            break;
        }
    }
    // Those that ended already leave the server now too: it is clean when Cancel returns.
    for (TRun& run : FRuns)
        if (run.Upgrade) run.Upgrade->Close();
}

void TRefloFleet::PostFinish() {
    if (!FbRunning || FbFinishPosted || FiEnded < Count()) return;
    FbFinishPosted = true;
    // From the event loop: the handler may destroy the engine or start it again.
    QTimer::singleShot(0, this, [this] {
        FbFinishPosted = false;
        Finish();
    });
}

void TRefloFleet::Finish() {
    if (!FbRunning || FiEnded < Count()) return;
    FbRunning = false;
    for (TRun& run : FRuns)
        if (run.Upgrade) run.Upgrade->Close();
    qCDebug(lcReflashUpgrade) << "fleet finished:" << Summary();
    if (!FOnFinished) return;
    const TFinishedEvent on = FOnFinished;
    on();
}

QString TRefloFleet::StateText(int AiModule) const {
    const TModule& m = Module(AiModule);
    switch (m.Phase) {
    case TPhase::fpUpgrading:
        return m.sStep;
    case TPhase::fpSucceeded:
        return QStringLiteral("%1: %2").arg(Res("resSuccess"), m.sVersion);
    case TPhase::fpFailed:
        return QStringLiteral("%1: %2").arg(Res("resFailure"), m.sReason);
    case TPhase::fpCancelled:
        return m.sReason;
    default:
        return QString::fromLatin1(PhaseName(m.Phase));
    }
}

QString TRefloFleet::Summary() const {
    const QString done = QString::number(CountOf(TPhase::fpSucceeded)), all = QString::number(Count());
    const QString head = FsExpected.isEmpty()
                             ? QStringLiteral("Upgraded %1 of %2 modules").arg(done, all)
                             : QStringLiteral("Upgraded %1 of %2 modules to %3").arg(done, all, FsExpected);
    QMap<QString, int> byReason;
    for (const TModule& m : FModules)
        if (m.Phase == TPhase::fpFailed || m.Phase == TPhase::fpCancelled) ++byReason[m.sReason];
    return FailureSummary(head, byReason);
}
