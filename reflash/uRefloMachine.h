#pragma once
// The rules of one module's network firmware upgrade, as a state machine without I/O. TRefloUpgrade drives
// it: it hands in what happens (a start, a BOOTP request, a TFTP read request, the end of a transfer, a
// count-down tick, the window closed) and carries out each answer (the steps to show, the upgrade-mode packet
// and the BOOTP reply to send, a read request granted or refused and why).
//
// An attempt runs idle -> waiting for BOOTP (the upgrade-mode packet went out, and goes out again every few
// seconds until the module asks: one lost datagram must not cost the whole wait) -> waiting for TFTP (this
// attempt answered its module's BOOTP request) -> transferring (its one read request was granted) -> idle.
// What keeps a real LAN, with other modules in their boot loader and strangers on it, from misdirecting it:
// - a BOOTP request counts only from a module without an address (0.0.0.0:68) on the network of the local
//   address the upgrade works on; it is answered for this upgrade's module, or, with the MAC not verified,
//   for a module whose firmware tag is the file's; once one module has been answered, no other one is;
// - the file goes once per attempt, to the address the BOOTP reply gave, and only after that reply; any
//   other read request is refused with the reason, shows nothing and ends nothing;
// - only the end of the granted transfer ends the attempt with its outcome;
// - the file is checked and served from one reading, taken at the start.
//
// Time comes in with the events (milliseconds of a steady clock), so tests need no clock of their own.

#include "platform/uUdpBinding.h"
#include "reflash/uBootpRoute.h"
#include "reflash/uRefloPackets.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct TRefloTiming {
    static constexpr int DefaultStepSeconds = 30;
    static constexpr int DefaultSecondMs = 1000;
    static constexpr int DefaultUpModeResendSeconds = 5;
    int iStepSeconds = DefaultStepSeconds; // steps 1 and 2 each wait this many count-down seconds
    int iSecondMs = DefaultSecondMs;       // the length of one count-down second: the tick
    // While step 1 waits, the upgrade-mode packet goes again after this many count-down seconds; 0: never.
    int iUpModeResendSeconds = DefaultUpModeResendSeconds;
};

// A step's state as the path bar and the command line show it.
struct TRefloStep {
    QString sText; // empty: the bare step
    bool bFailed = false;
    bool bCountDown = false; // a count-down tick (the command line prints no line for it)
};

// A firmware file as read once at the start.
struct TRefloImage {
    QString sFileName;
    QByteArray Data;  // the whole file; empty when it was too large to read
    qint64 iSize = 0; // its size on disk
    QString sError;   // why it could not be read; empty when it was
};

class TRefloMachine {
public:
    static constexpr int StepCount = 3;
    static constexpr int TagSize = 4; // the firmware tag: the file's first bytes, never sent to the module
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024; // no module's firmware is larger

    enum class TState { rsIdle, rsWaitBootp, rsWaitTftp, rsTransferring };
    enum class TOutcome { roNone, roSucceeded, roFailed, roRefused, roClosed };

    struct TStart {
        TRefloImage Image;
        QString sMac; // 12 hex digits, blanks removed
        QString sDevIp;
        QString sSvrIp;           // the local address the module was found on
        int iSvrInterface = -1;   // the interface that holds sSvrIp; -1: no interface of this computer does
        bool bDevIpTaken = false; // another upgrade works on sDevIp
        bool bServerUp = true;    // the upgrade server is listening
        bool bNoChkMac = false;   // "不验证MAC"
    };

    struct TShow {
        int iIndex = 0;
        TRefloStep Step;
    };
    struct TAnswer {
        QList<TShow> Steps;                   // in this order
        bool bSendUpMode = false;             // the upgrade-mode packet: MAC, device IP, from SvrIp()
        std::optional<QByteArray> BootpReply; // to broadcast from SvrIp(), port 67, to port 68
        bool bGrant = false;                  // the read request is granted: Image() from byte TagSize
        QString sWhy;                         // why a start or a read request was refused
        QString sNote;                        // a line for the log about this upgrade's module
    };

    explicit TRefloMachine(TRefloTiming ATiming = {}) : FTiming(ATiming) {}

