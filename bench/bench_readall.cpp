// Read-all of model 1 against the simulated module over a pseudo-terminal, as the window's
// "Query Params" does it. Run: ./bench_readall [rounds]

#include "tools/cli/uCliSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QProcess sim;
    sim.start(QStringLiteral(ORVEX_MODSIM_PATH), {"--model", "1"});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_readall: orvex-modsim did not start\n");
        return 1;
    }
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();

    TrOpenCom line;
    line.sComName = port.toLocal8Bit();
    TCliSession session(line, nullptr);
    QString error;
    if (!session.Open(error) || !session.EnterConfigMode()) {
        std::fprintf(stderr, "bench_readall: %s: %s\n", qPrintable(port), qPrintable(error));
        return 1;
    }
    const int queries = static_cast<int>(ModelQueryWords(1).size());
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        const QList<TCliOrderResult> results = session.ReadAll(1);
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (!AllSucceeded(results)) {
            std::fprintf(stderr, "bench_readall: round %d did not read every parameter\n", r + 1);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("read-all, model 1 (%d queries), %d rounds\n", queries, rounds);
    std::printf("median:       %.0f ms\n", times[times.size() / 2]);
    std::printf("best / worst: %.0f / %.0f ms\n", times.front(), times.back());
    // Measured the same way before answers were handed over at their final line, when each one waited
    // for the line to fall quiet (100 ms at 115200 baud).
    std::printf("earlier:      2140 ms median, each answer waiting out the quiet time\n");
    sim.terminate();
    sim.waitForFinished(2000);
    return 0;
}
