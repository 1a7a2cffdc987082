#pragma once
// One module's network firmware upgrade, without widgets: the three steps (upgrade mode, BOOTP, TFTP), the
// checks before the start, the checks of the module's BOOTP request, the reply, the file served without its
// 4-byte tag, and the count-down of steps 1 and 2. The upgrade dialog shows it, orvex-cli prints it.
//
// Each step's state is reported as (index 0..2, text, failed): the dialog puts it into its path bar, the
// command line prints it. A failed step ends the upgrade (bEnable false).
//
// The count-down ticks once per count-down second (1000 ms; tests shorten it) on a timer that runs for the
// object's whole life, and reads the stopwatches from an injectable clock: the first tick after a start
// shows the full 30 s, the tick after 31 s ends the step as timed out.

#include "reflash/uRefloIntf.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

struct TRefloTiming {
    static constexpr int DefaultStepSeconds = 30;
    static constexpr int DefaultSecondMs = 1000;
    int iStepSeconds = DefaultStepSeconds; // steps 1 and 2 each wait this many count-down seconds
    int iSecondMs = DefaultSecondMs;       // the length of one count-down second: the tick
};

class TRefloUpgrade : public QObject, public IObserver_Reflo {
    Q_OBJECT
public:
    static constexpr int StepCount = 3;
    static constexpr int TagSize = 4; // the firmware tag: the file's first bytes, never sent to the module

    // Milliseconds on a steady clock.
    using TClock = std::function<qint64()>;
    struct TStep {
        QString sText; // empty: the bare step
        bool bFailed = false;
        bool bCountDown = false; // a count-down tick (the command line prints no line for it)
    };
    using TStepEvent = std::function<void(int AiIndex, const TStep& AStep)>;
    using TEnableEvent = std::function<void(bool AbEnable)>;

    TRefloUpgrade(std::shared_ptr<ISubject_Reflo> ARefloSvr, TRefloTiming ATiming = {}, TClock AClock = {},
                  QObject* AParent = nullptr);
    ~TRefloUpgrade() override; // unregisters from the server

    // The start button: resets the steps, unregisters, starts the server when it is not active (false when
    // it cannot: the server's log says why), then StartUp; true when the upgrade has begun.
    bool Start(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
               const QString& AsSvrIp, int AiBindingIndex);
    // Leaves the server (the window closed); a transfer already running goes on without this object.
    void Close();

    // Whether the module's MAC is left unchecked (the box "不验证MAC").
    bool bNoChkMac() const { return FbNoChkMac; }
    void SetbNoChkMac(bool A) { FbNoChkMac = A; }

    // One count-down tick; the timer calls it, tests may too.
    void Tick();
    QTimer& TickTimer() { return FTimer; }

    // Sets a step's state and reports it; a failed step ends the upgrade. Indexes other than 0..2: nothing.
    void ShowStep(int AiIndex, const QString& AsText, bool AbFailed, bool AbCountDown = false);
    const TStep& Step(int AiIndex) const { return FSteps.at(static_cast<size_t>(AiIndex)); }
    // The path bar's caption of a step: its localised base text, and "(text)" when there is one.
    static QString StepCaption(int AiIndex, const QString& AsText);
    static QString StepBaseText(int AiIndex);
    // The widest captions of the three steps that can show at the same time, for laying out a display.
    static QList<QStringList> WidestCaptions();

    void RegisterOnStep(TStepEvent A) { FOnStep = std::move(A); }
    void RegisterOnEnable(TEnableEvent A) { FOnEnable = std::move(A); }

    // Why the last start was refused (empty when it began), for the command line's output.
    QString Refusal() const { return FsRefusal; }
    // The last attempt's file reached the module whole.
    bool bSucceeded() const { return FbSucceeded; }
    QString FileName() const { return FsFileName; }
    QString DevMac() const { return FsDevMac; }
    QString SvrIp() const { return FsSvrIp; }
    int BindingIndex() const { return FiBindingIndex; }
    QByteArray FileFlag() const { return FsFileFlag; }

    // IObserver_Reflo
    void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                        std::unique_ptr<QIODevice>& AStream) override;
    void HandleTftpUdpRead(const QByteArray&, const TUdpBindingInfo&) override {}
    void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                   const QString& AsSvrIp, int AiBindingIndex) override;
    bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                 const QString& AsSvrIp, int AiBindingIndex) override;
    QString GetDevIp() override { return FsDevIp; }
    bool GetbEnable() override { return FbEnable; }
    void SetbEnable(bool Value) override;
    TBootpClaim ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;

    // The sender every module's request comes from: it has no address yet.
    static bool IsModuleSender(const TUdpBindingInfo& ABinding);

private:
    struct TStopwatch {
        bool bRunning = false;
        qint64 iStartMs = 0;
    };
    void Restart(TStopwatch& ASw) { ASw = {true, FClock()}; }
    void CountDown(TStopwatch& ASw, int AiIndex);
    bool IsOwnMac(const QString& AsMac) const;

    bool FbEnable = false;
    QByteArray FsFileFlag;
    QString FsFileName;
    QString FsDevMac;
    QString FsDevIp;
    QString FsSvrIp;
    int FiBindingIndex = -1;
    std::shared_ptr<ISubject_Reflo> FRefloSvr;
    TStopwatch SwWaitBootp;
    TStopwatch SwWaitTftp;

    bool FbNoChkMac = false;
    QString FsTakenMac;      // the MAC of the request this attempt answered (it may differ unchecked)
    TPeerInfo FTransferPeer; // the transfer this attempt granted
    bool FbTransferring = false;
    bool FbSucceeded = false;
    QString FsRefusal;
    TRefloTiming FTiming;
    TClock FClock;
    QTimer FTimer;
    std::array<TStep, StepCount> FSteps;
    TStepEvent FOnStep;
    TEnableEvent FOnEnable;
};
