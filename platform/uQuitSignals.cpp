#include "platform/uQuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int SignalFds[2] = {-1, -1};
// The innermost TCancelOnSignals' handler; empty: a signal ends the message loop.
std::function<void()> CancelHandler;

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalFds[0], &byte, 1);
}

} // namespace

void QuitOnTerminationSignals() {
    if (SignalFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalFds) != 0) return;
    auto* notifier = new QSocketNotifier(SignalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(SignalFds[1], &byte, 1);
        if (CancelHandler) {
            const std::function<void()> cancel = std::exchange(CancelHandler, {});
            cancel();
            return;
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
}

TCancelOnSignals::TCancelOnSignals(std::function<void()> ACancel) : FPrevious(std::move(CancelHandler)) {
    QuitOnTerminationSignals();
    CancelHandler = std::move(ACancel);
}

TCancelOnSignals::~TCancelOnSignals() {
    CancelHandler = std::move(FPrevious);
}
