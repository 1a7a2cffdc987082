#pragma once
// Cuts a byte stream into lines as it arrives. A line ends at LF, CR LF or a lone CR (a console program's
// progress line); a CR LF cut between two pieces still counts as one end. A line longer than the limit is
// handed over in pieces of the limit, so a program that never ends a line cannot fill the memory.

#include <QByteArray>
#include <QList>

class TLineSplitter {
public:
    static constexpr int DefaultMaxLine = 64 * 1024;

    explicit TLineSplitter(int AiMaxLine = DefaultMaxLine) : FiMaxLine(AiMaxLine) {}

    // The lines that ABytes completes, without their line ends.
    QList<QByteArray> Feed(const QByteArray& ABytes);
    // What came after the last line end, taken away (empty when nothing).
    QByteArray TakeRest();
    bool HasRest() const { return !FRest.isEmpty(); }

private:
    int FiMaxLine;
    QByteArray FRest;
    bool FbAfterCr = false;
};
