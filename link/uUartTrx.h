#pragma once
// The serial transceiver: one module on one port. The device collection always holds the single serial
// device, selected from the start; every text goes out on the port and every received block is that
// device's reply. The module's two configuration-mode answers, a block of exactly "a" or exactly "+OK",
// are announced as named signals of a job scheduler (see SignalA / SignalOK), and so is a block whose last
// line is a bare "OK" (SignalAtOK: the answer to the configuration-mode probe "AT").

#include "link/uCommCtrl.h"
#include "link/uTRX.h"

class TJobScheduler;

class TUartTrx : public TTrx {
    Q_OBJECT
public:
    // How long a send keeps the event loop running before it returns, so the answer can arrive.
    static constexpr int DefaultSendPauseMs = 200;
    static const QString SignalA;    // "终于等到你:a"
    static const QString SignalOK;   // "终于等到你:+OK"
    static const QString SignalAtOK; // "终于等到你:OK"

    // AScheduler: where the handshake signals go; null means the process-wide TJobScheduler::Default(),
    // which the workbench's handshake jobs wait on.
    explicit TUartTrx(QObject* AOwner = nullptr, TJobScheduler* AScheduler = nullptr);
    ~TUartTrx() override;

    TCommCtrl* Comm() const { return FComm; }
    TJobScheduler* Scheduler() const;
    // The received bytes end with a whole final answer line ("OK…", "ERR…") and its line end.
    static bool EndsWithFinalReplyLine(const QByteArray& ABlock);
    // The received bytes end with a line that is exactly "OK" (as a module answers a plain "AT").
    static bool EndsWithOkLine(const QByteArray& ABlock);
    int SendPauseMs() const { return FiSendPauseMs; }
    void SetSendPauseMs(int AiMs) { FiSendPauseMs = AiMs; }

    void DoSendStrToDev(TDevice* ADev, const QString& AsStr) override;

    TDevice* GetCurrentDev() override;
    void SetCurrentDev(TDevice* ADev) override;
    QString GetDevsCaption() override;
    // Takes a TrOpenCom; anything else is ignored. Applies at the next open.
    void SetTrxParam(const std::any& ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override;
    TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;
    void RegisterOnNewDev(TNewDevEvent ANewDev) override;
    void RegisterOnCanStatus(TRcvCanStatusEvent ARcvCanStatus) override;

private:
    void RcvData(QObject* Sender, const char* Buffer, std::uint16_t BufferLength);

    TCommCtrl* FComm;
    QPointer<TJobScheduler> FScheduler;
    int FiSendPauseMs = DefaultSendPauseMs;
};
