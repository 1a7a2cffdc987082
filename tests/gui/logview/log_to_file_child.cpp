// A tool that only logs, for the test that kills it: the window's log box with the main log's preset,
// writing to the file given as the first argument. Every 2 ms it logs one received line "entry N" and
// then prints "N <monotonic ms>" on stdout, so the test knows what was logged and when.

#include "infra/uGlobals.h"
#include "workbench/uLogView.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    TLogView view;
    view.resize(400, 300);
    view.show();
    if (!view.StartLogFile(QString::fromLocal8Bit(argv[1]))) return 1;
    auto sink = std::make_shared<TLogViewSink>(&view);
    TRichEditCtrl log(sink, QString());
    log.SetHeadFilter(MainLogHeadFilter);
    log.SetMsgFontSize(12);
    qint64 n = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        log.AddRxOk(QStringLiteral("entry %1").arg(n), THexAscType::haAsc);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld %lld\n", static_cast<long long>(n), now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        std::fflush(stdout);
        ++n;
    });
    tick.start(2);
    return app.exec();
}
