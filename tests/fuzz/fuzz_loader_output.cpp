// The flash loader's output as the upgrade window reads it: the input is cut into reads at every 0xFF
// byte, the reads into lines, and every line (the unfinished last one too) is judged by the phrase table.
#include "platform/uLineSplitter.h"
#include "plugin_serial_upgrade/uFlashLoader.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TLineSplitter splitter(256);
    qsizetype verdicts = 0;
    const auto judge = [&](const QByteArray& ALine) {
        for (const TLoaderVerdict& v : JudgeLoaderLine(QString::fromLocal8Bit(ALine)))
            verdicts += v.sLog.size() + static_cast<int>(v.Status);
    };
    for (const QByteArray& read : bytes.split('\xFF'))
        for (const QByteArray& line : splitter.Feed(read)) {
            if (line.size() > 256 || line.contains('\n') || line.contains('\r')) __builtin_trap();
            judge(line);
        }
    judge(splitter.TakeRest());
    return verdicts < 0;
}
