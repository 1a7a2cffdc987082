// Read-all of model 1 against the simulated module over a pseudo-terminal, as the window's
// "Query Params" does it. Run: ./bench_readall [rounds] [latency-ms]
// With a latency the module answers that much after each command; above the send interval (1000 ms) it
// stands for a slow module, and the figures say how many parameters each round read and how many commands
// went out.

#include "tools/cli/uCliSession.h"

#include "infra/uGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// Counts what went out to the module.
class TSendCounter : public ILogSink {
public:
    int iSends = 0;
    void AppendEntry(const TLogEntry& AEntry) override { iSends += AEntry.LineType == TeLineType::ltTx; }
    qint64 LineCount() const override { return 0; }
    void Clear() override {}
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int latencyMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    QProcess sim;
    sim.start(QStringLiteral(ORVEX_MODSIM_PATH), {"--model", "1", "--latency", QString::number(latencyMs)});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_readall: orvex-modsim did not start\n");
        return 1;
    }
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();

    TrOpenCom line;
    line.sComName = port.toLocal8Bit();
    bShowStream = true; // the sends are counted from the traffic log
    auto counter = std::make_shared<TSendCounter>();
    int& sends = counter->iSends;
    TCliSession session(line, counter);
    QString error;
    if (!session.Open(error) || !session.EnterConfigMode()) {
        std::fprintf(stderr, "bench_readall: %s: %s\n", qPrintable(port), qPrintable(error));
        return 1;
    }
    const int queries = static_cast<int>(ModelQueryWords(1).size());
    std::vector<double> times;
    bool allRead = true;
    std::printf("read-all, model 1 (%d queries), answer latency %d ms, %d rounds\n", queries, latencyMs,
                rounds);
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        sends = 0;
        const QList<TCliOrderResult> results = session.ReadAll(1);
        times.push_back(clock.nsecsElapsed() / 1e6);
        int read = 0, timedOut = 0;
        for (const TCliOrderResult& o : results) {
            read += o.Status == TOrderStatus::osSuccess ? 1 : 0;
            timedOut += o.Status == TOrderStatus::osRequestTimedOut ? 1 : 0;
        }
        allRead = allRead && read == queries;
        std::printf("round %d:      %.0f ms, %d of %d read, %d timed out, %d commands sent\n", r + 1,
                    times.back(), read, queries, timedOut, sends);
    }
    std::sort(times.begin(), times.end());
    std::printf("median:       %.0f ms\n", times[times.size() / 2]);
    std::printf("best / worst: %.0f / %.0f ms\n", times.front(), times.back());
    // Measured the same way before answers were handed over at their final line, when each one waited
    // for the line to fall quiet (100 ms at 115200 baud).
    std::printf("earlier:      2140 ms median, each answer waiting out the quiet time\n");
    sim.terminate();
    sim.waitForFinished(2000);
    return allRead ? 0 : 1;
}
