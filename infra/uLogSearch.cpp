#include "infra/uLogSearch.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// UTF-16 units in the first AiBytes bytes of UTF-8 text.
int Utf16Length(const char* AData, qsizetype AiBytes) {
    int units = 0;
    for (qsizetype i = 0; i < AiBytes; ++i) {
        const auto b = static_cast<unsigned char>(AData[i]);
        if ((b & 0xC0) != 0x80) ++units; // not a continuation byte: a new character
        if (b >= 0xF0) ++units;          // outside the basic plane: a surrogate pair
    }
    return units;
}

// Byte offsets where ANeedle (folded) starts in AHay, in order.
QList<qsizetype> FindAll(const QByteArray& AHay, const QByteArray& ANeedle) {
    QList<qsizetype> found;
    const qsizetype n = AHay.size(), m = ANeedle.size();
    const char* hay = AHay.constData();
    const char* needle = ANeedle.constData();
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (Fold(hay[i]) != needle[0]) continue;
        qsizetype k = 1;
        while (k < m && Fold(hay[i + k]) == needle[k])
            ++k;
        if (k == m) found.append(i);
    }
    return found;
}

} // namespace

void TLogSearch::Start(const TLogStore& AStore, const QString& AsNeedle, const TLogPos& AFrom,
                       bool AbForward) {
    FNeedle = AsNeedle.toUtf8();
    for (char& c : FNeedle)
        c = Fold(c);
    FiNeedleLength = static_cast<int>(AsNeedle.size());
    FFrom = AFrom;
    FbForward = AbForward;
    FiCount = AStore.Count();
    FiDropped = AStore.Dropped();
    FiVisit = 0;
    FState = (FNeedle.isEmpty() || FiCount == 0) ? TeState::fsNotFound : TeState::fsRunning;
    if (FiCount > 0) FFrom.iEntry = std::clamp<qint64>(FFrom.iEntry, 0, FiCount - 1);
}

TLogSearch::TeState TLogSearch::Step(const TLogStore& AStore, int AiBudgetMs) {
    if (FState != TeState::fsRunning) return FState;
    // Entries that went meanwhile (the log's byte limit, a clear) are passed over; the rest are found
    // under the numbers they have now.
    const qint64 gone = AStore.Dropped() - FiDropped;
    QElapsedTimer clock;
    clock.start();
    // The entry of the starting place is visited first (its part after the place) and last (before it).
    while (FiVisit <= FiCount) {
        const qint64 step = FbForward ? FiVisit : -FiVisit;
        const qint64 entry = ((FFrom.iEntry + step) % FiCount + FiCount) % FiCount;
        if (entry >= gone && SearchEntry(AStore, entry, gone, FiVisit)) {
            FState = TeState::fsFound;
            return FState;
        }
        ++FiVisit;
        if ((FiVisit & 0xFF) == 0 && clock.elapsed() >= AiBudgetMs) return FState;
    }
    FState = TeState::fsNotFound;
    return FState;
}

bool TLogSearch::SearchEntry(const TLogStore& AStore, qint64 AiEntry, qint64 AiGone, qint64 AiVisit) {
    const bool first = AiVisit == 0, last = AiVisit == FiCount;
    const auto wanted = [&](const TLogPos& APos) {
        const bool atOrAfter = !(APos < FFrom);
        if (first) return FbForward ? atOrAfter : !atOrAfter;
        if (last) return FbForward ? !atOrAfter : atOrAfter;
        return true;
    };
    bool found = false;
    const qint64 now = AiEntry - AiGone;
    for (int part = AStore.FirstPart(now); part <= 1; ++part) {
        const QByteArray bytes = AStore.PartBytes(now, TLogPart(part));
        for (const qsizetype at : FindAll(bytes, FNeedle)) {
            const TLogPos pos{AiEntry, part, Utf16Length(bytes.constData(), at)};
            if (!wanted(pos)) continue;
            FMatchFrom = TLogPos{now, part, pos.iOffset};
            FMatchTo = TLogPos{now, part, pos.iOffset + FiNeedleLength};
            found = true;
            if (FbForward) return true; // the first one; backward keeps the last
        }
    }
    return found;
}
