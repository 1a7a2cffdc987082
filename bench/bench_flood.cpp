// A stranger flooding the variant A tool's window in network operation, in a private test network: how long
// a click waits while the flood lasts, how much the window's memory grows, and how many datagrams the
// window could not take in time (the kernel dropped them from the full receive buffer).
//
//   scripts/testnet --modules 8 -- build/release/bench/bench_flood [--rate N] [--bytes N] [--seconds N]
//                                                                  [--log-mib N]
//
// Defaults: 10,000 datagrams/s of 1,400 bytes for 20 s, the log's byte limit as the settings give it
// (256 MiB). The real main window (model 1) is built in this process, finds one simulated module, and the
// stranger sends from another address of the modules' host to the search port. Every 10 ms another thread
// posts an event to the window's thread; the time until it runs is the time a click waits. On a busy machine
// that wait includes the time the system gave to other programs, so the most work the window did at a stretch
// (its thread's time in one event) is reported beside it.

#include "tests/common/uHeapInUse.h"
#include "tests/gui/flood/uFloodPeer.h"

#include "infra/uProcessSettings.h"
#include "workbench/uDeviceList.h"
#include "workbench/uLogView.h"
#include "workbench/uMain.h"
#include "workbench/uOperationMode.h"
#include "workbench/variant_a/uVariantA.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The application that times, in the thread's CPU time, how long each event it hands out keeps the window's
// thread busy: the longest is the most work done at a stretch, whatever else the machine runs meanwhile.
class TTimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* AReceiver, QEvent* AEvent) override {
        if (FiDepth++ > 0) {
            const bool done = QApplication::notify(AReceiver, AEvent);
            --FiDepth;
            return done;
        }
        const double from = ThreadCpuMs();
        const bool done = QApplication::notify(AReceiver, AEvent);
        FdLongestMs = std::max(FdLongestMs, ThreadCpuMs() - from);
        --FiDepth;
        return done;
    }
    double LongestMs() const { return FdLongestMs; }
    void Reset() { FdLongestMs = 0; }

private:
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    int FiDepth = 0;
    double FdLongestMs = 0;
};

long RssKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// Datagrams the kernel dropped on the sockets of local UDP port AiPort (the last column of /proc/net/udp).
long long KernelDrops(int AiPort) {
    QFile table("/proc/net/udp");
    if (!table.open(QIODevice::ReadOnly)) return -1;
    long long drops = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || !fields[1].contains(':')) continue;
        if (fields[1].split(':').last().toInt(nullptr, 16) == AiPort) drops += fields.last().toLongLong();
    }
    return drops;
}

QString ModuleIp(int AiIndex) {
    return QHostAddress(QHostAddress(qEnvironmentVariable("ORVEX_TESTNET_FIRST_IP")).toIPv4Address() +
                        static_cast<quint32>(AiIndex))
        .toString();
}

void Wait(int AiMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < AiMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv) {
    TTimedApp app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVEX_TESTNET_MODULES_PID")) {
        std::fprintf(stderr, "run it in a test network: scripts/testnet --modules 8 -- %s\n", argv[0]);
        return 1;
    }
    TFloodPeer::TPlan plan;
    plan.sFromIp = ModuleIp(7);
    plan.sToIp = qEnvironmentVariable("ORVEX_TESTNET_TOOL_IP");
    plan.Head = "X\r\n>[Warn] forged\x1b[2J";
    int logMiB = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rate") == 0) plan.iPerSecond = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--bytes") == 0) plan.iBytes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) plan.dSeconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--log-mib") == 0) logMiB = std::atoi(argv[i + 1]);
    }

    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    CreateProcessSettings(folder.filePath("Cfg.ini"));
    QProcess sim;
    sim.start("nsenter", {"-t", qEnvironmentVariable("ORVEX_TESTNET_MODULES_PID"), "-n", ORVEX_MODSIM_PATH,
                          "--udp", "--model", "1", "--addr", ModuleIp(0)});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the simulated module did not start\n");
        return 1;
    }

    iSelect = 1;
    TfrmMain::THooks hooks;
    hooks.Message = [](const QString&) {};
    auto window = std::make_unique<TfrmMain>(VariantA(), hooks);
    window->resize(1200, 780);
    window->show();
    auto* view = window->findChild<TLogView*>("cxRichEditLog");
    if (logMiB > 0) view->SetByteLimit(qint64(logMiB) << 20);
    window->DeviceList()->SetSearchWaitMs(50);
    window->findChild<QAction*>("ActionUseUdp")->trigger();
    window->findChild<QAction*>("ActionSearch")->trigger();
    Wait(1000);
    if (window->DeviceList()->RowCount() != 1) {
        std::fprintf(stderr, "the simulated module was not found\n");
        return 1;
    }
    const long rssBefore = RssKiB();
    const std::size_t heapBefore = HeapInUse();
    const long long dropsBefore = KernelDrops(48899);

    app.Reset();
    TFloodPeer flood;
    QString error;
    TAnswerProbe probe;
    if (!flood.Start(plan, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    long rssPeak = rssBefore;
    QTimer sample;
    sample.setInterval(200);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        rssPeak = std::max(rssPeak, RssKiB());
        if (!flood.Running()) app.quit();
    });
    sample.start();
    app.exec();
    flood.Wait();
    const double took = clock.elapsed() / 1000.0;
    Wait(500); // what is still waiting in the socket is taken
    probe.Stop();
    const std::vector<double> waits = probe.Waits();
    const long rssAfter = RssKiB();
    const std::size_t heapAfter = HeapInUse();
    const long long drops = KernelDrops(48899) - dropsBefore;
    const TLogStore& store = view->Store();

    const auto percentile = [&](double p) {
        return waits.empty() ? 0.0 : waits[static_cast<size_t>(p * (waits.size() - 1))];
    };
    std::printf("flood:               %lld datagrams of %d bytes in %.1f s (%.0f MB)\n", flood.Sent(),
                plan.iBytes, took, flood.Sent() * plan.iBytes / 1e6);
    std::printf("not taken in time:   %lld (dropped by the kernel, receive buffer full)\n", drops);
    std::printf("click wait:          median %.1f ms, 99%% %.1f ms, longest %.1f ms (%zu probes)\n",
                percentile(0.5), percentile(0.99), waits.empty() ? 0.0 : waits.back(), waits.size());
    std::printf("longest work:        %.1f ms of the window thread's time in one event\n", app.LongestMs());
    std::printf("log:                 %lld entries, %.1f MB of text (limit %.0f MiB), %lld gone\n",
                store.Count(), store.TextBytes() / 1e6, store.ByteLimit() / 1048576.0, store.Dropped());
    std::printf("memory growth:       resident %+.1f MB (peak %+.1f MB), heap in use %+.1f MB\n",
                (rssAfter - rssBefore) / 1024.0 * 1.048576, (rssPeak - rssBefore) / 1024.0 * 1.048576,
                (double(heapAfter) - double(heapBefore)) / 1e6);
    window.reset();
    sim.terminate();
    sim.waitForFinished(3000);
    SaveAndFreeProcessSettings(folder.filePath("Cfg.ini"));
    return 0;
}
