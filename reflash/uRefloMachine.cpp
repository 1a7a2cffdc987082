/*
 * Turns each event of one module's upgrade into a TAnswer for the caller to carry out. Start
 * checks the request and copies what the attempt needs into members; later events are judged
 * against those copies, FState and FTransferPeer. BootpRequest moves the wait for BOOTP on to the
 * wait for TFTP, ReadRequest moves that on to the transfer, and TransferEnded finishes it, while
 * Tick drives the two stopwatches and can fail the attempt. Step indexes 0, 1 and 2 stand for the
 * BOOTP wait, the TFTP wait and the transfer. Every return to idle passes through End.
 */
#include "reflash/uRefloMachine.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "platform/uTftpServer.h"

namespace {

QString Res(const char* AsKey) {
    return GetResText(QLatin1String(AsKey));
}

QString CountDownText(qint64 AiRemaining) {
    return QStringLiteral("%1s,%2").arg(AiRemaining).arg(Res("resPlsWaitMoment"));
}

} // namespace

QString TRefloMachine::TimeoutText(int AiStepSeconds) {
    return QStringLiteral("%1%2s,%3").arg(Res("resOutTime")).arg(AiStepSeconds).arg(Res("resFailure"));
}

QString TRefloMachine::TagMismatchText(const QByteArray& AModuleTag, const QByteArray& AFileTag) {
    // Both tags go into one two-argument arg call, which replaces the places in a single pass: a
    // tag from the network that happens to contain "%1" or "%2" is not taken for a place to fill.
    return QStringLiteral("%1: %2").arg(
        Res("resFwTagNotMatch"),
        Res("resFwTagsModuleFile").arg(TftpNameForLog(AModuleTag), TftpNameForLog(AFileTag)));
}

QString TRefloMachine::ImageRefusal(const TRefloImage& AImage) {
    if (!AImage.sError.isEmpty()) return AImage.sError;
    // A file too large to read has empty Data, so only iSize can reveal it: 20 MiB on disk with no
    // bytes read still counts as 20 MiB.
    const qint64 size = std::max<qint64>(AImage.iSize, AImage.Data.size());
    if (size > MaxFileSize)
        return QStringLiteral("%1 is larger than %2 MiB: not a module's firmware")
            .arg(AImage.sFileName)
            .arg(MaxFileSize / (1024 * 1024));
    if (size < TagSize)
        return QStringLiteral("%1 is shorter than the %2-byte firmware tag")
            .arg(AImage.sFileName)
            .arg(TagSize);
    // Exactly 4 bytes stop here and fewer stopped above; 5 bytes pass, with one byte left to send
    // after the tag.
    if (size == TagSize)
        return QStringLiteral("%1 holds only the %2-byte firmware tag: there is nothing to send")
            .arg(AImage.sFileName)
            .arg(TagSize);
    return QString();
}

bool TRefloMachine::IsModuleSender(const TUdpBindingInfo& AArrival) {
    return AArrival.sPeerIp == QLatin1String("0.0.0.0") && AArrival.iPeerPort == 68;
}

// The first check that fails supplies the reason, so the order decides what the user reads when
// several things are wrong at once.
QString TRefloMachine::StartRefusal(const TStart& A) const {
    if (!A.bServerUp) return QStringLiteral("the upgrade server could not start (the log says why)");
    if (!IsMacText(A.sMac, QString())) return QStringLiteral("the MAC is not 12 hex digits: %1").arg(A.sMac);
    for (const QString& ip : {A.sDevIp, A.sSvrIp})
        if (!IsIpv4Text(ip)) return QStringLiteral("not a dotted IPv4 address: %1").arg(ip);
    if (!A.Image.sError.isEmpty()) return A.Image.sError;
    if (A.bDevIpTaken) return QStringLiteral("another upgrade works on %1").arg(A.sDevIp);
    const QString image = ImageRefusal(A.Image);
    if (!image.isEmpty()) return image;
    // Index 0 passes; OnOwnNetwork then cannot compare interfaces and falls back to the address.
    if (A.iSvrInterface < 0)
        return QStringLiteral("the local address %1 is not an address of this computer").arg(A.sSvrIp);
    return QString();
}

