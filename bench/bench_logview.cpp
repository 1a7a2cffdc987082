// The window's log box under volume.
//
//   QT_QPA_PLATFORM=offscreen ./bench_logview [entries]
//       sustained append rate of received-text entries with the main log's preset, and the memory each
//       100,000 entries take (default 200,000 entries)
//   QT_QPA_PLATFORM=offscreen ./bench_logview --limit
//       fills the log to its line limit (16,777,215 lines of 60 characters) and reports the process's memory

#include "infra/uGlobals.h"
#include "workbench/uLogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

long StatusKiB(const char* AsField) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(AsField))
            return line.mid(std::strlen(AsField)).trimmed().split(' ').front().toLong();
    return 0;
}

// Appends AiEntries entries of AsMsg as the window would: through a log controller, with the event loop
// turning between bursts. Returns the seconds taken.
double Fill(TRichEditCtrl& ALog, const QString& AsMsg, qint64 AiEntries) {
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < AiEntries; ++i) {
        ALog.AddRxOk(AsMsg, THexAscType::haAsc);
        if (i % 1000 == 999) QApplication::processEvents();
    }
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool limit = argc > 1 && std::strcmp(argv[1], "--limit") == 0;
    TLogView view;
    view.resize(800, 600);
    view.show();
    auto sink = std::make_shared<TLogViewSink>(&view);
    TRichEditCtrl log(sink, "");
    log.SetHeadFilter(MainLogHeadFilter);
    log.SetMsgFontSize(12);
    QApplication::processEvents();
    const long rssBefore = StatusKiB("VmRSS:");

    if (limit) {
        // One line of 60 characters per entry, no head: the most entries the limit lets in. The byte limit
        // (256 MiB by default) would take the oldest first, so it is set above the 1 GB this takes.
        log.SetHeadFilter(TsetHeadType());
        view.SetByteLimit(qint64(2) << 30);
        const QString line =
            QStringLiteral("+RSSI:-87,SNR:9,DATA:0123456789ABCDEF").leftJustified(60, QLatin1Char('0'), true);
        const double seconds = Fill(log, line, TRichEditCtrl::MaxLines);
        std::printf("lines held:         %lld of 60 characters\n", view.Store().LineCount());
        std::printf("fill time:          %.1f s\n", seconds);
        std::printf("process memory:     %.0f MiB (peak %.0f MiB)\n", StatusKiB("VmRSS:") / 1024.0,
                    StatusKiB("VmHWM:") / 1024.0);
        log.AddRxOk(line, THexAscType::haAsc); // at the limit: kept
        log.AddRxOk(line, THexAscType::haAsc); // over it: cleared first
        std::printf("after the clear:    %lld lines, %.0f MiB\n", view.Store().LineCount(),
                    StatusKiB("VmRSS:") / 1024.0);
        return 0;
    }

    const int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
    const QString reply = QStringLiteral("\r\n+UART:115200,8,1,NONE,NFC\r\n\r\nOK\r\n");
    const double seconds = Fill(log, reply, entries);
    const long rssAfter = StatusKiB("VmRSS:");
    std::printf("entries:            %d\n", entries);
    std::printf("append rate:        %.0f entries/s\n", entries / seconds);
    std::printf("memory per 100,000: %.1f MiB\n", (rssAfter - rssBefore) / 1024.0 * 100000.0 / entries);
    return 0;
}
