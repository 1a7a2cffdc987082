// Read-all over the network, one module and then a whole fleet at once, against simulated modules in a
// private test network, beside the serial read-all of one module over a pseudo-terminal. Every query must
// reach every module exactly once (the simulator's --stats file says what each module received).
//
//   scripts/testnet --modules 200 -- build/dev/bench/bench_fleet [modules] [latency-ms] [rounds]
//
// Defaults: 200 modules, no answer latency, 3 rounds. A module on a real network takes some milliseconds
// to answer; --latency in the simulator stands for that.

#include "tools/cli/uCliSession.h"
#include "tools/cli/uCliUdpSession.h"

#include "infra/uGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

struct TRound {
    double dMs = 0;
    int iSucceeded = 0;
    int iTimedOut = 0;
    int iOther = 0;
};

TRound Read(TCliUdpSession& ASession, const QList<TDevice*>& ADevs) {
    QElapsedTimer clock;
    clock.start();
    ASession.ReadAll(ADevs);
    TRound r;
    r.dMs = clock.nsecsElapsed() / 1e6;
    for (TDevice* dev : ADevs)
        for (const TCliOrderResult& o : OrderResults(dev, TOrderClass::ocQuery)) {
            if (o.Status == TOrderStatus::osSuccess)
                ++r.iSucceeded;
            else if (o.Status == TOrderStatus::osRequestTimedOut)
                ++r.iTimedOut;
            else
                ++r.iOther;
        }
    return r;
}

double SerialReadAll(int AiRounds) {
    QProcess sim;
    sim.start(QStringLiteral(ORVEX_MODSIM_PATH), {"--model", "1"});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) return -1;
    TrOpenCom line;
    line.sComName = sim.readLine().trimmed();
    TCliSession session(line, nullptr);
    QString error;
    if (!session.Open(error) || !session.EnterConfigMode()) return -1;
    std::vector<double> times;
    for (int r = 0; r < AiRounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        if (!AllSucceeded(session.ReadAll(1))) return -1;
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    sim.terminate();
    sim.waitForFinished(3000);
    return Median(times);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int modules = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int latencyMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const QString pid = qEnvironmentVariable("ORVEX_TESTNET_MODULES_PID");
    if (pid.isEmpty() || qEnvironmentVariableIntValue("ORVEX_TESTNET_MODULES") < modules) {
        std::fprintf(stderr,
                     "bench_fleet: run it in a test network with enough module addresses:\n"
                     "  scripts/testnet --modules %d -- %s\n",
                     modules, argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats.json");
    QProcess sim;
    sim.start("nsenter", {"-t", pid, "-n", ORVEX_MODSIM_PATH, "--model", "1", "--udp", "--fleet",
                          QString::number(modules), "--addr", qEnvironmentVariable("ORVEX_TESTNET_FIRST_IP"),
                          "--latency", QString::number(latencyMs), "--stats", stats});
    for (int lines = 0; lines < modules && sim.waitForReadyRead(10000);)
        while (sim.canReadLine() && sim.readLine().size() > 0)
            ++lines;

    TCliUdpSession session(DefaultSearchWord, DefaultSearchPort, 1,
                           std::make_shared<TCliLogSink>(stderr, false));
    QString error;
    QElapsedTimer searchClock;
    searchClock.start();
    if (!session.Search(500, error)) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(error));
        return 1;
    }
    const QList<TDevice*> found = session.Found();
    const int queries = static_cast<int>(ModelQueryWords(1).size());
    std::printf("network read-all, model 1 (%d queries), answer latency %d ms, %d rounds\n", queries,
                latencyMs, rounds);
    std::printf("search:             %d of %d modules answered\n", int(found.size()), modules);
    if (found.isEmpty()) return 1;

    std::vector<double> one, all;
    TRound last;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(Read(session, {found.front()}).dMs);
        last = Read(session, found);
        all.push_back(last.dMs);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    // Every query once per read: the first module was read 2 x rounds times, every other one rounds times.
    QFile file(stats);
    file.open(QIODevice::ReadOnly);
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object()["modules"].toArray();
    int exact = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject commands = list[i].toObject()["commands"].toObject();
        const int expected = i == 0 ? 2 * rounds : rounds;
        bool ok = commands.size() == queries;
        for (const QString& word : ModelQueryWords(1))
            ok = ok && commands[word].toInt() == expected;
        exact += ok ? 1 : 0;
    }
    const double oneMs = Median(one), allMs = Median(all);
    std::printf("one module:         %.1f ms (median)\n", oneMs);
    std::printf("%d modules at once: %.1f ms (median), %.2f x one module (goal <= 3)\n", int(found.size()),
                allMs, allMs / oneMs);
    std::printf("last fleet round:   %d succeeded, %d timed out, %d other (of %d)\n", last.iSucceeded,
                last.iTimedOut, last.iOther, int(found.size()) * queries);
    std::printf("each query sent once to each module: %d of %d modules\n", exact, int(list.size()));
    const double serial = SerialReadAll(rounds);
    if (serial > 0) std::printf("serial, one module: %.1f ms (median)\n", serial);
    return exact == list.size() && last.iSucceeded == int(found.size()) * queries ? 0 : 1;
}
