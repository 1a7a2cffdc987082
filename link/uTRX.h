#pragma once
// The transceiver core: owns the devices it talks to, drives every device's send queue with one timer
// (send, resend, time out, move on), hands received texts to the reply parser and reports outcomes
// through its events. The serial and network transceivers add the channel.

#include "infra/uRichEditCtrl.h"
#include "link/uDevice.h"
#include "link/uParseCan.h"
#include "link/uParseImpl.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>

using TNewDevEvent = std::function<void(TDevice* ADev)>;
using TRcvQueryEvent = std::function<void(TDevice* ADev, TQueryOrder* AOrder)>;
// Carries set orders and management orders; handlers read OrderStatus and sCmdWord.
using TRcvSaveEvent = std::function<void(TDevice* ADev, TOrder* AOrder)>;
using TRcvStrEvent = std::function<void(TDevice* ADev, const QString& AsStr)>;

// What the workbench holds of a transceiver, serial or network alike.
class ISend {
public:
    virtual ~ISend() = default;
    virtual TDevice* GetCurrentDev() = 0;
    virtual void SetCurrentDev(TDevice* ADev) = 0;
    virtual TDevices* GetDevices() = 0;
    virtual QString GetDevsCaption() = 0;
    virtual void SetQueueParams(std::uint32_t AiTmrIntervalMs, int AiReSendNum) = 0;
    // The serial transceiver takes a TrOpenCom, the network transceiver a TrUdpTrxParam; anything else
    // (or nothing) is ignored.
    virtual void SetTrxParam(const std::any& ApParam) = 0;
    virtual bool GetIsActive() = 0;
    virtual bool SetIsActive(bool AbActive) = 0;
    virtual void Search() = 0;
    virtual TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) = 0;
    virtual void SendStrToDev(TDevice* ADev, const QString& AsStr) = 0;
    virtual void SendStrToDevs(const QString& AsStr) = 0;
    virtual void SendOrderToDev(TDevice* ADev, TOrder* AOrder) = 0;
    virtual void SendOrdersToDev(TDevice* ADev, TOrders* AOrders, std::uint16_t AiMaxSendCount,
                                 std::int32_t AiDelayMs) = 0;
    virtual void SendOrderToDevs(TOrder* AOrder) = 0;
    virtual void SendOrdersToDevs(TOrders* AOrders, std::uint16_t AiMaxSendCount, std::int32_t AiDelayMs) = 0;
    virtual void RegisterOnNewDev(TNewDevEvent ANewDev) = 0;
    virtual void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) = 0;
    virtual void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) = 0;
    virtual void RegisterOnRcvStr(TRcvStrEvent ARcvStr) = 0;
    virtual void RegisterOnCanStatus(TRcvCanStatusEvent ARcvCanStatus) = 0;
    // A listed device changed: its identity, its address, or whether it answers.
    virtual void RegisterOnDevChanged(TNewDevEvent ADevChanged) = 0;
};

// The send queues advance per device: an order goes out when it reaches the head of its device's queue,
// is sent again (or marked timed out) one resend wait after its own last send, and a timed-out order is
// reported one send interval later, with the rest of that device's queue dropped. The resend wait is the
// send interval, or longer for a device whose answers take longer (TResendTimer). A reply moves only the
// device it came from. The timer only looks at the queues, several times per interval; the clock decides.
class TTrx : public QObject, public ISend {
    Q_OBJECT
public:
    static constexpr std::uint32_t DefaultSendIntervalMs = 1000;
    static constexpr int DefaultReSendNum = 3;
    // A reply that has not reached its final line after this many characters is judged as it is.
    static constexpr int MaxPendingReply = 64 * 1024;
    // Milliseconds of a monotonic clock.
    using TClock = std::function<qint64()>;

    explicit TTrx(QObject* AOwner = nullptr);
    ~TTrx() override;

