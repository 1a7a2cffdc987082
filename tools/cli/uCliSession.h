#pragma once
// One run of the command-line tool against a module on a serial port: the same serial transceiver,
// orders, parser and handshake as the windows, driven from an event loop without a window.

#include "link/uCfgModeHandshake.h"
#include "link/uCommCtrl.h"
#include "link/uModelCmds.h"
#include "link/uUartTrx.h"

#include <QObject>
#include <QStringList>

#include <memory>

struct TCliOrderResult {
    QString sCmdWord;
    TOrderStatus Status = TOrderStatus::osUnExecuted;
    QString sValue;
};

class TCliSession : public QObject {
    Q_OBJECT
public:
    // ALogSink: where the traffic log goes (null: nowhere).
    TCliSession(const TrOpenCom& ALine, std::shared_ptr<ILogSink> ALogSink);

    // Opens the port; on failure AsError holds the reason.
    bool Open(QString& AsError);
    // The configuration-mode handshake; true when the module answered "+OK" in time.
    bool EnterConfigMode(std::int64_t AiDeadlineUnits = TCfgModeHandshake::DefaultDeadlineUnits);
    // Queues every query of the model and waits until the queue has run out.
    QList<TCliOrderResult> ReadAll(int AiModel);
    // One set order per pair in the given order, then the restart "Z"; waits until the queue has run out.
    QList<TCliOrderResult> WriteAll(const TSetList& ASets);
    // Sends a console text and collects what comes back within AiWaitMs.
    QString SendText(const QString& AsText, int AiWaitMs);

    TUartTrx* Trx() const { return FTrx; }

private:
    // Runs the event loop until the device's queue is empty (or the deadline passes).
    void RunQueue(int AiOrders);
    static QList<TCliOrderResult> Results(TDevice* ADev, TOrderClass AClass);

    TUartTrx* FTrx;
    std::shared_ptr<ILogSink> FLogSink;
};

// Exit statuses: every order succeeded; an order failed, erred or timed out; usage, port or handshake.
enum TCliExit { ceOk = 0, ceOrderFailed = 1, ceUsage = 2 };

// {"port": P, "model": N, "params": {"VER": {"status": "osSuccess", "value": "..."}, ...}} in order.
QByteArray ResultsToJsonText(const QString& AsPort, int AiModel, const QList<TCliOrderResult>& AResults);
bool AllSucceeded(const QList<TCliOrderResult>& AResults);
