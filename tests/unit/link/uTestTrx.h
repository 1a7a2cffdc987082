#pragma once
// A transceiver whose channel records what is sent and can answer from inside the send, the way a
// module's reply arrives during the serial line's message-dispatching wait.

#include "link/uTRX.h"

#include <QStringList>

class TTestTrx : public TTrx {
public:
    using TTrx::TTrx;

    QStringList Sent;
    QStringList Unmatched; // what the transceiver set aside as answering nothing
    // Called for every text that goes out; may call PerformParseOrder to answer at once.
    std::function<void(TDevice* ADev, const QString& AsStr)> OnSend;

    void DoSendStrToDev(TDevice* ADev, const QString& AsStr) override {
        Sent.append(AsStr);
        if (OnSend) OnSend(ADev, AsStr);
    }

    TDevice* GetCurrentDev() override { return Devices()->Items(0); }
    void SetCurrentDev(TDevice*) override {}
    QString GetDevsCaption() override { return QString(); }
    void SetTrxParam(const std::any&) override {}
    bool GetIsActive() override { return true; }
    bool SetIsActive(bool AbActive) override { return AbActive; }
    void Search() override {}
    TRichEditCtrl* CreatLogCtrl(std::shared_ptr<ILogSink>) override { return nullptr; }
    void RegisterOnCanStatus(TRcvCanStatusEvent) override {}

protected:
    void UnmatchedRcv(TDevice*, const QString& AsText, const TOrder*) override { Unmatched.append(AsText); }
};
