/*
 * Keeps the log as one run of UTF-8 bytes, cut into chunks of equal size, with a small record per
 * entry that says where its text begins. Append writes head and message end to end and adds the
 * record; an entry ends where the next begins, so the length of a message is not stored. Offsets
 * count on when DropOldest frees the front, and FiFirstChunk tells which chunk is the first one
 * left. FiDropped counts the entries gone, so that callers can follow an entry while its index
 * falls.
 */
#include "infra/uLogStore.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>

TLogStore::TLogStore() = default;

// CRLF counts once, and a final line end opens an empty last line: "a\r\nb\rc\n" has 4 lines.
qint64 TLogStore::MsgLineCount(const QString& AsMsg) {
    qint64 lines = 1;
    const qsizetype n = AsMsg.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AsMsg.at(i);
        if (c == QLatin1Char('\n')) {
            ++lines;
        } else if (c == QLatin1Char('\r')) {
            ++lines;
            if (i + 1 < n && AsMsg.at(i + 1) == QLatin1Char('\n')) ++i;
        }
    }
    return lines;
}

QString TLogStore::NormalizeLineEnds(const QString& AsMsg) {
    if (!AsMsg.contains(QLatin1Char('\r'))) return AsMsg;
    QString out = AsMsg;
    // CRLF goes first; the other way round it would turn into two line feeds.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

quint32 TLogStore::StyleIndex(const TLogStyle& AStyle) {
    // A handful of looks at most: a search from the one used last is the quickest.
    if (FiLastStyle < FStyles.size() && FStyles[FiLastStyle] == AStyle) return FiLastStyle;
    const auto it = std::find(FStyles.begin(), FStyles.end(), AStyle);
    if (it != FStyles.end()) {
        FiLastStyle = static_cast<quint32>(it - FStyles.begin());
    } else {
        // Records hold indexes into FStyles, so a style is added at the end and stays through a
        // clear.
        FStyles.push_back(AStyle);
        FiLastStyle = static_cast<quint32>(FStyles.size() - 1);
    }
    return FiLastStyle;
}

void TLogStore::Write(const QByteArray& ABytes) {
    const char* from = ABytes.constData();
    qint64 left = ABytes.size();
    while (left > 0) {
        const qint64 inChunk = FiEnd & (ChunkSize - 1);
        if (inChunk == 0 && FiFirstChunk + static_cast<qint64>(FChunks.size()) <= (FiEnd >> ChunkShift))
            FChunks.push_back(std::make_unique_for_overwrite<char[]>(ChunkSize));
        // A text may run over several chunks: with chunks of 1024 bytes, 100 bytes written at
        // offset 1000 go 24 to one and 76 to the next.
        const qint64 n = std::min(left, ChunkSize - inChunk);
        std::memcpy(ChunkAt(FiEnd) + inChunk, from, static_cast<size_t>(n));
        from += n;
        left -= n;
        FiEnd += n;
    }
}

void TLogStore::Append(const TLogEntry& AEntry) {
    TLogStyle style;
    style.MsgColor = AEntry.MsgColor;
    style.bMsgBold = AEntry.bMsgBold;
    style.iHeadFontSize = AEntry.iHeadFontSize;
    style.iMsgFontSize = AEntry.iMsgFontSize;
    const QByteArray head = AEntry.sHead.toUtf8();
    const QString msg = NormalizeLineEnds(AEntry.sMsg);
    TRecord rec;
    rec.iOffset = static_cast<quint64>(FiEnd);
    rec.iHeadBytes = static_cast<quint32>(head.size());
    rec.iStyle = StyleIndex(style);
    Write(head);
    Write(msg.toUtf8());
    FEntries.push_back(rec);
    FiLineCount += (head.isEmpty() ? 0 : 1) + MsgLineCount(msg);
    // The new entry is in FEntries by now, so DropOldest finds at least one there.
    if (TextBytes() > FiByteLimit) DropOldest();
}

qint64 TLogStore::LineFeedsIn(qint64 AiOffset, qint64 AiLength) const {
    qint64 feeds = 0;
    while (AiLength > 0) {
        const qint64 inChunk = AiOffset & (ChunkSize - 1);
        const qint64 n = std::min(AiLength, ChunkSize - inChunk);
        const char* from = ChunkAt(AiOffset) + inChunk;
        const char* end = from + n;
        while ((from = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from))))) {
            ++feeds;
            ++from;
        }
        AiOffset += n;
        AiLength -= n;
    }
    return feeds;
}

