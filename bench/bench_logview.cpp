// Sustained append rate of the window's log box for received-text entries with the main log's preset,
// and the memory each 100,000 entries take. Run: QT_QPA_PLATFORM=offscreen ./bench_logview [entries]

#include "infra/uGlobals.h"
#include "workbench/uLogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

long RssKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
    QPlainTextEdit edit;
    edit.resize(800, 600);
    edit.show();
    auto sink = std::make_shared<TLogViewSink>(&edit);
    TRichEditCtrl log(sink, "");
    log.SetHeadFilter(MainLogHeadFilter);
    log.SetMsgFontSize(12);
    QApplication::processEvents();

    const long rssBefore = RssKiB();
    QElapsedTimer clock;
    clock.start();
    const QString reply = QStringLiteral("\r\n+UART:115200,8,1,NONE,NFC\r\n\r\nOK\r\n");
    for (int i = 0; i < entries; ++i) {
        log.AddRxOk(reply, THexAscType::haAsc);
        if (i % 1000 == 999) QApplication::processEvents(); // as the window would between bursts
    }
    QApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long rssAfter = RssKiB();

    std::printf("entries:            %d\n", entries);
    std::printf("append rate:        %.0f entries/s\n", entries / seconds);
    std::printf("memory per 100,000: %.1f MiB\n", (rssAfter - rssBefore) / 1024.0 * 100000.0 / entries);
    return 0;
}
