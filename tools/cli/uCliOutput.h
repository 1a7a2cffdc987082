#pragma once
// The command line's two outputs: a message on standard error, prefixed with the program's name, and
// results on standard output, flushed at once so that a script reading it sees each as it comes.

#include <QByteArray>
#include <QString>

#include <cstdio>

inline void Err(const QString& AsLine) {
    std::fprintf(stderr, "orvex-cli: %s\n", AsLine.toLocal8Bit().constData());
}
inline void Out(const QByteArray& AText) {
    std::fwrite(AText.constData(), 1, static_cast<size_t>(AText.size()), stdout);
    std::fflush(stdout);
}
