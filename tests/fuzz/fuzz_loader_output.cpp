// The flash loader's output as the upgrade window reads it: the input is cut into reads at every 0xFF
// byte, the reads into lines, and every line (the unfinished last one too) is judged by the phrase table
// and made fit for the window's log: no control character left, never longer than the limit.
#include "platform/uLineSplitter.h"
#include "plugin_serial_upgrade/uFlashLoader.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TLineSplitter splitter(256);
    qsizetype verdicts = 0;
    const auto judge = [&](const QByteArray& ALine) {
        const QString line = QString::fromLocal8Bit(ALine);
        for (const TLoaderVerdict& v : JudgeLoaderLine(line))
            verdicts += (v.sLogKey != nullptr) + static_cast<int>(v.Status) + IsFailureStatus(v.Status);
        const QString shown = LoaderLineForLog(line);
        if (shown.size() > LoaderLineShownMax + 1) __builtin_trap();
        for (const QChar c : shown)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) __builtin_trap();
    };
    for (const QByteArray& read : bytes.split('\xFF'))
        for (const QByteArray& line : splitter.Feed(read)) {
            if (line.size() > 256 || line.contains('\n') || line.contains('\r')) __builtin_trap();
            judge(line);
        }
    judge(splitter.TakeRest());
    return verdicts < 0;
}
