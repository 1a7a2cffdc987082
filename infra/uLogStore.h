#pragma once
// The text of the log, kept compactly: every entry's head and message as UTF-8 in one run of fixed-size
// chunks, and per entry one small record (where its text starts, how long its head is, which look it
// has). A log of days costs little more than the text it holds, and appending costs the same whether it
// holds ten entries or ten million.
//
// The text held is bounded: once it passes the byte limit, the oldest entries go, a chunk's worth at a
// time, and their chunks are freed. Entries are numbered from the oldest held (0), so numbers move down
// when entries go; Dropped() tells by how much, for whoever keeps numbers (a view, a search, a save).

#include "infra/uRichEditCtrl.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The look of an entry; entries of the same kind and sizes share one.
struct TLogStyle {
    QColor MsgColor; // invalid: the window-text colour
    bool bMsgBold = false;
    int iHeadFontSize = 8;
    int iMsgFontSize = 24;
    bool operator==(const TLogStyle&) const = default;
};

// A place in the log's text: an entry, its head (part 0) or message (part 1), and a character offset
// (UTF-16 units) in that part.
struct TLogPos {
    qint64 iEntry = 0;
    int iPart = 0;
    int iOffset = 0;
    auto operator<=>(const TLogPos&) const = default;
};

enum class TLogPart { lpHead = 0, lpMsg = 1 };

class TLogStore {
public:
    TLogStore();
    ~TLogStore();
    TLogStore(const TLogStore&) = delete;
    TLogStore& operator=(const TLogStore&) = delete;

    static constexpr qint64 DefaultByteLimit = qint64(256) << 20;

    // Line ends of any kind in the message (CR LF, LF, CR) are kept as LF. Past the byte limit the oldest
    // entries go (never the one just appended).
    void Append(const TLogEntry& AEntry);
    // Everything goes; counts as dropping every entry.
    void Clear();

    qint64 ByteLimit() const { return FiByteLimit; }
    // Takes effect at the next Append. At least one byte.
    void SetByteLimit(qint64 AiBytes) { FiByteLimit = std::max<qint64>(1, AiBytes); }
    // Entries that went from the front since the store was made (the byte limit, Clear): entry numbers
    // taken before moved down by the growth of this count.
    qint64 Dropped() const { return FiDropped; }
    // Lines of the entries that went by the byte limit.
    qint64 DroppedLines() const { return FiDroppedLines; }

    qint64 Count() const { return static_cast<qint64>(FEntries.size()); }
    // Head lines plus message lines, as the log counts them.
    qint64 LineCount() const { return FiLineCount; }
    // Bytes of text held (UTF-8).
    qint64 TextBytes() const { return FEntries.empty() ? 0 : FiEnd - qint64(FEntries.front().iOffset); }

    bool HasHead(qint64 AiEntry) const { return FEntries[AiEntry].iHeadBytes > 0; }
    QString Head(qint64 AiEntry) const { return QString::fromUtf8(PartBytes(AiEntry, TLogPart::lpHead)); }
    QString Msg(qint64 AiEntry) const { return QString::fromUtf8(PartBytes(AiEntry, TLogPart::lpMsg)); }
    QString Part(qint64 AiEntry, int AiPart) const { return AiPart == 0 ? Head(AiEntry) : Msg(AiEntry); }
    const TLogStyle& Style(qint64 AiEntry) const { return FStyles[FEntries[AiEntry].iStyle]; }
    // The first part an entry shows: its head, or its message when it has none.
    int FirstPart(qint64 AiEntry) const { return HasHead(AiEntry) ? 0 : 1; }

    // The UTF-8 bytes of a part; shares the store's memory when the part lies in one chunk, so it is
    // valid only until the next Append or Clear.
    QByteArray PartBytes(qint64 AiEntry, TLogPart APart) const;

    // Bytes of text (UTF-8) held by the entries AiFirst to AiLast.
    qint64 BytesOf(qint64 AiFirst, qint64 AiLast) const;
    // The plain text between two places, parts and entries separated by LF.
    QString Text(const TLogPos& AFrom, const TLogPos& ATo) const;
    // The end of the log as a place (after the last character of the last entry).
    TLogPos End() const;

    // Lines a message of this text takes: one more than its line ends (CR LF counting once).
    static qint64 MsgLineCount(const QString& AsMsg);
    static QString NormalizeLineEnds(const QString& AsMsg);

private:
    static constexpr int ChunkShift = 20; // 1 MiB chunks
    static constexpr qint64 ChunkSize = qint64(1) << ChunkShift;

    struct TRecord {
        quint64 iOffset;    // of the head's first byte (of the message's when there is no head)
        quint32 iHeadBytes; // 0: no head
        quint32 iStyle;     // into FStyles
    };

    void ReleaseText();
    void DropOldest();
    qint64 LineFeedsIn(qint64 AiOffset, qint64 AiLength) const;
    quint32 StyleIndex(const TLogStyle& AStyle);
    void Write(const QByteArray& ABytes);
    qint64 EndOf(qint64 AiEntry) const;
    void CopyOut(qint64 AiOffset, qint64 AiLength, char* ATarget) const;
    char* ChunkAt(qint64 AiOffset) const {
        return FChunks[size_t((AiOffset >> ChunkShift) - FiFirstChunk)].get();
    }

    std::deque<TRecord> FEntries;
    std::deque<std::unique_ptr<char[]>> FChunks;
    qint64 FiFirstChunk = 0; // number of the chunk FChunks[0] is (offset >> ChunkShift)
    qint64 FiEnd = 0;        // global offset of the next byte to write
    qint64 FiByteLimit = DefaultByteLimit;
    qint64 FiDropped = 0;
    qint64 FiDroppedLines = 0;
    std::vector<TLogStyle> FStyles;
    quint32 FiLastStyle = 0;
    qint64 FiLineCount = 0;
};
