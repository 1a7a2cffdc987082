/*
 * Lets a key be logged once per period, using a hash for the lookup and a queue in order of
 * admission for expiry.
 */
#include "platform/uTftpLogThrottle.h"

#include "platform/uTftpTransfer.h"

TTftpLogThrottle::TTftpLogThrottle(int AiCapacity, qint64 AiPeriodMs, TClock AClock)
    : FiCapacity(qMax(1, AiCapacity)), FiPeriodMs(AiPeriodMs),
      FClock(AClock ? std::move(AClock) : TClock(TftpSteadyMs)) {}

void TTftpLogThrottle::Expire(qint64 AiNow) {
    // The oldest entry is in front, so the loop can stop at the first one still within its period.
    while (!FOrder.empty() && AiNow - FOrder.front().second >= FiPeriodMs) {
        FLoggedAt.remove(FOrder.front().first);
        FOrder.pop_front();
    }
}

TTftpLogThrottle::TVerdict TTftpLogThrottle::Admit(const QString& AsKey) {
    const qint64 now = FClock();
    Expire(now);
    // A repeat does not renew the time, so a steady sender is logged again after each period.
    if (FLoggedAt.contains(AsKey)) return tvQuiet;
    if (static_cast<int>(FOrder.size()) >= FiCapacity) {
        // With the table full, new keys share one notice per period.
        if (FiFullSaidAt && now - *FiFullSaidAt < FiPeriodMs) return tvQuiet;
        FiFullSaidAt = now;
        return tvTableFull;
    }
    FLoggedAt.insert(AsKey, now);
    FOrder.emplace_back(AsKey, now);
    return tvLog;
}
