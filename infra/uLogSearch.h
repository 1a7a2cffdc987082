#pragma once
// Finding a text in the log without stalling the window: the search runs in steps of a few
// milliseconds each, from a place forward or backward, around the end of the log once.

#include "infra/uLogStore.h"

#include <QByteArray>

class TLogSearch {
public:
    enum class TeState { fsIdle, fsRunning, fsFound, fsNotFound };

    // Forward: the first match that starts at AFrom or later; backward: the last one that starts before
    // AFrom. Letters A to Z match either case; other characters match exactly. A match never spans two
    // lines of an entry's head and message.
    void Start(const TLogStore& AStore, const QString& AsNeedle, const TLogPos& AFrom, bool AbForward);
    // Searches for about AiBudgetMs; fsRunning: call again. The store must be the one given to Start; the
    // match is numbered as the store numbers its entries now.
    TeState Step(const TLogStore& AStore, int AiBudgetMs);
    void Cancel() { FState = TeState::fsIdle; }

    TeState State() const { return FState; }
    TLogPos MatchFrom() const { return FMatchFrom; }
    TLogPos MatchTo() const { return FMatchTo; }

private:
    // The match in entry AiEntry (numbered as when the search began; AiGone entries have gone since) that
    // the search takes, on the AiVisit-th entry visited.
    bool SearchEntry(const TLogStore& AStore, qint64 AiEntry, qint64 AiGone, qint64 AiVisit);

    TeState FState = TeState::fsIdle;
    QByteArray FNeedle;     // UTF-8, letters folded to lower case
    int FiNeedleLength = 0; // in UTF-16 units
    TLogPos FFrom;
    bool FbForward = true;
    qint64 FiCount = 0;   // entries when the search began
    qint64 FiDropped = 0; // the store's Dropped() then
    qint64 FiVisit = 0;   // entries visited so far
    TLogPos FMatchFrom;
    TLogPos FMatchTo;
};
