// A module streaming into the variant A tool's window over a pseudo-terminal: the window's memory growth per
// megabyte received, how long the window takes to answer while the data floods in, and whether every line
// reached the log.
//
//   QT_QPA_PLATFORM=offscreen ./bench_logstream [--rate BYTES_PER_S] [--seconds N]
//
// Defaults: 1,000,000 bytes/s for 60 s, in 60-byte lines ("+DATA:<sequence>,…\r\n"). The real main window
// (variant A, model 1) is built in this process, its serial port is opened on the pseudo-terminal's slave,
// and a writer thread plays the module on the master side. Every 50 ms another thread posts an event to the
// window's thread; the time until it runs is the window's answer time (a click waits the same).

#include "infra/uProcessSettings.h"
#include "tests/unit/platform/uPtyPair.h"
#include "workbench/uLogView.h"
#include "workbench/uMain.h"
#include "workbench/uModuleActions.h"
#include "workbench/variant_a/uVariantA.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

long RssKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

QByteArray Line(qint64 AiSequence) {
    return "+DATA:" + QByteArray::number(AiSequence).rightJustified(10, '0') +
           ",RSSI:-87,SNR:9,PAYLOAD:0123456789ABCDEFGH\r\n";
}

// Writes everything, waiting while the line is full.
bool WriteAll(int AiFd, const char* AData, qsizetype AiLength) {
    while (AiLength > 0) {
        const ssize_t n = ::write(AiFd, AData, static_cast<size_t>(AiLength));
        if (n > 0) {
            AData += n;
            AiLength -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{AiFd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return false;
        }
    }
    return true;
}

// The lines the log holds in its received-text entries, checked against the sequence sent.
struct TCheck {
    qint64 iLines = 0;
    qint64 iFirstWrong = -1;
};

TCheck CheckLog(const TLogStore& AStore) {
    TCheck check;
    QByteArray partial;
    for (qint64 e = 0; e < AStore.Count(); ++e) {
        if (!AStore.PartBytes(e, TLogPart::lpHead).startsWith(">[Rx <-]")) continue;
        partial += AStore.PartBytes(e, TLogPart::lpMsg);
        qsizetype from = 0;
        for (qsizetype end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n', from)) {
            const QByteArray expected = Line(check.iLines).chopped(2);
            if (partial.mid(from, end - from) != expected && check.iFirstWrong < 0)
                check.iFirstWrong = check.iLines;
            ++check.iLines;
            from = end + 1;
        }
        partial.remove(0, from);
    }
    return check;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qint64 rate = 1000000;
    int seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    }
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    CreateProcessSettings(folder.filePath("Cfg.ini"));
    TPtyPair pty;
    if (!pty.IsValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    iSelect = 1;
    TfrmMain::THooks hooks;
    hooks.Message = [](const QString&) {};
    auto window = std::make_unique<TfrmMain>(VariantA(), hooks);
    window->resize(1200, 780);
    window->show();
    window->findChild<QComboBox*>("dxBarComboCommName")->setEditText(pty.SlavePath());
    window->findChild<QAction*>("ActionUartOpen")->trigger();
    if (!window->Actions()->IsActive()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    auto* view = window->findChild<TLogView*>("cxRichEditLog");
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const long rssBefore = RssKiB();

    const qint64 lines = rate * seconds / 60;
    std::atomic<bool> writing{true};
    std::mutex latencyLock;
    std::vector<double> latencies; // ms
    std::thread writer([&] {
        const TClock::time_point start = TClock::now();
        qint64 sent = 0;
        QByteArray burst;
        while (sent < lines) {
            const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
            const qint64 due = std::min(lines, static_cast<qint64>(elapsed * rate / 60) + 1);
            burst.clear();
            for (; sent < due; ++sent)
                burst += Line(sent);
            if (!WriteAll(pty.Master(), burst.constData(), burst.size())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writing = false;
    });
    std::thread prober([&] {
        while (writing) {
            const TClock::time_point posted = TClock::now();
            QMetaObject::invokeMethod(
                &app,
                [posted, &latencyLock, &latencies] {
                    const double ms =
                        std::chrono::duration<double, std::milli>(TClock::now() - posted).count();
                    const std::lock_guard<std::mutex> guard(latencyLock);
                    latencies.push_back(ms);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // Until the writer is done and the log has taken in the last line (or 30 s more have passed).
    const QByteArray lastLine = Line(lines - 1).chopped(2);
    QElapsedTimer clock;
    clock.start();
    qint64 doneAt = -1;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (writing) return;
        if (doneAt < 0) doneAt = clock.elapsed();
        const TLogStore& store = view->Store();
        const bool arrived =
            store.Count() > 0 && store.PartBytes(store.Count() - 1, TLogPart::lpMsg).contains(lastLine);
        if (arrived || clock.elapsed() - doneAt > 30000) app.quit();
    });
    poll.start();
    app.exec();
    writer.join();
    prober.join();
    const double took = clock.elapsed() / 1000.0;
    const long rssAfter = RssKiB();

    const TCheck check = CheckLog(view->Store());
    const double mb = lines * 60 / 1e6;
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(p * (latencies.size() - 1))];
    };
    std::printf("received:            %.1f MB in %.1f s (%lld lines of 60 bytes)\n", mb, took,
                static_cast<long long>(lines));
    std::printf("lines in the log:    %lld%s\n", static_cast<long long>(check.iLines),
                check.iFirstWrong < 0
                    ? ", all in order"
                    : qPrintable(QStringLiteral(", first wrong: %1").arg(check.iFirstWrong)));
    std::printf("memory growth:       %.1f MB (%.2f MB per MB received)\n",
                (rssAfter - rssBefore) * 1024 / 1e6, (rssAfter - rssBefore) * 1024 / 1e6 / mb);
    std::printf("window answer time:  median %.1f ms, 99%% %.1f ms, max %.1f ms (%zu probes)\n",
                percentile(0.5), percentile(0.99), latencies.empty() ? 0.0 : latencies.back(),
                latencies.size());
    window.reset();
    SaveAndFreeProcessSettings(folder.filePath("Cfg.ini"));
    return check.iLines == lines && check.iFirstWrong < 0 ? 0 : 2;
}
