/*
 * Takes log entries without a window: one sink keeps them in a list, the other prints them to a C
 * stream. Both count a head and a message as one line each, however many line breaks the message
 * has.
 */
#include "infra/uLogSinks.h"

#include "infra/uLogStore.h"

void TRecordingLogSink::AppendEntry(const TLogEntry& AEntry) {
    FEntries.append(AEntry);
    FiLineCount += AEntry.sHead.isEmpty() ? 1 : 2;
}

void TRecordingLogSink::Clear() {
    FEntries.clear();
    FiLineCount = 0;
    ++FiClearCount;
}

QStringList TRecordingLogSink::Messages() const {
    QStringList out;
    for (const TLogEntry& e : FEntries)
        out.append(e.sMsg);
    return out;
}

void TTerminalLogSink::AppendEntry(const TLogEntry& AEntry) {
    if (!AEntry.sHead.isEmpty()) {
        std::fprintf(FOut, "%s\n", AEntry.sHead.toUtf8().constData());
        ++FiLineCount;
    }
    // A lone CR would send the cursor back over the line: every line end is printed as LF.
    const QByteArray msg = TLogStore::NormalizeLineEnds(AEntry.sMsg).toUtf8();
    if (FbColour && (AEntry.MsgColor.isValid() || AEntry.bMsgBold)) {
        // The leading 1 or 0 lets the colour follow after a semicolon: bold red gives
        // "1;38;2;255;0;0", red alone "0;38;2;255;0;0".
        QByteArray sgr = AEntry.bMsgBold ? "1" : "0";
        if (AEntry.MsgColor.isValid())
            sgr += QStringLiteral(";38;2;%1;%2;%3")
                       .arg(AEntry.MsgColor.red())
                       .arg(AEntry.MsgColor.green())
                       .arg(AEntry.MsgColor.blue())
                       .toLatin1();
        std::fprintf(FOut, "\x1b[%sm%s\x1b[0m\n", sgr.constData(), msg.constData());
    } else {
        std::fprintf(FOut, "%s\n", msg.constData());
    }
    ++FiLineCount;
    std::fflush(FOut);
}