TRefloMachine::TAnswer TRefloMachine::Start(const TStart& AStart, qint64 AiNowMs) {
    TAnswer out;
    for (int i = 0; i < StepCount; ++i)
        Show(out, i, QString(), false);
    // Ends a running attempt before the new one is checked, so even a refused start leaves the
    // machine idle.
    End(TOutcome::roNone);
    FsRefusal = StartRefusal(AStart);
    if (!FsRefusal.isEmpty()) {
        FOutcome = TOutcome::roRefused;
        out.sWhy = FsRefusal;
        return out;
    }
    // The fields from here on are replaced only by an accepted start; after a refusal they still
    // hold the previous attempt's values, and the idle state keeps events from acting on them.
    FImage = AStart.Image.Data;
    FsFileName = AStart.Image.sFileName;
    FsDevMac = AStart.sMac;
    FsDevIp = AStart.sDevIp;
    FsSvrIp = AStart.sSvrIp;
    FiSvrInterface = AStart.iSvrInterface;
    FbNoChkMac = AStart.bNoChkMac;
    // A MAC left from the last attempt would make IsOwnMac accept that module and BootpRequest
    // turn away the right one.
    FsTakenMac.clear();
    FTransferPeer = {};
    FState = TState::rsWaitBootp;
    FWaitBootp = {true, AiNowMs};
    // The caller sends the first packet on this answer, so the resend interval counts from now.
    FiUpModeSentMs = AiNowMs;
    out.bSendUpMode = true;
    return out;
}

TRefloMachine::TAnswer TRefloMachine::Refuse(const QString& AsWhy) {
    End(TOutcome::roRefused);
    FsRefusal = AsWhy;
    TAnswer out;
    out.sWhy = AsWhy;
    return out;
}

void TRefloMachine::Show(TAnswer& AOut, int AiIndex, const QString& AsText, bool AbFailed, bool AbCountDown) {
    AOut.Steps.append({AiIndex, {AsText, AbFailed, AbCountDown}});
}

// Also stops both stopwatches through End: when step 0 times out in Tick, the CountDown for step 1
// and the resend check after it do nothing.
void TRefloMachine::Fail(TAnswer& AOut, int AiIndex, const QString& AsText) {
    Show(AOut, AiIndex, AsText, true);
    End(TOutcome::roFailed);
}

// Leaves the image, the MACs and FTransferPeer as they are, so they can still be read after the
// attempt. A late TransferEnded is ignored because the state is no longer rsTransferring.
void TRefloMachine::End(TOutcome AOutcome) {
    FState = TState::rsIdle;
    FWaitBootp.bRunning = false;
    FWaitTftp.bRunning = false;
    FOutcome = AOutcome;
}

// The taken MAC counts as well: a module accepted with the MAC unverified must be recognised when
// it repeats its request, although it differs from FsDevMac.
bool TRefloMachine::IsOwnMac(const QString& AsMac) const {
    return AsMac.compare(FsDevMac, Qt::CaseInsensitive) == 0 ||
           (!FsTakenMac.isEmpty() && AsMac.compare(FsTakenMac, Qt::CaseInsensitive) == 0);
}

bool TRefloMachine::OnOwnNetwork(const TUdpBindingInfo& AArrival) const {
    // By interface where both are known: a host may hold several addresses on one network.
    if (FiSvrInterface > 0 && AArrival.iInterfaceIndex > 0) return AArrival.iInterfaceIndex == FiSvrInterface;
    return AArrival.sIp == FsSvrIp;
}

TBootpClaim TRefloMachine::Claim(const TBootpPacket& ARequest, const TUdpBindingInfo& AArrival) const {
    if (!Running() || !IsModuleSender(AArrival) || !OnOwnNetwork(AArrival)) return TBootpClaim::bcNone;
    // The module's own request is claimed in every state, so that no other upgrade answers it.
    if (IsOwnMac(ARequest.MacText())) return TBootpClaim::bcOwnMac;
    if (FState != TState::rsWaitBootp) return TBootpClaim::bcNone; // a module has been answered already
    if (!FbNoChkMac) return TBootpClaim::bcMacChecked;
    // A foreign module with another tag gets bcOtherTag, which BootpRequest ignores; only a
    // request from the attempt's own MAC can fail it over the tag.
    return ARequest.FirmwareTag() == FileFlag() ? TBootpClaim::bcAnyMac : TBootpClaim::bcOtherTag;
}

