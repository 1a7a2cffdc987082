#pragma once
// Lets one log line per key (a peer address and what it did) through per period, so a flood of datagrams
// from one address costs one line a period, not one per datagram. The table is bounded (forged sender
// addresses are free) and looked up by hash; a key leaves it when its period is over.

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class TTftpLogThrottle {
public:
    using TClock = std::function<qint64()>; // milliseconds on a steady clock
    static constexpr int DefaultCapacity = 1024;
    static constexpr qint64 DefaultPeriodMs = 60000;

    enum TVerdict {
        tvLog,       // log it: the key stays quiet for a period from now
        tvQuiet,     // the key was logged within the period, or the table is full and has said so
        tvTableFull, // the table is full of keys logged within the period: log once that more are not logged
    };

    explicit TTftpLogThrottle(int AiCapacity = DefaultCapacity, qint64 AiPeriodMs = DefaultPeriodMs,
                              TClock AClock = {});

    TVerdict Admit(const QString& AsKey);
    qint64 PeriodMs() const { return FiPeriodMs; }
    int Size() const { return static_cast<int>(FLoggedAt.size()); }

private:
    void Expire(qint64 AiNow);

    int FiCapacity;
    qint64 FiPeriodMs;
    TClock FClock;
    QHash<QString, qint64> FLoggedAt;              // key -> when it was logged
    std::deque<std::pair<QString, qint64>> FOrder; // the same, oldest first
    std::optional<qint64> FiFullSaidAt;            // once a period at most
};
