#pragma once
// orvex-cli apply and plan --from-read: the plan engine driven by the command line's transceivers. Every
// module of a step is worked at once (at most iParallel at a time), each through its own send queue.

#include "link/uCommCtrl.h"

#include <QString>

#include <cstdint>

struct TCliApplyOptions {
    QString sPlanFile;    // apply: the plan
    bool bDryRun = false; // apply: read and compare, write nothing
    bool bJson = false;   // one JSON object instead of lines
    bool bLog = false;    // the traffic on stderr
    int iModel = 0;       // above 0: every module is worked as this model
    int iParallel = 0;    // modules worked at a time; 0: all at once
    QString sSearchWord;  // network: the search word
    std::uint16_t iSearchPort = 48899;
    int iWaitMs = 500;       // network: how long the search answers are collected
    int iTickMs = 1000;      // send timer interval
    QString sSerialPort;     // not empty: the one module on this serial port, keyed by the port in the plan
    TrOpenCom Line;          // serial: the line settings
    int iHandshakeMs = 3000; // serial: the configuration-mode deadline
};

// Exit status: 0 when every planned module ends as planned (a dry run: when none differs); 1 when any does
// not; 2 for a plan that cannot be read or is refused (nothing is sent), or a port that cannot be bound.
int RunApply(const TCliApplyOptions& AOptions);
// Prints a plan of what the modules found hold now (every parameter the plan may set); the model is the
// override or the one the module names in its search answer (a serial port needs the override). Exit status 0
// when every module was read whole.
int RunPlanFromRead(const TCliApplyOptions& AOptions);

// Maximum of --parallel.
constexpr int MaxParallelApply = 4096;
