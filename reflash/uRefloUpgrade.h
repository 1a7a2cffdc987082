#pragma once
// One module's network firmware upgrade, without widgets: the driver of TRefloMachine (uRefloMachine.h, the
// rules). It is the observer the upgrade server hands requests to, feeds each one to the machine and carries
// out the answer: the steps shown, the upgrade-mode packet and the BOOTP reply sent from the local address
// the module was found on, the file served from the one reading taken at the start. The upgrade dialog shows
// it, orvex-cli prints it.
//
// Each step's state is reported as (index 0..2, step): the dialog puts it into its path bar, the command
// line prints it. The enable event reports when an attempt begins and ends.
//
// The count-down ticks once per count-down second (1000 ms; tests shorten it) on a timer that runs while a
// step counts down, and reads the time from an injectable clock: the count-down shows the full 30 s at the
// start, and the tick after 31 s ends the step as timed out. The ticks of step 1 also send the upgrade-mode
// packet again when the machine says so.

#include "reflash/uRefloIntf.h"
#include "reflash/uRefloMachine.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

// The file as the upgrade serves it, read once (at most TRefloMachine::MaxFileSize bytes are read).
TRefloImage ReadRefloImage(const QString& AsFileName);

class TRefloUpgrade : public QObject, public IObserver_Reflo {
    Q_OBJECT
public:
    static constexpr int StepCount = TRefloMachine::StepCount;
    static constexpr int TagSize = TRefloMachine::TagSize;

    // Milliseconds on a steady clock.
    using TClock = std::function<qint64()>;
    using TStep = TRefloStep;
    using TStepEvent = std::function<void(int AiIndex, const TStep& AStep)>;
    using TEnableEvent = std::function<void(bool AbEnable)>;

    TRefloUpgrade(std::shared_ptr<ISubject_Reflo> ARefloSvr, TRefloTiming ATiming = {}, TClock AClock = {},
                  QObject* AParent = nullptr);
    ~TRefloUpgrade() override; // unregisters from the server

    // The start button: resets the steps, unregisters, starts the server when it is not active, reads the
    // file, then StartUp; true when the upgrade has begun, else Refusal() says why.
    bool Start(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
               const QString& AsSvrIp);
    // The same with a file read already (orvex-cli reads it once for all modules).
    bool Start(const TRefloImage& AImage, const QString& AsMac, const QString& AsDevIp,
               const QString& AsSvrIp);
    // Ends the attempt and leaves the server (the window closed): no further request reaches it. A transfer
    // already running goes on without it.
    void Close();

    // Whether the module's MAC is left unchecked (the box "不验证MAC").
    bool bNoChkMac() const { return FbNoChkMac; }
    void SetbNoChkMac(bool A) {
        FbNoChkMac = A;
        FMachine.SetNoChkMac(A);
    }

    // One count-down tick; the timer calls it, tests may too.
    void Tick();
    QTimer& TickTimer() { return FTimer; }

    // Sets a step's state and reports it. Indexes other than 0..2: nothing.
    void ShowStep(int AiIndex, const QString& AsText, bool AbFailed, bool AbCountDown = false);
    const TStep& Step(int AiIndex) const { return FSteps.at(static_cast<size_t>(AiIndex)); }
    // The path bar's caption of a step: its localised base text, and "(text)" when there is one.
    static QString StepCaption(int AiIndex, const QString& AsText);
    static QString StepBaseText(int AiIndex);
    // The widest captions of the three steps that can show at the same time, for laying out a display.
    static QList<QStringList> WidestCaptions();

    void RegisterOnStep(TStepEvent A) { FOnStep = std::move(A); }
    void RegisterOnEnable(TEnableEvent A) { FOnEnable = std::move(A); }

    const TRefloMachine& Machine() const { return FMachine; }
    // Why the last start was refused (empty when it began).
    QString Refusal() const { return FMachine.Refusal(); }
    // The last attempt's file reached the module whole.
    bool bSucceeded() const { return FMachine.Outcome() == TRefloMachine::TOutcome::roSucceeded; }
    QString FileName() const { return FMachine.FileName(); }
    QString DevMac() const { return FMachine.DevMac(); }
    QString SvrIp() const { return FMachine.SvrIp(); }
    QByteArray FileFlag() const { return FMachine.FileFlag(); }
    // The module as log lines and questions name it: MAC and address.
    QString Who() const;

    // IObserver_Reflo
    void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess, std::unique_ptr<QIODevice>& AStream,
                        QString& AsRefusal) override;
    void HandleTftpUdpRead(const QByteArray&, const TUdpBindingInfo&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&) override {}
    bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                 const QString& AsSvrIp) override;
    QString GetDevIp() override { return FMachine.DevIp(); }
    bool GetbEnable() override { return FMachine.Running(); }
    // False ends the attempt (it takes no further request); an attempt begins only with a start.
    void SetbEnable(bool Value) override;
    TBootpClaim ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override;

private:
    bool StartWith(const TRefloImage& AImage, const QString& AsMac, const QString& AsDevIp,
                   const QString& AsSvrIp);
    // Carries out what the machine answered: steps, sends, the note for the log; then reports a change of
    // the enable state and runs the timer while a step counts down. False when an upgrade-mode packet was
    // due and did not go out (the server has logged why).
    bool Apply(const TRefloMachine::TAnswer& AAnswer);

    void Sync();

    std::shared_ptr<ISubject_Reflo> FRefloSvr;
    TRefloMachine FMachine;
    TRefloTiming FTiming;
    TClock FClock;
    bool FbNoChkMac = false;
    bool FbEnableShown = false; // the enable state last reported
    QTimer FTimer;
    std::array<TStep, StepCount> FSteps;
    TStepEvent FOnStep;
    TEnableEvent FOnEnable;
};
