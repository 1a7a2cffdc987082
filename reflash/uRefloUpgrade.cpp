/*
 * Drives one module's upgrade by passing events to a state machine and carrying out what it
 * answers. Timer ticks, BOOTP requests, TFTP reads and transfer results each become one machine
 * call whose answer goes through Apply, which shows steps, sends packets and then lets Sync match
 * the timer and the enable event to the machine's state. A start registers the object with the
 * server before the first packet goes out, and a failed start takes it off again. File bytes are
 * read once, before the attempt, and served from memory.
 */
#include "reflash/uRefloUpgrade.h"

#include "infra/uResStrings.h"
#include "platform/uDiagnostics.h"
#include "platform/uLocalAddr.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Indexed by step number, so the order must stay that of the machine's steps.
const char* const StepKeys[TRefloUpgrade::StepCount] = {"resReflo1EnterState", "resReflo2VerifyInfo",
                                                        "resReflo3TransferFile"};

// The clock starts at the first call and is shared by all upgrades, so only differences between
// readings mean anything. Being monotonic, it ignores changes of the system time.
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

} // namespace

TRefloImage ReadRefloImage(const QString& AsFileName) {
    TRefloImage image;
    image.sFileName = AsFileName;
    // Checked before opening, because opening a named pipe for reading can block until a writer
    // appears.
    if (!QFileInfo(AsFileName).isFile()) {
        image.sError = QStringLiteral("no such file: %1").arg(AsFileName);
        return image;
    }
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        image.sError = QStringLiteral("cannot read %1: %2").arg(AsFileName, file.errorString());
        return image;
    }
    if (file.isSequential()) {
        image.sError = QStringLiteral("%1 is not a regular file").arg(AsFileName);
        return image;
    }
    image.iSize = file.size();
    // Both sError and Data are empty here, so a caller has to judge iSize as well as sError.
    if (image.iSize > TRefloMachine::MaxFileSize) return image; // refused by its size, never read
    // One byte more than the size: a file that grows meanwhile shows as larger.
    image.Data = file.read(image.iSize + 1);
    // read() returns an empty array both for an empty file and for a failure; only error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError)
        image.sError = QStringLiteral("cannot read %1: %2").arg(AsFileName, file.errorString());
    // A file of 1000 bytes that grew gives 1001 here; one that shrank to 900 keeps 1000, so iSize
    // then differs from the length of Data.
    image.iSize = std::max<qint64>(image.iSize, image.Data.size());
    return image;
}

TRefloUpgrade::TRefloUpgrade(std::shared_ptr<ISubject_Reflo> ARefloSvr, TRefloTiming ATiming, TClock AClock,
                             QObject* AParent)
    : QObject(AParent), FRefloSvr(std::move(ARefloSvr)), FMachine(ATiming), FTiming(ATiming),
      FClock(AClock ? std::move(AClock) : TClock(SteadyMs)), FTimer(this) {
    FTimer.setInterval(FTiming.iSecondMs);
    connect(&FTimer, &QTimer::timeout, this, &TRefloUpgrade::Tick);
}

TRefloUpgrade::~TRefloUpgrade() {
    // The owner (a dialog, the command line) may be half gone: it hears nothing more.
    FOnStep = nullptr;
    // Must be cleared before Close, whose Sync would otherwise report the end of a running
    // attempt.
    FOnEnable = nullptr;
    Close();
}

void TRefloUpgrade::Close() {
    // Ending the machine first stops the timer and reports the disabled state before the server
    // lets go of this observer.
    Apply(FMachine.Close());
    if (FRefloSvr) FRefloSvr->UnregisterObserver(this);
}

QString TRefloUpgrade::StepBaseText(int AiIndex) {
    return AiIndex >= 0 && AiIndex < StepCount ? Res(StepKeys[AiIndex]) : QString();
}

QString TRefloUpgrade::StepCaption(int AiIndex, const QString& AsText) {
    return StepBaseText(AiIndex) + (AsText.isEmpty() ? QString() : QStringLiteral("(%1)").arg(AsText));
}