    // A new attempt (whatever ran before ends): the steps go back to bare, and either a refusal with its
    // reason, or the upgrade-mode packet to send and the wait for BOOTP begins.
    TAnswer Start(const TStart& AStart, qint64 AiNowMs);
    // The attempt cannot go on (the upgrade-mode packet could not be sent): it ends as refused.
    TAnswer Refuse(const QString& AsWhy);
    // How an accepted BOOTP request stands to this attempt (uBootpRoute.h). AArrival: where it came from and
    // where it arrived (iInterfaceIndex, sIp).
    TBootpClaim Claim(const TBootpPacket& ARequest, const TUdpBindingInfo& AArrival) const;
    // A BOOTP request the server routed here (to take it or to be told of it).
    TAnswer BootpRequest(const TBootpPacket& ARequest, const TUdpBindingInfo& AArrival, qint64 AiNowMs);
    // A TFTP read request. Not this attempt's concern (not running, another address): an empty answer.
    TAnswer ReadRequest(const TPeerInfo& APeer);
    TAnswer TransferEnded(bool AbSuccess, const TPeerInfo& APeer);
    // The count-down of steps 1 and 2, and the upgrade-mode packet again while step 1 waits.
    TAnswer Tick(qint64 AiNowMs);
    // The window closed (or the attempt was called off): it takes no further request. A transfer already
    // running goes on without it.
    TAnswer Close();

    // Why a file cannot be served (empty when it can): unreadable, shorter than the tag, only the tag, too
    // large.
    static QString ImageRefusal(const TRefloImage& AImage);
    // The sender every module's request comes from: it has no address yet.
    static bool IsModuleSender(const TUdpBindingInfo& AArrival);
    // What a step that waited too long shows: "Timeout30s,failure".
    static QString TimeoutText(int AiStepSeconds);
    // What step 2 shows when the module asks for another firmware: both tags, escaped (outside bytes).
    static QString TagMismatchText(const QByteArray& AModuleTag, const QByteArray& AFileTag);

    TState State() const { return FState; }
    bool Running() const { return FState != TState::rsIdle; }
    // A count-down runs (steps 1 or 2): the driver ticks only then.
    bool CountingDown() const { return FWaitBootp.bRunning || FWaitTftp.bRunning; }
    TOutcome Outcome() const { return FOutcome; }
    const QString& Refusal() const { return FsRefusal; }
    const QByteArray& Image() const { return FImage; }
    QByteArray FileFlag() const { return FImage.left(TagSize); }
    const QString& FileName() const { return FsFileName; }
    const QString& DevMac() const { return FsDevMac; }
    const QString& DevIp() const { return FsDevIp; }
    const QString& SvrIp() const { return FsSvrIp; }
    bool NoChkMac() const { return FbNoChkMac; }
    // The box may change while an attempt runs: the next request is judged by it.
    void SetNoChkMac(bool A) { FbNoChkMac = A; }
    // The MAC of the request this attempt answered (empty before); it may differ from DevMac unverified.
    const QString& TakenMac() const { return FsTakenMac; }
    const TPeerInfo& TransferPeer() const { return FTransferPeer; }

private:
    struct TStopwatch {
        bool bRunning = false;
        qint64 iStartMs = 0;
    };
    void Show(TAnswer& AOut, int AiIndex, const QString& AsText, bool AbFailed, bool AbCountDown = false);
    void Fail(TAnswer& AOut, int AiIndex, const QString& AsText);
    void End(TOutcome AOutcome);
    void CountDown(TAnswer& AOut, TStopwatch& ASw, int AiIndex, qint64 AiNowMs);
    bool IsOwnMac(const QString& AsMac) const;
    bool OnOwnNetwork(const TUdpBindingInfo& AArrival) const;
    QString StartRefusal(const TStart& AStart) const;

    TRefloTiming FTiming;
    TState FState = TState::rsIdle;
    TOutcome FOutcome = TOutcome::roNone;
    QString FsRefusal;
    QByteArray FImage;
    QString FsFileName;
    QString FsDevMac;
    QString FsDevIp;
    QString FsSvrIp;
    int FiSvrInterface = -1;
    bool FbNoChkMac = false;
    QString FsTakenMac;
    TPeerInfo FTransferPeer;
    TStopwatch FWaitBootp;
    TStopwatch FWaitTftp;
    qint64 FiUpModeSentMs = 0; // when the upgrade-mode packet last went out
};
