#pragma once
// One run of the command-line tool against a module on a serial port: the same serial transceiver,
// orders, parser and handshake as the windows, driven from an event loop without a window.

#include "infra/uLogSinks.h"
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
    QString sError; // what the module answered an order that failed ("ERR-3"); empty otherwise
};

class TCliSession : public QObject {
    Q_OBJECT
public:
    // ALogSink: where the traffic log goes (null: nowhere).
    TCliSession(const TrOpenCom& ALine, std::shared_ptr<ILogSink> ALogSink);

    // Opens the port; on failure AsError holds the reason, as the window says it ("Port is occupied" with the
    // holder, or the system's reason), one item a line.
    bool Open(QString& AsError);
    // The configuration-mode handshake, with the probe for a module that is in configuration mode already;
    // true when the module is in configuration mode now (how: LastEntry).
    bool EnterConfigMode(std::int64_t AiDeadlineUnits = TCfgModeHandshake::DefaultDeadlineUnits);
    TCfgModeOutcome LastEntry() const { return FLastEntry; }
    // Queues every query of the model and waits until the queue has run out.
    QList<TCliOrderResult> ReadAll(int AiModel);
    // One set order per pair in the given order, then the restart "Z"; waits until the queue has run out.
    QList<TCliOrderResult> WriteAll(const TSetList& ASets);
    // Sends a console text and collects what comes back: until every command line of it has its answer's
    // final line, at most AiWaitMs.
    QString SendText(const QString& AsText, int AiWaitMs);

    TUartTrx* Trx() const { return FTrx; }

private:
    TUartTrx* FTrx;
    std::shared_ptr<ILogSink> FLogSink;
    TCfgModeOutcome FLastEntry = TCfgModeOutcome::cmFailed;
};

// The outcome of every order of this class in the device's list, in list order (values of successful
// queries).
QList<TCliOrderResult> OrderResults(TDevice* ADev, TOrderClass AClass);
// Runs the event loop until the queues of all the devices have run out (or a deadline that lets every order
// be sent, resent and reported has passed); whatever is still queued then is dropped.
void RunQueues(TTrx* ATrx, const QList<TDevice*>& ADevs);

// A sink for the command line: warnings always go to AOut, everything else only when AbTraffic.
class TCliLogSink : public ILogSink {
public:
    TCliLogSink(std::FILE* AOut, bool AbTraffic);
    void AppendEntry(const TLogEntry& AEntry) override;
    qint64 LineCount() const override { return FTerminal.LineCount(); }
    void Clear() override { FTerminal.Clear(); }
    bool TakesTraffic() const override { return FbTraffic; }

private:
    TTerminalLogSink FTerminal;
    bool FbTraffic;
};

// Exit statuses: every order succeeded; an order failed, erred or timed out; usage, port or handshake.
enum TCliExit { ceOk = 0, ceOrderFailed = 1, ceUsage = 2 };

// {"port": P, "model": N, "params": {"VER": {"status": "osSuccess", "value": "..."}, ...}} in order.
QByteArray ResultsToJsonText(const QString& AsPort, int AiModel, const QList<TCliOrderResult>& AResults);
// {"VER": {"status": "osSuccess", "value": "..."}, ...} in order.
QByteArray ParamsToJsonText(const QList<TCliOrderResult>& AResults);
// A JSON string literal.
QByteArray JsonString(const QString& AsText);
bool AllSucceeded(const QList<TCliOrderResult>& AResults);
// The module's answer to a sent text holds an error line ("ERR-…"): its first one; empty when it has none.
QString ErrorLineOf(const QString& AsAnswer);
// How many command lines of AsSent the answer AsAnswer has finished (its final lines "OK…", "ERR…", echoes
// of the sent lines left out).
int FinishedAnswers(const QString& AsAnswer, const QStringList& ASentLines);
