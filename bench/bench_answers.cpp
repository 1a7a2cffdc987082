// Search answers per second as the device registry grows: 1,000, 4,000 and 16,000 answers from distinct
// peers (one module address, as many source ports), the cap raised above the count so that every answer
// becomes a device. Three figures per count:
//   registry  the network transceiver routing the answers with no socket: what the registry costs
//   link      the network transceiver on its socket in the test network, as orvex-cli runs it (no log)
//   window    the tool's window in network operation: a row per device, every datagram in the log; with
//             the longest the window went without handling an event (a 5 ms timer's largest gap)
// The answers come over the test network's wire from a thread of their own, as fast as the receiving
// socket's queue allows (it is kept under 256 KiB, so none is lost). Each figure is the median of three
// rounds; the stall is the largest of them. Flat answers per second across the counts mean linear time.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
//   cmake --build build/release --target bench_answers
//   scripts/testnet -- build/release/bench/bench_answers [count...]

#include "tests/integration/common/uRawUdp.h"

#include "infra/uGlobals.h"
#include "infra/uProcessSettings.h"
#include "link/uUdpTrx.h"
#include "platform/uJobScheduler.h"
#include "workbench/uDeviceList.h"
#include "workbench/uMain.h"
#include "workbench/variant_a/uVariantA.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

const quint16 FirstPeerPort = 20000;

QByteArray Answer(const QString& AsModuleIp, int AiIndex) {
    return QStringLiteral("%1,%2,RN3X-A,V1.0.5")
        .arg(AsModuleIp)
        .arg(0x020000000000LL + AiIndex, 12, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

struct TRun {
    double dPerSecond = 0;
    qint64 iLongestGapMs = 0;
    bool bDone = false;
};

// Sends AiCount answers over the wire from a thread of its own, paced by the tool's receive queue and by what
// it has taken, while
// the event loop runs, until ATaken says all were taken (or a minute has passed).
TRun SendAnswers(TRawUdp& AModules, int AiCount, const std::function<int()>& ATaken) {
    const QString module = qEnvironmentVariable("ORVEX_TESTNET_FIRST_IP");
    const QString tool = qEnvironmentVariable("ORVEX_TESTNET_TOOL_IP");
    std::vector<QByteArray> answers;
    for (int i = 0; i < AiCount; ++i)
        answers.push_back(Answer(module, i));
    std::atomic<bool> stop = false;
    // What the tool has taken, as the event loop last saw it: answers from senders that are no device yet
    // wait in a bounded queue, which a sender far ahead would overflow.
    std::atomic<int> taken = 0;
    QElapsedTimer clock;
    clock.start();
    std::thread sender([&] {
        for (int sent = 0; sent < AiCount && !stop;) {
            if (TRawUdp::ReceiveQueueBytes(DefaultSearchPort) >= 256 * 1024 || sent - taken >= 512) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            for (int i = 0; i < 32 && sent < AiCount; ++i, ++sent)
                AModules.Send(module, quint16(FirstPeerPort + sent), tool, DefaultSearchPort,
                              answers[size_t(sent)]);
        }
    });
    qint64 last = 0;
    TRun run;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        run.iLongestGapMs = std::max(run.iLongestGapMs, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        taken = ATaken();
        if (taken >= AiCount || clock.elapsed() > 60000) loop.quit();
    });
    beat.start();
    check.start();
    loop.exec();
    const qint64 ns = clock.nsecsElapsed();
    stop = true;
    sender.join();
    run.bDone = ATaken() >= AiCount;
    run.dPerSecond = AiCount / (ns / 1e9);
    return run;
}

double Registry(int AiCount) {
    TUdpTrx trx;
    trx.SendTimer()->stop();
    trx.SetMaxDevices(AiCount);
    const QString module = QStringLiteral("10.9.0.10");
    std::vector<QByteArray> answers;
    for (int i = 0; i < AiCount; ++i)
        answers.push_back(Answer(module, i));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < AiCount; ++i)
        trx.UDPRead(answers[size_t(i)], TSocketBinding{QStringLiteral("10.9.0.1"), module, DefaultSearchPort,
                                                       quint16(FirstPeerPort + i), 0});
    const qint64 ns = clock.nsecsElapsed();
    return trx.Devices()->Count() == AiCount ? AiCount / (ns / 1e9) : -1;
}