    // The channel: writes a text to one device. Nothing here; the serial and network transceivers write.
    virtual void DoSendStrToDev(TDevice* ADev, const QString& AsStr);

    void SendStrToDev(TDevice* ADev, const QString& AsStr) override;
    void SendOrderToDev(TDevice* ADev, TOrder* AOrder) override;
    void SendOrdersToDev(TDevice* ADev, TOrders* AOrders, std::uint16_t AiMaxSendCount,
                         std::int32_t AiDelayMs) override;
    void SendStrToDevs(const QString& AsStr) override;
    void SendOrderToDevs(TOrder* AOrder) override;
    void SendOrdersToDevs(TOrders* AOrders, std::uint16_t AiMaxSendCount, std::int32_t AiDelayMs) override;
    void RegisterOnNewDev(TNewDevEvent ANewDev) override { OnNewDev = std::move(ANewDev); }
    void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) override { OnRcvQuery = std::move(ARcvQuery); }
    void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) override { OnRcvSave = std::move(ARcvSave); }
    void RegisterOnRcvStr(TRcvStrEvent ARcvStr) override { OnRcvStr = std::move(ARcvStr); }
    void RegisterOnDevChanged(TNewDevEvent ADevChanged) override { OnDevChanged = std::move(ADevChanged); }

    TDevices* GetDevices() override { return FDevices.get(); }
    void SetQueueParams(std::uint32_t AiTmrIntervalMs, int AiReSendNum) override;

    TDevices* Devices() const { return FDevices.get(); }
    int ReSendNum() const { return FiReSendNum; }
    std::uint32_t SendIntervalMs() const { return FiIntervalMs; }
    QTimer* SendTimer() const { return tmrSend; }
    // The clock the queue steps are timed by; a steady clock unless a test sets another.
    void SetClock(TClock AClock);
    qint64 Now() const { return FClock(); }
    // How often the timer looks at the queues for a send interval.
    static int TickMsFor(std::uint32_t AiIntervalMs);

    // One step of every device's queue; the timer's handler, also run at once after a reply.
    void tmrSendTimer();
    // One step of this device's queue now: orders just queued go out without waiting for the timer.
    void StepDeviceNow(TDevice* ADev);
    // A text arrived from a known device.
    void PerformParseOrder(TDevice* ADev, const QString& AsRcv);
    // A text arrived from a network peer that is not yet a device.
    void PerformParseSearch(const QString& AsRcv, const TSocketBinding& ABinding);
    // The device did not answer (AWhy); a device whose address another module took stays marked so.
    void DeviceSilent(TDevice* ADev, TReach AWhy);

protected:
    // A text of ADev that answers nothing while AWaiting waits for its answer (junk, or an answer to
    // something else); the waiting order is left as it was. Called at most once per send of an order, so a
    // flood fills no log; nothing here, the network transceiver logs it.
    virtual void UnmatchedRcv(TDevice* ADev, const QString& AsText, const TOrder* AWaiting);

    TNewDevEvent OnNewDev;
    TRcvQueryEvent OnRcvQuery;
    TRcvSaveEvent OnRcvSave;
    TRcvStrEvent OnRcvStr;
    TNewDevEvent OnDevChanged;
    std::shared_ptr<IParseOrder> FIParseOrder;
    std::shared_ptr<IParseSearch> FIParseSearch;

private:
    void StepDevice(const std::shared_ptr<TDevice>& ADev);
    void SendHead(TDevice* ADev, TOrder* AOrder, bool AbResend);
    void RaiseTimedOut(TDevice* ADev, TOrder* AOrder);
    void AnswerTimed(TDevice* ADev, const TOrder* AOrder);
    void Unmatched(TDevice* ADev, const QString& AsText, const TOrder* AWaiting);

    QTimer* tmrSend;
    int FiReSendNum = DefaultReSendNum;
    std::uint32_t FiIntervalMs = DefaultSendIntervalMs;
    TClock FClock;
    std::unique_ptr<TDevices> FDevices;
};