// Each row is one moment of the display, with one text per step in step order; an empty text gives
// the bare base caption.
QList<QStringList> TRefloUpgrade::WidestCaptions() {
    const QString ok = Res("resSuccess"),
                  timeout = TRefloMachine::TimeoutText(TRefloTiming::DefaultStepSeconds);
    const QList<QStringList> states = {
        {ok, TRefloMachine::TagMismatchText("R52B", "R3XA"), QString()},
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

// The state is stored before the event fires, so a listener that calls Step() sees the new value.
// Count-down updates are left out of the debug log, as they would add a line per tick.
void TRefloUpgrade::ShowStep(int AiIndex, const QString& AsText, bool AbFailed, bool AbCountDown) {
    if (AiIndex < 0 || AiIndex >= StepCount) return;
    FSteps[static_cast<size_t>(AiIndex)] = {AsText, AbFailed, AbCountDown};
    if (!AbCountDown)
        qCDebug(lcReflashUpgrade) << FMachine.DevIp() << "step" << AiIndex + 1 << AsText
                                  << (AbFailed ? "failed" : "");
    if (FOnStep) FOnStep(AiIndex, FSteps[static_cast<size_t>(AiIndex)]);
}

QString TRefloUpgrade::Who() const {
    return FMachine.DevMac() + QLatin1Char(' ') + FMachine.DevIp();
}

// The result covers the upgrade-mode packet alone: it stays true when none was due, and a failed
// BOOTP reply does not change it. Sync comes last, so an enable listener finds the steps already
// updated.
bool TRefloUpgrade::Apply(const TRefloMachine::TAnswer& AAnswer) {
    for (const TRefloMachine::TShow& show : AAnswer.Steps)
        ShowStep(show.iIndex, show.Step.sText, show.Step.bFailed, show.Step.bCountDown);
    if (!AAnswer.sNote.isEmpty()) FRefloSvr->LogHint(Who(), AAnswer.sNote);
    if (AAnswer.BootpReply)
        FRefloSvr->RespondBootp(*AAnswer.BootpReply, TBootpPacket::Size, FMachine.SvrIp());
    bool sent = true;
    if (AAnswer.bSendUpMode) {
        qCDebug(lcReflashUpgrade) << Who() << "upgrade-mode packet";
        sent = FRefloSvr->TurnToUpMode(FMachine.DevMac(), FMachine.DevIp(), FMachine.SvrIp());
    }
    Sync();
    return sent;
}

// The timer is started only when idle, because start() on a running QTimer begins its interval
// again and frequent requests could hold back the tick. FbEnableShown is set before the callback,
// so a listener that ends the attempt from inside it compares against the right state.
void TRefloUpgrade::Sync() {
    if (!FMachine.CountingDown())
        FTimer.stop();
    else if (!FTimer.isActive())
        FTimer.start();
    const bool enable = FMachine.Running();
    if (enable == FbEnableShown) return;
    FbEnableShown = enable;
    if (FOnEnable) FOnEnable(enable);
}

// Unlike Close, this keeps the registration with the server; true does nothing.
void TRefloUpgrade::SetbEnable(bool Value) {
    if (!Value) Apply(FMachine.Close());
}

bool TRefloUpgrade::Start(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                          const QString& AsSvrIp) {
    return StartWith(ReadRefloImage(AsFileName), AsMac, AsDevIp, AsSvrIp);
}

bool TRefloUpgrade::Start(const TRefloImage& AImage, const QString& AsMac, const QString& AsDevIp,
                          const QString& AsSvrIp) {
    return StartWith(AImage, AsMac, AsDevIp, AsSvrIp);
}

bool TRefloUpgrade::StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                            const QString& AsSvrIp) {
    return Start(AsFileName, AsMac, AsDevIp, AsSvrIp);
}

bool TRefloUpgrade::StartWith(const TRefloImage& AImage, const QString& AsMac, const QString& AsDevIp,
                              const QString& AsSvrIp) {
    FRefloSvr->UnregisterObserver(this); // still registered from an earlier attempt, maybe
    TRefloMachine::TStart start;
    // StartServer runs only if the server is not active already. A failure is not handled here but
    // handed to the machine as bServerUp.
    start.bServerUp = FRefloSvr->GetbServerActive() || FRefloSvr->StartServer();
    start.Image = AImage;
    start.sMac = AsMac;
    start.sDevIp = AsDevIp;
    start.sSvrIp = AsSvrIp;
    // When no local interface has the address, iSvrInterface keeps its default.
    if (const std::optional<TLocalAddr> local = LocalIpv4InterfaceOf(AsSvrIp))
        start.iSvrInterface = local->iInterfaceIndex;
    // Asked after the unregistering above, so this object's own earlier registration cannot make
    // the address look taken.
    start.bDevIpTaken = FRefloSvr->ObserverDevIpExists(AsDevIp);
    start.bNoChkMac = FbNoChkMac;
    const TRefloMachine::TAnswer answer = FMachine.Start(start, FClock());
    // The request to send the upgrade-mode packet is what marks a start as accepted.
    if (!answer.bSendUpMode) {
        Apply(answer);
        qCDebug(lcReflashUpgrade) << "start refused:" << answer.sWhy;
        // The server was started for this attempt alone: it stops again.
        FRefloSvr->UnregisterObserver(this);
        return false;
    }
    // Registered before Apply sends the packet, so that the module's BOOTP request finds its
    // observer.
    FRefloSvr->RegisterObserver(this);
    if (!Apply(answer)) {
        Apply(FMachine.Refuse(
            QStringLiteral("the upgrade-mode packet could not be sent from %1 (the log says why)")
                .arg(AsSvrIp)));
        FRefloSvr->UnregisterObserver(this);
        return false;
    }
    Tick(); // the full count-down shows at once
    return true;
}

// The machine is given the time rather than a count of ticks, so late ticks do not stretch the
// count-down.
void TRefloUpgrade::Tick() {
    Apply(FMachine.Tick(FClock()));
}

// Only asks the machine and applies nothing; HandleBootpPkt is the one that acts on a request.
TBootpClaim TRefloUpgrade::ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    return FMachine.Claim(ABootpPkt, ABinding);
}

void TRefloUpgrade::HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    Apply(FMachine.BootpRequest(ABootpPkt, ABinding, FClock()));
}

// AsRefusal is written only when the machine gives a reason, so a text already there survives
// otherwise.
void TRefloUpgrade::HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                   std::unique_ptr<QIODevice>& AStream, QString& AsRefusal) {
    if (GrantAccess) return; // another observer has granted it
    const TRefloMachine::TAnswer answer = FMachine.ReadRequest(PeerInfo);
    if (answer.bGrant) {
        // The bytes read at the start, shared, without the tag.
        auto buffer = std::make_unique<QBuffer>();
        // QByteArray shares its data by reference count, so the stream keeps its bytes even if the
        // machine later takes another image.
        buffer->setData(FMachine.Image());
        buffer->open(QIODevice::ReadOnly);
        // Has to follow open(), which puts the position back to 0.
        buffer->seek(TagSize);
        AStream = std::move(buffer);
        GrantAccess = true;
    } else if (!answer.sWhy.isEmpty()) {
        AsRefusal = answer.sWhy;
    }
    Apply(answer);
}

void TRefloUpgrade::HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    Apply(FMachine.TransferEnded(Success, PeerInfo));
}
