/*
 * Writes a crash report from inside a signal handler, out of buffers prepared beforehand.
 * InstallCrashHandler fills the path prefix, heading and UTC offset, loads the unwinder and
 * registers the alternate stack before it hooks the signals, so a signal that arrives finds
 * everything ready. OnFatalSignal then has WriteReport build the text with TBuf in stack buffers
 * and write it with plain system calls, and afterwards raises the signal again under its default
 * action. Code reached from the handler has to keep off the heap and off locks.
 */
#include "platform/uCrashHandler.h"

#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything the handler touches is fixed-size and filled in before a crash.
char GsPathPrefix[4096]; // "<folder>/<program>-crash-"
char GsHeading[512];     // "<program> <version>"
long GiUtcOffsetSec = 0; // local time = UTC + offset, taken at installation
// Never reset: once a report has begun, the process is on its way out.
volatile sig_atomic_t GbInHandler = 0;
// Own stack for the handler, so a stack overflow can still be reported.
alignas(16) char GAltStack[64 * 1024];

// A tiny writer into a fixed buffer, usable in a signal handler.
struct TBuf {
    char* p;
    char* end;
    void Add(const char* s) {
        // One byte is kept back for the terminating zero, so text that does not fit is cut off and
        // the buffer stays a valid string.
        while (*s && p < end - 1)
            *p++ = *s++;
        *p = 0;
    }
    void AddNum(unsigned long v, int width = 1) {
        char digits[24];
        int n = 0;
        // Digits come out lowest first and are copied back in reverse; the do loop makes 0 print
        // as "0". AddNum(7, 2) collects "7", pads it with '0' and writes "07".
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < width && n < 24)
            digits[n++] = '0';
        while (n && p < end - 1)
            *p++ = digits[--n];
        *p = 0;
    }
    void AddHex(unsigned long v) {
        Add("0x");
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        while (n && p < end - 1)
            *p++ = digits[--n];
        *p = 0;
    }
};

const char* SignalName(int AiSignal) {
    switch (AiSignal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGABRT:
        return "SIGABRT (abort)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    default:
        return "unknown signal";
    }
}

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian), without the C library's locks.
void CivilFromDays(long z, long& y, unsigned& m, unsigned& d) {
    // Counts from 0000-03-01, so the leap day falls at the end of a year. Day 0 becomes 719468:
    // era 4, day 135080 of the era, year 369 of it (1969), day 306 from March, so mp 10 and d 1;
    // January belongs to the next calendar year, which gives 1970-01-01.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

struct TStamp {
    long y;
    unsigned mo, d, h, mi, s;
};

TStamp LocalNow() {
    const long t = long(time(nullptr)) + GiUtcOffsetSec;
    long days = t / 86400;
    long secs = t % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest: -1 becomes day
    // -1, second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    TStamp st{};
    CivilFromDays(days, st.y, st.mo, st.d);
    st.h = unsigned(secs / 3600);
    st.mi = unsigned(secs / 60 % 60);
    st.s = unsigned(secs % 60);
    return st;
}

void WriteAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        // write may take only part of the data; the loop goes on with the rest and gives up on an
        // error.
        const ssize_t w = write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= size_t(w);
    }
}

void WriteText(int fd, const char* s) {
    WriteAll(fd, s, strlen(s));
}

void WriteReport(int AiSignal, const siginfo_t* AInfo) {
    const TStamp st = LocalNow();
    char path[sizeof(GsPathPrefix) + 32];
    TBuf name{path, path + sizeof(path)};
    *path = 0;
    name.Add(GsPathPrefix);
    name.AddNum(unsigned(st.y), 4);
    name.AddNum(st.mo, 2);
    name.AddNum(st.d, 2);
    name.Add("-");
    name.AddNum(st.h, 2);
    name.AddNum(st.mi, 2);
    name.AddNum(st.s, 2);
    name.Add(".txt");
    // A second crash in the same second appends to the same report.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;

    char text[1024];
    TBuf out{text, text + sizeof(text)};
    *text = 0;
    out.Add(GsHeading);
    out.Add(" ended by a fatal signal\nSignal: ");
    out.Add(SignalName(AiSignal));
    out.Add(", number ");
    out.AddNum(unsigned(AiSignal));
    // A positive si_code marks a signal raised by the kernel; one sent by kill or raise carries no
    // fault address.
    if (AInfo && AInfo->si_code > 0 &&
        (AiSignal == SIGSEGV || AiSignal == SIGBUS || AiSignal == SIGFPE || AiSignal == SIGILL)) {
        out.Add("\nAddress: ");
        out.AddHex(reinterpret_cast<unsigned long>(AInfo->si_addr));
    }
    out.Add("\nTime: ");
    out.AddNum(unsigned(st.y), 4);
    out.Add("-");
    out.AddNum(st.mo, 2);
    out.Add("-");
    out.AddNum(st.d, 2);
    out.Add(" ");
    out.AddNum(st.h, 2);
    out.Add(":");
    out.AddNum(st.mi, 2);
    out.Add(":");
    out.AddNum(st.s, 2);
    out.Add("\nProcess: ");
    out.AddNum(unsigned(getpid()));
    out.Add("\nBacktrace:\n");
    // Written out before the backtrace is taken, so these lines are already in the file if walking
    // a damaged stack faults again.
    WriteText(fd, text);

    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "\n");
    close(fd);
}

void OnFatalSignal(int AiSignal, siginfo_t* AInfo, void*) {
    // A fault while reporting must not loop: the second one goes straight to the default action.
    if (!GbInHandler) {
        GbInHandler = 1;
        WriteReport(AiSignal, AInfo);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(AiSignal, &dfl, nullptr);
    // The signal is blocked while its own handler runs; without unblocking it, raise would only
    // leave it pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, AiSignal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(AiSignal);
}

void CopyText(char* ADest, size_t AiSize, const std::string& AsText) {
    // Longer text is cut to AiSize - 1 bytes: the heading keeps at most 511.
    const size_t n = AsText.size() < AiSize - 1 ? AsText.size() : AiSize - 1;
    memcpy(ADest, AsText.data(), n);
    ADest[n] = 0;
}

} // namespace

bool InstallCrashHandler(const std::string& AsFolder, const std::string& AsProgram,
                         const std::string& AsVersion) {
    std::string prefix = AsFolder;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += AsProgram + "-crash-";
    CopyText(GsPathPrefix, sizeof(GsPathPrefix), prefix);
    CopyText(GsHeading, sizeof(GsHeading), AsVersion.empty() ? AsProgram : AsProgram + " " + AsVersion);

    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Seconds east of UTC, so two hours ahead gives 7200; it spares the handler a call to
    // localtime_r, which may take locks.
    GiUtcOffsetSec = local.tm_gmtoff;

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
    void* frames[4];
    backtrace(frames, 4);

    stack_t alt{};
    alt.ss_sp = GAltStack;
    alt.ss_size = sizeof(GAltStack);
    const bool haveAltStack = sigaltstack(&alt, nullptr) == 0;

    bool ok = true;
    for (const int sig : FatalSignals) {
        struct sigaction act {};
        act.sa_sigaction = OnFatalSignal;
        sigemptyset(&act.sa_mask);
        // Without the alternate stack the handlers are still installed and run on the ordinary
        // one.
        act.sa_flags = SA_SIGINFO | (haveAltStack ? SA_ONSTACK : 0);
        // sigaction stands first in the condition, so the remaining signals are still hooked after
        // one has failed.
        ok = sigaction(sig, &act, nullptr) == 0 && ok;
    }
    return ok;
}
