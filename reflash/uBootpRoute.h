#pragma once
// Which upgrade takes a BOOTP request when several run at once. Every enabled observer says how the request
// stands to it (ClaimBootp); the choice is made here, once, for the dialogs and the command line alike:
// - an upgrade whose module has the request's MAC takes it (letter case aside), whether it verifies MACs
//   or not: a module never receives another module's address or file;
// - otherwise the first upgrade that does not verify MACs, still waits for its module's request and has a
//   file with the request's firmware tag takes it;
// - otherwise nobody takes it: the upgrades that verify MACs are told (they show the mismatch and go on
//   waiting), and the request is logged as ignored with the reason. A stranger's request never ends an
//   upgrade.

#include <QList>
#include <QString>

enum class TBootpClaim {
    bcNone,       // not for this observer (wrong sender or network, or it has answered a module already)
    bcOwnMac,     // the request comes from this observer's module
    bcAnyMac,     // this observer does not verify MACs, still waits, and its file has the request's tag
    bcMacChecked, // this observer verifies MACs and the request carries another one
    bcOtherTag,   // this observer does not verify MACs, but the request's firmware tag is not its file's
};

struct TBootpRoute {
    int iTaker = -1;  // the position (in the claims) of the observer that answers the request; -1: nobody
    QList<int> Told;  // when nobody takes it: the observers that verify MACs, to show the mismatch
    QString sIgnored; // when nobody takes it: why, for the log
    bool operator==(const TBootpRoute&) const = default;
};

TBootpRoute RouteBootp(const QList<TBootpClaim>& AClaims);
