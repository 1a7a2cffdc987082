#pragma once
// Which upgrade takes a BOOTP request when several run at once. Every enabled observer says how the request
// stands to it (ClaimBootp); the choice is made here, once, for the dialogs and the command line alike:
// - an upgrade whose module has the request's MAC takes it (letter case aside), whether it verifies MACs
//   or not: a module never receives another module's address or file;
// - otherwise the first upgrade that does not verify MACs and has not yet taken a request of another
//   module takes it;
// - otherwise nobody takes it, and the upgrades that verify MACs are told (they show the mismatch and go on
//   waiting).

#include <QList>

enum class TBootpClaim {
    bcNone,       // not for this observer (wrong sender, or an upgrade that has its module's request already)
    bcOwnMac,     // the request comes from this observer's module
    bcAnyMac,     // this observer does not verify MACs and still waits for its module's request
    bcMacChecked, // this observer verifies MACs and the request carries another one
};

// The positions (in AClaims) of the observers to hand the request to.
QList<int> RouteBootp(const QList<TBootpClaim>& AClaims);