TRefloMachine::TAnswer TRefloMachine::BootpRequest(const TBootpPacket& ARequest,
                                                   const TUdpBindingInfo& AArrival, qint64 AiNowMs) {
    TAnswer out;
    // The claim is worked out afresh, so a caller may pass on a request this attempt does not
    // take: it then shows at most the MAC hint and changes no state.
    switch (Claim(ARequest, AArrival)) {
    case TBootpClaim::bcMacChecked:
        Show(out, 1, Res("resMacNotMatch"), false); // another module's request: the wait goes on
        return out;
    case TBootpClaim::bcOwnMac:
    case TBootpClaim::bcAnyMac:
        break;
    default:
        return out;
    }
    const QString mac = ARequest.MacText();
    // Answered again while the module still asks; never another module, never once the file is on its way.
    if (FState == TState::rsTransferring) return out;
    // Claim accepts FsDevMac in every state. If module B was answered with the MAC unverified and
    // the module of FsDevMac asks afterwards, it passes Claim and is stopped here.
    if (!FsTakenMac.isEmpty() && mac.compare(FsTakenMac, Qt::CaseInsensitive) != 0) return out;
    if (ARequest.FirmwareTag() != FileFlag()) {
        // The module did enter upgrade mode: it asked, for another firmware.
        Show(out, 0, Res("resSuccess"), false);
        out.sNote = TagMismatchText(ARequest.FirmwareTag(), FileFlag());
        Fail(out, 1, out.sNote);
        return out;
    }
    const std::optional<TBootpPacket> reply = BootpReplyTo(ARequest, FsDevIp, FsSvrIp);
    if (!reply) return out; // the addresses were checked at the start
    FWaitBootp.bRunning = false;
    FsTakenMac = mac;
    FState = TState::rsWaitTftp;
    // A repeated request passes here too and restarts the count-down of step 2: asked at 0 s and
    // again at 20 s, the module has its full wait from 20 s on.
    FWaitTftp = {true, AiNowMs};
    Show(out, 0, Res("resSuccess"), false);
    out.BootpReply = reply->ArrByte();
    return out;
}

TRefloMachine::TAnswer TRefloMachine::ReadRequest(const TPeerInfo& APeer) {
    TAnswer out;
    // Only the address is compared, since a TFTP client chooses its own port; the port is kept in
    // FTransferPeer to recognise the end of this transfer.
    if (!Running() || APeer.sPeerIp != FsDevIp) return out;
    switch (FState) {
    case TState::rsWaitBootp:
        out.sWhy = QStringLiteral("the module's BOOTP request has not been answered yet");
        return out;
    case TState::rsTransferring:
        out.sWhy = QStringLiteral("the file goes once per upgrade, and %1:%2 has it")
                       .arg(FTransferPeer.sPeerIp)
                       .arg(FTransferPeer.iPeerPort);
        return out;
    default:
        // Idle was excluded above, so only rsWaitTftp gets here.
        break;
    }
    // Set before the answer leaves, so a second read request from the module meets rsTransferring
    // and is refused.
    FState = TState::rsTransferring;
    FTransferPeer = APeer;
    FWaitBootp.bRunning = false;
    FWaitTftp.bRunning = false;
    Show(out, 1, Res("resSuccess"), false);
    Show(out, 2, Res("resPlsWait"), false);
    out.bGrant = true;
    return out;
}

TRefloMachine::TAnswer TRefloMachine::TransferEnded(bool AbSuccess, const TPeerInfo& APeer) {
    TAnswer out;
    // Only the transfer this attempt granted: another one (refused, or an older attempt's) changes nothing.
    if (FState != TState::rsTransferring || APeer != FTransferPeer) return out;
    End(AbSuccess ? TOutcome::roSucceeded : TOutcome::roFailed);
    Show(out, 2, Res(AbSuccess ? "resSuccess" : "resFailure"), !AbSuccess);
    return out;
}

TRefloMachine::TAnswer TRefloMachine::Tick(qint64 AiNowMs) {
    TAnswer out;
    CountDown(out, FWaitBootp, 0, AiNowMs);
    CountDown(out, FWaitTftp, 1, AiNowMs);
    // Until the module asks (or step 1 times out): the first packet may have been lost on the way.
    if (FWaitBootp.bRunning && FTiming.iUpModeResendSeconds > 0 &&
        (AiNowMs - FiUpModeSentMs) / FTiming.iSecondMs >= FTiming.iUpModeResendSeconds) {
        // Whole count-down seconds are compared: with the defaults, 4999 ms after the last packet
        // gives 4 and sends nothing, 5000 ms gives 5 and sends. The next interval counts from this
        // tick, not from when the packet was due.
        FiUpModeSentMs = AiNowMs;
        out.bSendUpMode = true;
    }
    return out;
}

void TRefloMachine::CountDown(TAnswer& AOut, TStopwatch& ASw, int AiIndex, qint64 AiNowMs) {
    if (!ASw.bRunning) return;
    const qint64 elapsed = (AiNowMs - ASw.iStartMs) / FTiming.iSecondMs;
    const qint64 remaining = FTiming.iStepSeconds - elapsed;
    // Zero is still shown as a count-down. With 30 steps of 1000 ms, 30000 ms leaves 0 and shows
    // "0s"; the step fails from 31000 ms on, when the rest is -1.
    if (remaining < 0)
        Fail(AOut, AiIndex, TimeoutText(FTiming.iStepSeconds));
    else
        Show(AOut, AiIndex, CountDownText(remaining), false, true);
}

TRefloMachine::TAnswer TRefloMachine::Close() {
    // An attempt that has already ended keeps its outcome, so closing the window after a success
    // still reports roSucceeded.
    if (Running()) End(TOutcome::roClosed);
    return {};
}