TRun Link(TRawUdp& AModules, int AiCount) {
    TUdpTrx trx;
    trx.SetMaxDevices(AiCount);
    trx.SetiSearchPort(DefaultSearchPort);
    if (!trx.SetIsActive(true)) return {};
    return SendAnswers(AModules, AiCount, [&] { return trx.Devices()->Count(); });
}

TRun Window(TRawUdp& AModules, int AiCount) {
    QTemporaryDir dir;
    CreateProcessSettings(dir.filePath("Cfg.ini"));
    gIniSearch->SetMaxDevices(AiCount);
    iSelect = 1;
    TfrmMain::THooks hooks;
    hooks.Confirm = [](const QString&, const QString&) { return false; };
    hooks.Message = [](const QString&) {};
    hooks.OpenUrl = [](const QString&) { return true; };
    hooks.sPluginFolder = dir.path();
    TRun run;
    {
        TfrmMain window(VariantA(), hooks);
        window.resize(1600, 780);
        window.show();
        window.DeviceList()->SetSearchWaitMs(50);
        window.findChild<QAction*>(QStringLiteral("ActionUseUdp"))->trigger();
        window.findChild<QAction*>(QStringLiteral("ActionSearch"))->trigger(); // binds; nobody answers
        run = SendAnswers(AModules, AiCount, [&] { return window.DeviceList()->RowCount(); });
    }
    TJobScheduler::Default()->ClearAll();
    SaveAndFreeProcessSettings(dir.filePath("Cfg.ini"));
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work; // the window writes its settings files where it runs
    QDir::setCurrent(work.path());
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(std::max(1, std::atoi(argv[i])));
    if (counts.isEmpty()) counts = {1000, 4000, 16000};
    const QString pid = qEnvironmentVariable("ORVEX_TESTNET_MODULES_PID");
    if (pid.isEmpty()) {
        std::fprintf(stderr, "bench_answers: run it in a test network:\n  scripts/testnet -- %s\n", argv[0]);
        return 2;
    }
    TRawUdp modules(pid);
    if (!modules.Ok()) {
        std::fprintf(stderr, "bench_answers: %s\n", qPrintable(modules.Error()));
        return 1;
    }
    // Each figure is the median of three rounds, after a round of 1,000 that warms everything up.
    const int rounds = 3;
    Link(modules, 1000);
    Window(modules, 1000);
    std::printf(
        "search answers from distinct peers, taken per second (each becomes a device; median of %d)\n",
        rounds);
    std::printf("%8s %14s %14s %14s %16s\n", "answers", "registry", "link", "window", "window stall ms");
    std::vector<double> registry, link, window;
    bool ok = true;
    for (int n : counts) {
        std::vector<double> r, l, w;
        qint64 stall = 0;
        for (int round = 0; round < rounds; ++round) {
            r.push_back(Registry(n));
            const TRun lr = Link(modules, n);
            const TRun wr = Window(modules, n);
            ok = ok && r.back() > 0 && lr.bDone && wr.bDone;
            l.push_back(lr.bDone ? lr.dPerSecond : 0);
            w.push_back(wr.bDone ? wr.dPerSecond : 0);
            stall = std::max(stall, wr.iLongestGapMs);
        }
        registry.push_back(Median(r));
        link.push_back(Median(l));
        window.push_back(Median(w));
        std::printf("%8d %14.0f %14.0f %14.0f %16lld\n", n, registry.back(), link.back(), window.back(),
                    stall);
    }
    const auto spread = [](const std::vector<double>& AValues) {
        const auto [lo, hi] = std::minmax_element(AValues.begin(), AValues.end());
        return *lo > 0 ? *hi / *lo : 0.0;
    };
    std::printf("fastest / slowest: registry %.2f, link %.2f, window %.2f (goal: within 2)\n",
                spread(registry), spread(link), spread(window));
    return ok ? 0 : 1;
}
