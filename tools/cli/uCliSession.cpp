#include "tools/cli/uCliSession.h"

#include "link/uConsoleText.h"
#include "platform/uJobScheduler.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

namespace {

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
    AsError = FTrx->Comm()->LastError();
    return false;
}

bool TCliSession::EnterConfigMode(std::int64_t AiDeadlineUnits) {
    TCfgModeHandshake handshake;
    handshake.SetDeadlineUnits(AiDeadlineUnits);
    QEventLoop loop;
    bool succeeded = false;
    handshake.RegisterOnDone([&](bool AbOk) {
        succeeded = AbOk;
        loop.quit();
    });
    handshake.Start(FTrx, FTrx->Comm()->LogCtrl());
    if (handshake.IsRunning()) loop.exec();
    return succeeded;
}

void RunQueues(TTrx* ATrx, const QList<TDevice*>& ADevs) {
    const auto allEmpty = [&ADevs] {
        for (TDevice* dev : ADevs)
            if (!dev->Queue().IsEmpty()) return false;
        return true;
    };
    int orders = 0;
    for (TDevice* dev : ADevs)
        orders = std::max(orders, dev->Queue().Count());
    // Every order may be sent 1 + resends times, one send interval apart, and is reported an interval later.
    const int intervalMs = static_cast<int>(ATrx->SendIntervalMs());
    const int bound = (orders + 1) * (ATrx->ReSendNum() + 3) * intervalMs + 5000;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1); // the end of a read is seen within a millisecond (the benchmarks time it)
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (allEmpty()) loop.quit();
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    poll.start();
    ATrx->tmrSendTimer(); // the first orders go out now rather than at the next tick
    if (!allEmpty()) loop.exec();
    for (TDevice* dev : ADevs)
        dev->Queue().Clear();
}

QList<TCliOrderResult> OrderResults(TDevice* ADev, TOrderClass AClass) {
    QList<TCliOrderResult> out;
    for (int i = 0; i < ADev->Orders().Count(); ++i) {
        TOrder* order = ADev->Orders().Items(i);
        if (order->OrderClass() != AClass) continue;
        TCliOrderResult r{order->sCmdWord(), order->OrderStatus(), QString()};
        if (AClass == TOrderClass::ocQuery && order->OrderStatus() == TOrderStatus::osSuccess)
            r.sValue = order->Params()->sParamsQueried;
        out.append(r);
    }
    return out;
}

QList<TCliOrderResult> TCliSession::ReadAll(int AiModel) {
    TDevice* dev = FTrx->GetCurrentDev();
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
    QList<TCliOrderResult> out = OrderResults(dev, TOrderClass::ocSave);
    out += OrderResults(dev, TOrderClass::ocManager);
    return out;
}

QString TCliSession::SendText(const QString& AsText, int AiWaitMs) {
    QString received;
    FTrx->RegisterOnRcvStr([&](TDevice*, const QString& AsStr) { received += AsStr; });
    FTrx->SendStrToDevs(ConsoleSendText(AsText));
    QEventLoop loop;
    QTimer::singleShot(AiWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    FTrx->RegisterOnRcvStr(nullptr);
    return received;
}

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
               ", \"value\": " + JsonString(r.sValue) + "}";
    }
    return out + "}";
}

QByteArray ResultsToJsonText(const QString& AsPort, int AiModel, const QList<TCliOrderResult>& AResults) {
    return "{\"port\": " + JsonString(AsPort) + ", \"model\": " + QByteArray::number(AiModel) +
           ", \"params\": " + ParamsToJsonText(AResults) + "}";
}

bool AllSucceeded(const QList<TCliOrderResult>& AResults) {
    for (const TCliOrderResult& r : AResults)
        if (r.Status != TOrderStatus::osSuccess) return false;
    return !AResults.isEmpty();
}

TCliLogSink::TCliLogSink(std::FILE* AOut, bool AbTraffic)
    : FTerminal(AOut, isatty(fileno(AOut)) != 0), FbTraffic(AbTraffic) {}

void TCliLogSink::AppendEntry(const TLogEntry& AEntry) {
    if (FbTraffic || AEntry.LineType == TeLineType::ltWarn) FTerminal.AppendEntry(AEntry);
}

bool IsErrorAnswer(const QString& AsAnswer) {
    const QStringList lines =
        AsAnswer.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& ALine) { return ALine.trimmed().startsWith(QLatin1String("ERR")); });
}
