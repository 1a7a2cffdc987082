#pragma once
// The window's working logic with the module: serial or network operation, opening and closing the port,
// the configuration-mode handshake, reading and saving all parameters, the single commands, and the two
// result events that log a line and update the panel.
//
// Which devices a command goes to: in serial operation the one module. In network operation the devices
// checked in the device list, or, while none is checked, the current device (the row last read or
// clicked); so a module just read can be changed and saved without checking it first.
//
// The panel shows one module at a time: the one whose read started last. A read empties it first, and
// only that module's answers fill it, so a read that ends early (the module vanished, or timed out
// half-way) never leaves another module's values beside this one's, nor sends them at the next save.

#include "infra/uRichEditCtrl.h"
#include "link/uCfgModeHandshake.h"
#include "link/uCommCtrl.h"
#include "link/uTRX.h"
#include "workbench/uBatchOutcome.h"
#include "workbench/uParamPanel.h"

#include <QObject>

#include <functional>
#include <list>
#include <memory>

class TUartTrx;
class TUdpTrx;

class TModuleActions : public QObject {
    Q_OBJECT
public:
    // What the window supplies: the line settings of its serial drop-down, a confirmation box, and
    // the reaction to the port opening or closing.
    struct THooks {
        std::function<TrOpenCom()> LineSettings;
        // The factory-reset question; AiModules: how many modules it goes to.
        std::function<bool(int AiModules)> ConfirmFactoryReset;
        std::function<void(bool AbOpen)> PortStateChanged;
        std::function<void()> OpenFailed;
        std::function<void()> PortClosed;          // the user closed the port
        std::function<void(TUartTrx*)> TrxCreated; // tests shorten the transceiver's timing here
        // Every text received from a module, for the plug-ins.
        std::function<void(TDevice*, const QString&)> RcvStr;
        std::function<void(TUdpTrx*)> UdpTrxCreated;
        // A status report of a network module (the status monitor).
        TRcvCanStatusEvent CanStatus;
        // A module's mark of the last command sent to several modules changed (its row shows it).
        std::function<void(TDevice*)> BatchMarkChanged;
    };

    TModuleActions(QObject* AWindow, TProductFamily AFamily, std::shared_ptr<ILogSink> ALogView,
                   TRichEditCtrl* AMainLog, IParamPanel* APanel, THooks AHooks);

    ISend* Send() const { return FISend; }
    TCfgModeHandshake* Handshake() const { return FHandshake; }
    bool IsActive() const { return FISend && FISend->GetIsActive(); }

    void UseUart();
    // Replaces the transceiver by a new network one whose found devices get the tool's query list and are
    // handed to ANewDev.
    void UseUdp(TNewDevEvent ANewDev);
    void OpenPort();
    void ClosePort();
    // A serial combo changed: a new port name is remembered, and an open port is closed and opened on the
    // new name. The other settings apply at the next open.
    void SerialSettingsChanged(const QString& AsPortName);
    void EnterConfigMode();
    void LeaveConfigMode();
    void QueryAll();
    // Queues every query of the device, or says it is busy.
    void QueryDevice(TDevice* ADev);
    // The devices save-all and the single commands go to (see the head of this file).
    QList<TDevice*> TargetDevices() const;
    void SaveAll(bool AbFromAction);
    void SendVersionQuery();
    void SendNodeIdQuery();
    void Restart();
    void FactoryReset();
    // Deactivates the transceiver (closes the port); the window's destruction calls it.
    void Shutdown();

    void RcvQuery(TDevice* ADev, TQueryOrder* AOrder);
    void RcvSave(TDevice* ADev, TOrder* AOrder);

private:
    void SendPlain(const QString& AsText);
    void ReplaceTrx(TTrx* ATrx);
    void LogResult(TDevice* ADev, TOrder* AOrder, bool AbQuery);

    void LogBusy();
    bool IsSerial() const;
    void LogHandshakeFailed();
    // Network operation: the save-all or factory reset just queued, judged module by module as the answers
    // come; the batch ends with its summary line.
    TBatchOutcome* StartBatch(TBatchOutcome::TKind AKind);
    void JudgeBatch(TDevice* ADev, const TOrder* AOrder);
    void EndBatchIfComplete(TBatchOutcome* ABatch);

    QObject* FWindow;
    TProductFamily FFamily;
    std::shared_ptr<ILogSink> FLogView;
    TRichEditCtrl* FMainLog;
    IParamPanel* FPanel;
    THooks FHooks;
    ISend* FISend = nullptr;
    TCfgModeHandshake* FHandshake;
    std::weak_ptr<TDevice> FPanelDev;  // the module the panel shows
    bool FbSaveFailed = false;         // a set of the last save-all came back without success
    std::list<TBatchOutcome> FBatches; // network commands still on their way, oldest first
};
