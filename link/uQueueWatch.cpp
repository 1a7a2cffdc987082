/*
 * Polls the queues of the watched devices with one shared timer and calls a watch's handler when
 * its queue is empty, its deadline has passed or its device is gone. Watch starts the timer, and
 * it stops when the table is empty.
 */
#include "link/uQueueWatch.h"

#include "platform/uDiagnostics.h"

#include <vector>

TQueueWatch::TQueueWatch(TTrx* ATrx, QObject* AParent) : QObject(AParent), FTrx(ATrx) {
    FPoll.setInterval(PollMs);
    FPoll.setTimerType(Qt::PreciseTimer);
    connect(&FPoll, &QTimer::timeout, this, &TQueueWatch::Poll);
}

qint64 TQueueWatch::LongestMs(const TTrx& ATrx, int AiOrders) {
    const qint64 ceilingMs = TResendTimer::CeilingMs(ATrx.SendIntervalMs());
    // For 2 orders, 3 resends and a ceiling of 800 ms this gives 3 * 6 * 800 + 5000 = 19400 ms.
    return (qint64(AiOrders) + 1) * (ATrx.ReSendNum() + 3) * ceilingMs + 5000;
}

void TQueueWatch::Watch(TDevice* ADev, TDone ADone) {
    if (!ADev || !FTrx) return;
    // The deadline is fixed here from the orders queued now; orders added later do not extend it.
    FWatches.insert(ADev, {ADev->weak_from_this(), std::move(ADone),
                           FTrx->Now() + LongestMs(*FTrx, ADev->Queue().Count())});
    if (!FPoll.isActive()) FPoll.start();
}

void TQueueWatch::Forget(const TDevice* ADev) {
    FWatches.remove(ADev);
    if (FWatches.isEmpty()) FPoll.stop();
}

void TQueueWatch::ForgetAll() {
    FWatches.clear();
    FPoll.stop();
}

// The watches that ended leave the table before any of them is told: a handler may watch again, or forget.
void TQueueWatch::Poll() {
    const qint64 now = FTrx ? FTrx->Now() : 0;
    std::vector<std::pair<TDone, bool>> ended;
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        const std::shared_ptr<TDevice> dev = it->Dev.lock();
        const bool gone = !dev || !FTrx || !FTrx->Devices()->Contains(dev.get());
        bool end = gone || dev->Queue().IsEmpty();
        if (!end && now >= it->iDeadlineMs) {
            qCWarning(lcLinkTrx).noquote() << dev->LogName() << "queue did not run out in time;"
                                           << dev->Queue().Count() << "orders dropped";
            // Ends with gone false, like a queue that ran out, so the handler has to tell the
            // difference from the order statuses.
            dev->Queue().Clear();
            end = true;
        }
        if (!end) {
            ++it;
            continue;
        }
        ended.emplace_back(std::move(it->Done), gone);
        it = FWatches.erase(it);
    }
    if (FWatches.isEmpty()) FPoll.stop();
    const QPointer<TQueueWatch> self(this);
    for (auto& [done, gone] : ended) {
        // The handler just called may have deleted the watch.
        if (!self) return;
        if (done) done(gone);
    }
}
