/*
 * Drives one module on a serial port from blocking calls, and holds the queue, result and JSON
 * helpers that the network commands share. A session is opened, may be put into configuration
 * mode, and then reads, writes or sends text; these operations wait in a local QEventLoop while
 * the transceiver works through its callbacks and timers. ReadAll and WriteAll fill the current
 * device's queue, let RunQueues empty it, and collect the outcome from the order list with
 * OrderResults, which the JSON functions turn into text.
 */
#include "tools/cli/uCliSession.h"

#include "link/uConsoleText.h"
#include "link/uParseImpl.h"
#include "platform/uJobScheduler.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <limits>

#include <unistd.h>

namespace {

const QRegularExpression& LineEnds() {
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    return lineEnds;
}

// A sink that drops everything, for runs without --log.
class TNullLogSink : public ILogSink {
public:
    void AppendEntry(const TLogEntry&) override {}
    qint64 LineCount() const override { return 0; }
    void Clear() override {}
};

} // namespace

TCliSession::TCliSession(const TrOpenCom& ALine, std::shared_ptr<ILogSink> ALogSink)
    : FTrx(new TUartTrx(this)), FLogSink(ALogSink ? std::move(ALogSink) : std::make_shared<TNullLogSink>()) {
    FTrx->SetTrxParam(ALine);
    FTrx->CreatLogCtrl(FLogSink);
}

bool TCliSession::Open(QString& AsError) {
    if (FTrx->SetIsActive(true)) return true;
    AsError = FTrx->Comm()->OpenFailureReason().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return false;
}

bool TCliSession::EnterConfigMode(std::int64_t AiDeadlineUnits) {
    TCfgModeHandshake handshake;
    handshake.SetDeadlineUnits(AiDeadlineUnits);
    QEventLoop loop;
    handshake.RegisterOnDone([&](bool) { loop.quit(); });
    handshake.Start(FTrx, FTrx->Comm()->LogCtrl());
    // Start may finish the handshake before it returns. The quit from the callback would then come
    // before exec and have no effect, so the loop is entered only while the handshake is still
    // running.
    if (handshake.IsRunning()) loop.exec();
    FLastEntry = handshake.Outcome();
    return FLastEntry != TCfgModeOutcome::cmFailed;
}

// Works on all the devices' queues at once: a poll ends the loop when the last queue is empty, and
// a single shot ends it at the deadline. Orders must be queued before the call, because the
// deadline is computed from the queue lengths found at the start.
void RunQueues(TTrx* ATrx, const QList<TDevice*>& ADevs) {
    const auto allEmpty = [&ADevs] {
        for (TDevice* dev : ADevs)
            if (!dev->Queue().IsEmpty()) return false;
        return true;
    };
    int orders = 0;
    for (TDevice* dev : ADevs)
        orders = std::max(orders, dev->Queue().Count());
    // Every order may be sent 1 + resends times, one resend wait apart (at most
    // TResendTimer::CeilingIntervals send intervals), and is reported an interval later.
    const qint64 ceilingMs = TResendTimer::CeilingMs(ATrx->SendIntervalMs());
    // The longest queue counts, not the sum, since the queues run side by side. With 9 orders, 2
    // resends and a ceiling of 1000 ms this gives 10 * 5 * 1000 + 5000 = 55000 ms.
    const qint64 bound = (orders + 1) * (ATrx->ReSendNum() + 3) * ceilingMs + 5000;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1); // the end of a read is seen within a millisecond (the benchmarks time it)
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (allEmpty()) loop.quit();
    });
    // The timer takes an int, so a larger bound is capped. With the loop as its context the shot
    // is dropped when the loop is destroyed early.
    QTimer::singleShot(static_cast<int>(std::min<qint64>(bound, std::numeric_limits<int>::max())), &loop,
                       &QEventLoop::quit);
    poll.start();
    ATrx->tmrSendTimer(); // the first orders go out now rather than at the next tick
    if (!allEmpty()) loop.exec();
    // After a deadline some orders may still be queued; clearing them keeps them out of the next
    // run.
    for (TDevice* dev : ADevs)
        dev->Queue().Clear();
}

// Reads the device's order list rather than its queue, so it still finds the orders after
// RunQueues has emptied the queue. An order that ended in another status than success, osFailure
// or osERR2 is returned with both value and error empty.
QList<TCliOrderResult> OrderResults(TDevice* ADev, TOrderClass AClass) {
    QList<TCliOrderResult> out;
    for (int i = 0; i < ADev->Orders().Count(); ++i) {
        TOrder* order = ADev->Orders().Items(i);
        if (order->OrderClass() != AClass) continue;
        TCliOrderResult r{order->sCmdWord(), order->OrderStatus(), QString(), QString()};
        if (AClass == TOrderClass::ocQuery && order->OrderStatus() == TOrderStatus::osSuccess)
            r.sValue = order->Params()->sParamsQueried;
        // Only the parser sets these two, from the module's answer.
        if (order->OrderStatus() == TOrderStatus::osFailure || order->OrderStatus() == TOrderStatus::osERR2)
            r.sError = order->sNewRcv;
        out.append(r);
    }
    return out;
}

