/*
 * Cuts bytes into lines, keeping the unfinished line and a flag for a preceding CR between calls,
 * so the pieces a stream arrives in do not matter.
 */
#include "platform/uLineSplitter.h"

QList<QByteArray> TLineSplitter::Feed(const QByteArray& ABytes) {
    QList<QByteArray> lines;
    for (const char c : ABytes) {
        // The flag lasts for one byte: CR LF gives one line, CR CR gives a second, empty one.
        const bool afterCr = std::exchange(FbAfterCr, false);
        if (c == '\n') {
            if (!afterCr) lines.append(std::exchange(FRest, QByteArray()));
        } else if (c == '\r') {
            lines.append(std::exchange(FRest, QByteArray()));
            FbAfterCr = true;
        } else {
            FRest.append(c);
            if (FRest.size() >= FiMaxLine) lines.append(std::exchange(FRest, QByteArray()));
        }
    }
    return lines;
}

QByteArray TLineSplitter::TakeRest() {
    FbAfterCr = false;
    return std::exchange(FRest, QByteArray());
}
