// launcher_crash_helper FOLDER MODE: installs the crash handler with its report in FOLDER, then
// MODE "segv" writes through a bad pointer, "abort" aborts, "fpe" raises SIGFPE, "exit" ends normally.

#include "platform/uCrashHandler.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

// Kept out of line so the backtrace has a frame of this program to show.
[[gnu::noinline]] void Crash(const char* AsMode, std::uintptr_t AiBadAddress) {
    if (!strcmp(AsMode, "segv")) *reinterpret_cast<volatile int*>(AiBadAddress) = 1;
    if (!strcmp(AsMode, "abort")) abort();
    if (!strcmp(AsMode, "fpe")) raise(SIGFPE);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // No core files in the build folder.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!InstallCrashHandler(argv[1], "crash_helper", "1.2.3")) return 3;
    // A low address that is never mapped, but not null (which the sanitizers would catch first).
    Crash(argv[2], std::uintptr_t(argc) * 8);
    return 0;
}