QList<TCliOrderResult> TCliSession::ReadAll(int AiModel) {
    TDevice* dev = FTrx->GetCurrentDev();
    // The previous queries go first, so that neither the queue nor the results hold a parameter
    // twice after a second call.
    dev->Orders().DeleteClass(TOrderClass::ocQuery);
    RegisterModelQueries(dev, AiModel);
    QueueAllQueries(dev);
    RunQueues(FTrx, {dev});
    return OrderResults(dev, TOrderClass::ocQuery);
}

QList<TCliOrderResult> TCliSession::WriteAll(const TSetList& ASets) {
    TDevice* dev = FTrx->GetCurrentDev();
    dev->Orders().DeleteClass(TOrderClass::ocManager);
    QueueSetOrdersAndRestart(dev, ASets);
    RunQueues(FTrx, {dev});
    // Save orders come first in the result, followed by the set orders, whatever order they were
    // sent in.
    QList<TCliOrderResult> out = OrderResults(dev, TOrderClass::ocSave);
    out += OrderResults(dev, TOrderClass::ocManager);
    return out;
}

// The callback gathers the answer piece by piece and recounts the finished commands over the whole
// text, so a final line split between two pieces is still recognised. When the wait runs out,
// whatever has arrived is returned. A text without command lines ends at the first piece received,
// since 0 answers are enough.
QString TCliSession::SendText(const QString& AsText, int AiWaitMs) {
    const QStringList sent = AsText.split(LineEnds(), Qt::SkipEmptyParts);
    QString received;
    bool finished = false;
    QEventLoop loop;
    FTrx->RegisterOnRcvStr([&](TDevice*, const QString& AsStr) {
        received += AsStr;
        finished = FinishedAnswers(received, sent) >= sent.size();
        if (finished) loop.quit();
    });
    QTimer::singleShot(AiWaitMs, &loop, &QEventLoop::quit);
    FTrx->SendStrToDevs(ConsoleSendText(AsText)); // the answer may already arrive during the send's pause
    if (!finished) loop.exec();
    // The callback refers to local variables of this call, so it must be removed before they go
    // out of scope.
    FTrx->RegisterOnRcvStr(nullptr);
    return received;
}

int FinishedAnswers(const QString& AsAnswer, const QStringList& ASentLines) {
    int finished = 0;
    // A module may echo what it was sent. For the sent line "AT+VER" and the answer "AT+VER",
    // "OK", the echo is skipped and the count is 1.
    for (const QString& line : AsAnswer.split(LineEnds(), Qt::SkipEmptyParts))
        if (!ASentLines.contains(line) && TMultiOrderParse::IsFinalReplyLine(line)) ++finished;
    return finished;
}

// Lets Qt do the quoting and escaping by wrapping the text in a one-element array and cutting off
// the brackets: a"b becomes ["a\"b"] and then "a\"b".
QByteArray JsonString(const QString& AsText) {
    const QByteArray array = QJsonDocument(QJsonArray{AsText}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Written by hand so that the parameters keep their query order (a JSON object type would sort them).
QByteArray ParamsToJsonText(const QList<TCliOrderResult>& AResults) {
    QByteArray out = "{";
    for (int i = 0; i < AResults.size(); ++i) {
        const TCliOrderResult& r = AResults[i];
        out += (i ? ", " : "") + JsonString(r.sCmdWord) +
               ": {\"status\": " + JsonString(OrderStatusName(r.Status)) +
               ", \"value\": " + JsonString(r.sValue) +
               (r.sError.isEmpty() ? QByteArray() : ", \"error\": " + JsonString(r.sError)) + "}";
    }
    return out + "}";
}

QByteArray ResultsToJsonText(const QString& AsPort, int AiModel, const QList<TCliOrderResult>& AResults) {
    return "{\"port\": " + JsonString(AsPort) + ", \"model\": " + QByteArray::number(AiModel) +
           ", \"params\": " + ParamsToJsonText(AResults) + "}";
}

// An empty list counts as failure, so a run that produced no orders is not reported as a success.
bool AllSucceeded(const QList<TCliOrderResult>& AResults) {
    for (const TCliOrderResult& r : AResults)
        if (r.Status != TOrderStatus::osSuccess) return false;
    return !AResults.isEmpty();
}

TCliLogSink::TCliLogSink(std::FILE* AOut, bool AbTraffic)
    : FTerminal(AOut, isatty(fileno(AOut)) != 0), FbTraffic(AbTraffic) {}

// Dropped entries do not reach the terminal sink, so LineCount leaves them out too.
void TCliLogSink::AppendEntry(const TLogEntry& AEntry) {
    if (FbTraffic || AEntry.LineType == TeLineType::ltWarn) FTerminal.AppendEntry(AEntry);
}

QString ErrorLineOf(const QString& AsAnswer) {
    for (const QString& line : AsAnswer.split(LineEnds(), Qt::SkipEmptyParts))
        if (line.trimmed().startsWith(QLatin1String("ERR"))) return line.trimmed();
    return {};
}
