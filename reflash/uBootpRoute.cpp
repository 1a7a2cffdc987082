#include "reflash/uBootpRoute.h"

QList<int> RouteBootp(const QList<TBootpClaim>& AClaims) {
    for (const TBootpClaim taker : {TBootpClaim::bcOwnMac, TBootpClaim::bcAnyMac}) {
        const qsizetype at = AClaims.indexOf(taker);
        if (at >= 0) return {static_cast<int>(at)};
    }
    QList<int> told;
    for (int i = 0; i < AClaims.size(); ++i)
        if (AClaims[i] == TBootpClaim::bcMacChecked) told.append(i);
    return told;
}
