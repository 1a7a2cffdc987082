// orvex-cli apply's engine over the network: a plan that changes one module, then a plan for the whole
// fleet that changes half of it, against simulated modules in a private test network. The fleet should take
// little longer than the one module: every module is worked at once, each one's steps back to back. The
// simulator's --stats file says what reached each module: one read per run it was planned in, and a changed
// module exactly its set, one restart and one read-back.
//
//   scripts/testnet --modules 1000 -- build/rel/bench/bench_apply [modules] [latency-ms] [rounds]
//
// Defaults: 1000 modules of model 1, 20 ms answer latency (a real module's answer time), 3 rounds. Each
// round runs a simulator of its own, so its counts are that round's.

#include "tools/cli/uCliSession.h"
#include "tools/cli/uCliUdpSession.h"

#include "infra/uGlobals.h"
#include "link/uPlan.h"
#include "link/uPlanRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace {

const QString Word = QStringLiteral("CH");
const QString Factory = QStringLiteral("65"); // the simulator's CH at its start

// CPU time (user and system) of this process, and of another one from /proc, in milliseconds: a fleet run
// whose time is mostly CPU is bound by the work per answer, not by the modules' latency.
double OwnCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double CpuMsOf(qint64 AiPid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(AiPid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = file.readAll();
    // The fields after the program's name (in parentheses, which may hold blanks): utime and stime are the
    // 12th and 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

struct TRun {
    double dMs = 0;
    double dCpuMs = 0; // this process's
    QString sSummary;
    bool bAsPlanned = false;
    int iChanged = 0;
    int iUnchanged = 0;
};

// From Start to the runner's finished event, as orvex-cli apply runs it.
TRun Apply(TTrx* ATrx, const TPlan& APlan, const QList<TPlanRunner::TTarget>& ATargets) {
    TPlanRunner runner(ATrx, APlan, 0, false);
    QEventLoop loop;
    QElapsedTimer clock;
    TRun r;
    const double cpu = OwnCpuMs();
    runner.RegisterOnFinished([&] {
        r.dMs = clock.nsecsElapsed() / 1e6;
        r.dCpuMs = OwnCpuMs() - cpu;
        loop.quit();
    });
    clock.start();
    runner.Start(ATargets);
    if (runner.IsRunning()) loop.exec();
    r.sSummary = runner.Engine().SummaryText();
    r.bAsPlanned = runner.Engine().AllAsPlanned();
    r.iChanged = runner.Engine().Count(TPlanOutcome::poChanged);
    r.iUnchanged = runner.Engine().Count(TPlanOutcome::poUnchanged);
    return r;
}

TPlanModule Entry(const QString& AsMac, const QString& AsValue) {
    return {PlanModuleKey(AsMac), 1, {qMakePair(Word, AsValue)}};
}

struct TRound {
    double dOneMs = 0;
    double dAllMs = 0;
    double dToolCpuMs = 0; // in the fleet run
    double dSimCpuMs = 0;
    int iFound = 0;
    bool bOutcomes = false;
    bool bCounts = false;
    int iWrong = 0; // modules whose counts are not the expected ones
    QString sOneSummary;
    QString sAllSummary;
};

// Module 0 is changed alone to AsValue; then the fleet plan keeps it there, changes the odd-numbered modules
// to AsValue and plans the even-numbered ones at what they hold.
TRound Round(int AiModules, int AiLatencyMs, const QString& AsValue, const QString& AsPid, const QDir& ADir,
             int AiRound) {
    TRound round;
    const QString stats = ADir.filePath(QStringLiteral("stats%1.json").arg(AiRound));
    QProcess sim;
    sim.start("nsenter",
              {"-t", AsPid, "-n", ORVEX_MODSIM_PATH, "--model", "1", "--udp", "--fleet",
               QString::number(AiModules), "--addr", qEnvironmentVariable("ORVEX_TESTNET_FIRST_IP"),
               "--latency", QString::number(AiLatencyMs), "--stats", stats});
    QStringList macs; // in address order, from the simulator's "IP:PORT MAC" lines
    while (macs.size() < AiModules && sim.waitForReadyRead(10000))
        while (sim.canReadLine())
            macs.append(QString::fromLatin1(sim.readLine()).trimmed().section(' ', 1));
    if (macs.size() < AiModules) {
        std::fprintf(stderr, "bench_apply: the simulator did not start: %s\n",
                     sim.readAllStandardError().constData());
        return round;
    }

    {
        TCliUdpSession session(DefaultSearchWord, DefaultSearchPort, 0,
                               std::make_shared<TCliLogSink>(stderr, false));
        QString error;
        // The search answers come after the latency too; a second search catches answers the first lost.
        for (int attempt = 0; attempt < 3 && session.Found().size() < AiModules; ++attempt)
            if (!session.Search(500 + AiLatencyMs, error)) {
                std::fprintf(stderr, "bench_apply: %s\n", qPrintable(error));
                return round;
            }
        QList<TPlanRunner::TTarget> targets;
        for (TDevice* dev : session.Found())
            targets.append({{dev->DsMac, dev->DsIp, ModelOfName(dev->DsName)}, dev});
        round.iFound = static_cast<int>(targets.size());

        TPlan one;
        one.PutModule(Entry(macs[0], AsValue));
        TPlan all;
        for (int i = 0; i < AiModules; ++i)
            all.PutModule(Entry(macs[i], i == 0 || i % 2 == 1 ? AsValue : Factory));
        if (!CheckPlan(one).isEmpty() || !CheckPlan(all).isEmpty()) return round;

        const TRun r1 = Apply(session.Trx(), one, targets);
        const double simCpu = CpuMsOf(sim.processId()); // nsenter without --fork runs it in its place
        const TRun rN = Apply(session.Trx(), all, targets);
        round.dSimCpuMs = CpuMsOf(sim.processId()) - simCpu;
        round.dToolCpuMs = rN.dCpuMs;
        round.dOneMs = r1.dMs;
        round.dAllMs = rN.dMs;
        round.sOneSummary = r1.sSummary;
        round.sAllSummary = rN.sSummary;
        round.bOutcomes = r1.bAsPlanned && r1.iChanged == 1 && rN.bAsPlanned &&
                          rN.iChanged == AiModules / 2 && rN.iUnchanged == AiModules - AiModules / 2;
    }

    sim.terminate();
    sim.waitForFinished(10000);
    QFile file(stats);
    file.open(QIODevice::ReadOnly);
    QHash<QString, QJsonObject> commands;
    for (const QJsonValue& m : QJsonDocument::fromJson(file.readAll()).object()["modules"].toArray())
        commands.insert(m.toObject()["mac"].toString(), m.toObject()["commands"].toObject());
    const QStringList queries = ModelQueryWords(1);
    for (int i = 0; i < AiModules; ++i) {
        const QJsonObject c = commands.value(macs[i]);
        const bool changed = i == 0 || i % 2 == 1;
        const int reads = i == 0 ? 2 : 1; // module 0 is planned in both runs
        bool ok = !c.isEmpty();
        for (const QString& word : queries)
            ok = ok && c[word].toInt() == reads + (word == Word && changed ? 1 : 0);
        for (const QString& key : c.keys())
            if (key.endsWith('=')) ok = ok && key == Word + "=" && changed && c[key].toInt() == 1;
        ok = ok && c["Z"].toInt() == (changed ? 1 : 0);
        round.iWrong += ok ? 0 : 1;
    }
    round.bCounts = commands.size() == AiModules && round.iWrong == 0;
    return round;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int modules = args.size() > 0 ? std::max(2, args[0].toInt()) : 1000;
    const int latencyMs = args.size() > 1 ? std::max(0, args[1].toInt()) : 20;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const QString pid = qEnvironmentVariable("ORVEX_TESTNET_MODULES_PID");
    if (pid.isEmpty() || qEnvironmentVariableIntValue("ORVEX_TESTNET_MODULES") < modules) {
        std::fprintf(stderr,
                     "bench_apply: run it in a test network with enough module addresses:\n"
                     "  scripts/testnet --modules %d -- %s\n",
                     modules, argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    std::printf(
        "plan apply over the network, model 1: %d queries per module, a change adds the set of %s, the "
        "restart and one read-back\n",
        int(ModelQueryWords(1).size()), qPrintable(Word));
    std::printf("%d modules, answer latency %d ms, %d rounds, all modules at once\n\n", modules, latencyMs,
                rounds);
    std::printf("tN: the whole fleet, %d of them changed; CPU: of the tool and of the simulator in the fleet "
                "run\n\n",
                modules / 2);
    std::printf(
        "round  modules  latency        t1        tN  tN/t1  found  outcomes    counts    CPU tool / sim\n");
    std::vector<double> one, all;
    bool held = true;
    QString summary;
    for (int r = 0; r < rounds; ++r) {
        // Each round's simulator starts at the factory value; the rounds alternate the planned one all the
        // same, so that no round could pass by finding the modules as the last one left them.
        const QString value = r % 2 == 0 ? QStringLiteral("21") : QStringLiteral("22");
        const TRound t = Round(modules, latencyMs, value, pid, QDir(dir.path()), r);
        const bool ok = t.iFound == modules && t.bOutcomes && t.bCounts;
        held = held && ok;
        one.push_back(t.dOneMs);
        all.push_back(t.dAllMs);
        summary = t.sAllSummary;
        std::printf("%5d  %7d  %4d ms  %6.0f ms  %6.0f ms  %5.2f  %5d  %-10s  %-8s  %5.0f / %3.0f ms\n",
                    r + 1, modules, latencyMs, t.dOneMs, t.dAllMs, t.dOneMs > 0 ? t.dAllMs / t.dOneMs : 0.0,
                    t.iFound, t.bOutcomes ? "as planned" : "NOT", t.bCounts ? "held" : "NOT held",
                    t.dToolCpuMs, t.dSimCpuMs);
        if (!t.bCounts) std::printf("       %d modules got other commands than planned\n", t.iWrong);
        if (r == 0) std::printf("       one module: %s\n", qPrintable(t.sOneSummary));
    }
    const double oneMs = Median(one), allMs = Median(all);
    std::printf("median %7d  %4d ms  %6.0f ms  %6.0f ms  %5.2f\n", modules, latencyMs, oneMs, allMs,
                oneMs > 0 ? allMs / oneMs : 0.0);
    std::printf("\nfleet: %s\n", qPrintable(summary));
    std::printf("goal tN <= 3 x t1: %s; counts: %s\n", allMs <= 3 * oneMs ? "met" : "NOT met",
                held ? "held in every round" : "NOT held");
    return held ? 0 : 1;
}
