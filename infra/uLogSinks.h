#pragma once
// Log sinks without a window: one that records entries (tests, the command-line tool's --json mode)
// and one that prints them to a terminal.

#include "infra/uRichEditCtrl.h"

#include <QList>

#include <cstdio>

class TRecordingLogSink : public ILogSink {
public:
    void AppendEntry(const TLogEntry& AEntry) override;
    qint64 LineCount() const override { return FiLineCount; }
    void Clear() override;

    const QList<TLogEntry>& Entries() const { return FEntries; }
    // Message lines only, in order: the usual thing a test looks at.
    QStringList Messages() const;
    // Pretends the sink holds AiCount lines, so the line limit can be reached without writing them.
    void SetLineCount(qint64 AiCount) { FiLineCount = AiCount; }
    int ClearCount() const { return FiClearCount; }

private:
    QList<TLogEntry> FEntries;
    qint64 FiLineCount = 0;
    int FiClearCount = 0;
};

class TTerminalLogSink : public ILogSink {
public:
    // AbColour: ANSI colours and bold as the window would show them.
    explicit TTerminalLogSink(std::FILE* AOut = stderr, bool AbColour = false)
        : FOut(AOut), FbColour(AbColour) {}
    void AppendEntry(const TLogEntry& AEntry) override;
    qint64 LineCount() const override { return FiLineCount; }
    void Clear() override { FiLineCount = 0; }

private:
    std::FILE* FOut;
    bool FbColour;
    qint64 FiLineCount = 0;
};
