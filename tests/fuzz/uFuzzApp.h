#pragma once
// The application object the link's timers and sockets need, made once per fuzzing process.

#include <QCoreApplication>

inline void EnsureFuzzApp() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}
