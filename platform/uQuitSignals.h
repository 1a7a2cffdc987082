#pragma once
// SIGTERM, SIGINT and SIGHUP end the application's message loop the normal way, so a program that is
// told to stop (a session ending, a script stopping it) still writes its settings on the way out.

// Call once, after the application object exists.
void QuitOnTerminationSignals();

#include <functional>

// While it lives, the first termination signal calls ACancel instead of ending the message loop (a long run
// stops and still reports what it did); a second one ends the loop as usual. Installs the handlers too.
class TCancelOnSignals {
public:
    explicit TCancelOnSignals(std::function<void()> ACancel);
    ~TCancelOnSignals();
    TCancelOnSignals(const TCancelOnSignals&) = delete;
    TCancelOnSignals& operator=(const TCancelOnSignals&) = delete;

private:
    std::function<void()> FPrevious;
};