void TLogStore::DropOldest() {
    // Down to some way below the limit, so that entries go (and a viewer renumbers) once per chunk or so,
    // not with every new entry.
    const qint64 target = FiByteLimit - std::min(FiByteLimit / 8, ChunkSize);
    qint64 gone = 0;
    // The newest entry stays even when it alone exceeds the limit, so front() after the loop has
    // an entry to read.
    while (FEntries.size() > 1 && FiEnd - static_cast<qint64>(FEntries.front().iOffset) > target) {
        const TRecord& rec = FEntries.front();
        const qint64 msgFrom = static_cast<qint64>(rec.iOffset) + rec.iHeadBytes;
        // The stored message has LF line ends only, so its feeds plus one equal what MsgLineCount
        // added in Append. EndOf(0) needs the following record and the count needs the text, so
        // both come before anything is removed.
        const qint64 lines = (rec.iHeadBytes > 0 ? 1 : 0) + 1 + LineFeedsIn(msgFrom, EndOf(0) - msgFrom);
        FiLineCount -= lines;
        FiDroppedLines += lines;
        FEntries.pop_front();
        ++gone;
    }
    FiDropped += gone;
    // Chunks wholly before the oldest entry left are free.
    const qint64 firstNeeded = static_cast<qint64>(FEntries.front().iOffset) >> ChunkShift;
    while (FiFirstChunk < firstNeeded) {
        FChunks.pop_front();
        ++FiFirstChunk;
    }
}

void TLogStore::ReleaseText() {
    const bool large = FChunks.size() > 16;
    std::deque<TRecord>().swap(FEntries);
    std::deque<std::unique_ptr<char[]>>().swap(FChunks);
    FiFirstChunk = 0;
    FiEnd = 0;
    FiLineCount = 0;
    // Hand the freed memory back to the system at once rather than keep it for a log that may not grow again.
    if (large) malloc_trim(0);
}

TLogStore::~TLogStore() {
    ReleaseText();
}

void TLogStore::Clear() {
    // Counted before ReleaseText brings Count() to 0. To those who follow entries by number, a
    // clear looks like dropping them all.
    FiDropped += Count();
    ReleaseText();
}

qint64 TLogStore::EndOf(qint64 AiEntry) const {
    return AiEntry + 1 < Count() ? static_cast<qint64>(FEntries[AiEntry + 1].iOffset) : FiEnd;
}

void TLogStore::CopyOut(qint64 AiOffset, qint64 AiLength, char* ATarget) const {
    while (AiLength > 0) {
        const qint64 inChunk = AiOffset & (ChunkSize - 1);
        const qint64 n = std::min(AiLength, ChunkSize - inChunk);
        std::memcpy(ATarget, ChunkAt(AiOffset) + inChunk, static_cast<size_t>(n));
        ATarget += n;
        AiOffset += n;
        AiLength -= n;
    }
}

QByteArray TLogStore::PartBytes(qint64 AiEntry, TLogPart APart) const {
    const TRecord& rec = FEntries[AiEntry];
    qint64 from = static_cast<qint64>(rec.iOffset);
    qint64 length = rec.iHeadBytes;
    if (APart == TLogPart::lpMsg) {
        from += rec.iHeadBytes;
        length = EndOf(AiEntry) - from;
    }
    if (length <= 0) return QByteArray();
    const qint64 inChunk = from & (ChunkSize - 1);
    // Text within one chunk is returned as a view without a copy, valid only until DropOldest or
    // ReleaseText frees that chunk; text across a boundary is put together in a copy.
    if (inChunk + length <= ChunkSize) return QByteArray::fromRawData(ChunkAt(from) + inChunk, length);
    QByteArray copy(length, Qt::Uninitialized);
    CopyOut(from, length, copy.data());
    return copy;
}

qint64 TLogStore::BytesOf(qint64 AiFirst, qint64 AiLast) const {
    if (FEntries.empty() || AiLast < AiFirst) return 0;
    AiFirst = std::max<qint64>(AiFirst, 0);
    AiLast = std::min(AiLast, Count() - 1);
    // Entries lie end to end, so the difference of two offsets covers all the text between them.
    return EndOf(AiLast) - static_cast<qint64>(FEntries[AiFirst].iOffset);
}

TLogPos TLogStore::End() const {
    if (FEntries.empty()) return TLogPos{0, 1, 0};
    const qint64 last = Count() - 1;
    return TLogPos{last, 1, static_cast<int>(Msg(last).size())};
}

QString TLogStore::Text(const TLogPos& AFrom, const TLogPos& ATo) const {
    QString out;
    if (FEntries.empty() || !(AFrom < ATo)) return out;
    const qint64 last = std::min(ATo.iEntry, Count() - 1);
    bool first = true;
    for (qint64 e = std::max<qint64>(AFrom.iEntry, 0); e <= last; ++e) {
        for (int part = FirstPart(e); part <= 1; ++part) {
            const TLogPos partStart{e, part, 0};
            const TLogPos partNext{e, part + 1, 0};
            // A part is left out when the range ends at its start, so no line feed is added for
            // it. A range that starts at a part's end keeps that part as an empty piece: from the
            // end of "hello" to offset 2 of a following "world" without a head gives a line feed
            // and "wo".
            if (!(AFrom < partNext) || !(partStart < ATo)) continue;
            const QString text = Part(e, part);
            const int from = (AFrom.iEntry == e && AFrom.iPart == part) ? AFrom.iOffset : 0;
            const int to = (ATo.iEntry == e && ATo.iPart == part) ? ATo.iOffset : int(text.size());
            if (!first) out += QLatin1Char('\n');
            first = false;
            // A negative length would make mid return the rest of the text.
            out += QStringView(text).mid(from, std::max(0, to - from));
        }
    }
    return out;
}
