#pragma once
// "orvex-cli upgrade": the network firmware upgrade of the window without one. A search, then the chosen
// modules go through the fleet engine the window uses too (TRefloFleet: the upgrade dialog's TRefloUpgrade
// on one upgrade server, so the same checks and the same choice of who takes a BOOTP request), a line per
// module and step; each upgraded module is asked for its version once it has restarted.

#include "reflash/uRefloFleet.h"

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
    int iWaitMs = 500;                            // search answers
    int iTickMs = 1000;                           // the version query's send timer
    int iRebootMs = TRefloFleet::DefaultRebootMs; // after the transfer, before the version is asked
    int iParallel = TRefloFleet::DefaultParallel; // upgrades at a time (TRefloFleet::MaxParallel at most)
    TRefloTiming Timing;                          // the 30 s of steps 1 and 2
};

// Exit status: 0 when every module reports the new version; 1 when any did not (a step failed, a module
// asked for did not answer the search, the version did not change); 2 for a file that cannot be read or
// served (shorter than 5 bytes, larger than 16 MiB) or an upgrade server that cannot start (its log on
// stderr says why).
int RunUpgrade(const TCliUpgradeOptions& AOptions);
