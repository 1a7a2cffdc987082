#pragma once
// "orvex-cli upgrade": the network firmware upgrade of the window without one. A search, then for each chosen
// module the three steps of the upgrade dialog (the same TRefloUpgrade on one upgrade server, so the same
// checks and the same choice of who takes a BOOTP request), all modules at once, a line per module and
// step; afterwards every upgraded module is asked for its version.

#include "reflash/uRefloUpgrade.h"

#include <QString>
#include <QStringList>

#include <cstdint>

struct TCliUpgradeOptions {
    QStringList Macs; // the modules to upgrade, or with bAll every module found
    bool bAll = false;
    QString sFileName;
    bool bNoChkMac = false;
    int iModel = 1;
    bool bJson = false;
    bool bLog = false; // the server's traffic on stderr
    QString sSearchWord;
    std::uint16_t iSearchPort = 0;
    int iWaitMs = 500;    // search answers
    int iTickMs = 1000;   // the version query's send timer
    int iRebootMs = 3000; // after the transfer, before the version is asked: the module restarts
    int iParallel = 32;   // upgrades at a time (the server runs at most 64 transfers at once)
    TRefloTiming Timing;  // the 30 s of steps 1 and 2
};

// Exit status: 0 when every module reports the new version; 1 when any did not (a step failed, a module
// asked for did not answer the search, the version did not change); 2 for a file that cannot be read or
// served (shorter than 5 bytes, larger than 16 MiB) or an upgrade server that cannot start (its log on
// stderr says why).
int RunUpgrade(const TCliUpgradeOptions& AOptions);
