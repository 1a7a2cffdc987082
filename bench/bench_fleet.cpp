// Read-all over the network, one module and then a whole fleet at once, against simulated modules in a
// private test network, beside the serial read-all of one module over a pseudo-terminal. Every query must
// reach every module exactly once (the simulator's --stats file says what each module received).
//
//   scripts/testnet --modules 200 -- build/dev/bench/bench_fleet [--write] [modules] [latency-ms] [rounds]
//
// Defaults: 200 modules, no answer latency, 3 rounds. A module on a real network takes some milliseconds
// to answer; --latency in the simulator stands for that. With --write every round saves all the modules
// at once instead, as the window's save-all does (the set orders, then the restart), with one word among
// them that the modules answer "ERR-2", and says how many modules' outcomes are not what they answered.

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

struct TWriteRound {
    double dMs = 0;
    int iFailedModules = 0; // modules with an order that did not succeed
    int iTimedOut = 0;      // orders
    int iOther = 0;         // orders that failed or erred
};

// A word the modules do not have: they answer it "ERR-2" where every other order gets "OK", so an answer
// taken for another order's shows in the outcomes.
const QString UnknownWord = QStringLiteral("NOPE");

TWriteRound Write(TCliUdpSession& ASession, const QList<TDevice*>& ADevs, const TSetList& ASets) {
    QElapsedTimer clock;
    clock.start();
    ASession.WriteAll(ADevs, ASets);
    TWriteRound r;
    r.dMs = clock.nsecsElapsed() / 1e6;
    for (TDevice* dev : ADevs) {
        bool ok = true;
        for (TOrderClass c : {TOrderClass::ocSave, TOrderClass::ocManager})
            for (const TCliOrderResult& o : OrderResults(dev, c)) {
                const TOrderStatus expected =
                    o.sCmdWord == UnknownWord ? TOrderStatus::osERR2 : TOrderStatus::osSuccess;
                ok = ok && o.Status == expected;
                if (o.Status == TOrderStatus::osRequestTimedOut)
                    ++r.iTimedOut;
                else if (o.Status != expected)
                    ++r.iOther;
            }
        r.iFailedModules += ok ? 0 : 1;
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

// Saves all the found modules at once, round after round, and counts the modules where an order's outcome
// is not the module's answer to it; every set order and the restart should reach every module once per
// round.
int WriteRounds(TCliUdpSession& ASession, const QList<TDevice*>& AFound, int AiModules, int AiLatencyMs,
                int AiRounds, QProcess& ASim, const QString& AsStats) {
    TSaveAllAState state;
    state.Values = {{"WMODE", "TRANS"}, {"PMODE", "RUN"}, {"WTM", "2000"}, {"UART", "115200,8,1,NONE,NFC"},
                    {"SPD", "8"},       {"CH", "33"},     {"FEC", "OFF"},  {"PWR", "14"},
                    {"ADDR", "7"}};
    TSetList sets = BuildSaveAllA(1, state);
    sets.insert(sets.size() / 2, qMakePair(UnknownWord, QStringLiteral("1")));
    std::printf(
        "network save-all, model 1 (%d set orders, one of them unknown to the modules, and the restart), "
        "answer latency %d ms, %d rounds\n",
        int(sets.size()), AiLatencyMs, AiRounds);
    std::printf("search:             %d of %d modules answered\n", int(AFound.size()), AiModules);
    if (AFound.isEmpty()) return 1;
    int failed = 0;
    for (int r = 0; r < AiRounds; ++r) {
        const TWriteRound w = Write(ASession, AFound, sets);
        failed += w.iFailedModules;
        std::printf(
            "round %d:            %.1f ms, %d of %d modules not saved as they answered (%d orders timed out, "
            "%d with another outcome)\n",
            r + 1, w.dMs, w.iFailedModules, int(AFound.size()), w.iTimedOut, w.iOther);
    }
    ASim.terminate();
    ASim.waitForFinished(5000);
    QFile file(AsStats);
    file.open(QIODevice::ReadOnly);
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object()["modules"].toArray();
    int exact = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject commands = list[i].toObject()["commands"].toObject();
        bool ok = true;
        for (const auto& set : sets)
            ok = ok && commands[set.first + "="].toInt() == AiRounds;
        exact += ok && commands["Z"].toInt() == AiRounds ? 1 : 0;
    }
    std::printf("each order sent once to each module: %d of %d modules\n", exact, int(list.size()));
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool write = args.removeAll(QStringLiteral("--write")) > 0;
    const int modules = args.size() > 0 ? std::max(1, args[0].toInt()) : 200;
    const int latencyMs = args.size() > 1 ? std::max(0, args[1].toInt()) : 0;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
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
    if (!session.Search(500 + latencyMs, error)) { // the search answers come after the latency too
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(error));
        return 1;
    }
    const QList<TDevice*> found = session.Found();
    if (write) return WriteRounds(session, found, modules, latencyMs, rounds, sim, stats);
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
