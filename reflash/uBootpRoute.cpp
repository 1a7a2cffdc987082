/*
 * Chooses by kind of claim before position: the whole list is searched for bcOwnMac, then for
 * bcAnyMac, so [bcAnyMac, bcOwnMac] gives taker 1. Told and sIgnored are filled only when both
 * searches find nothing.
 */
#include "reflash/uBootpRoute.h"

TBootpRoute RouteBootp(const QList<TBootpClaim>& AClaims) {
    TBootpRoute route;
    for (const TBootpClaim taker : {TBootpClaim::bcOwnMac, TBootpClaim::bcAnyMac}) {
        route.iTaker = static_cast<int>(AClaims.indexOf(taker));
        if (route.iTaker >= 0) return route;
    }
    for (int i = 0; i < AClaims.size(); ++i)
        if (AClaims[i] == TBootpClaim::bcMacChecked) route.Told.append(i);
    if (AClaims.contains(TBootpClaim::bcOtherTag))
        route.sIgnored = QStringLiteral("its firmware tag is not the file's");
    else if (!route.Told.isEmpty())
        route.sIgnored = QStringLiteral("its MAC is not the module's");
    else
        route.sIgnored = QStringLiteral("no upgrade waits for it");
    return route;
}
