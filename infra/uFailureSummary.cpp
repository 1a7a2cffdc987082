#include "infra/uFailureSummary.h"

#include "infra/uResStrings.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

QString FailureSummary(const QString& AsHead, const QMap<QString, int>& AByReason) {
    int failed = 0;
    QList<std::pair<int, QString>> reasons;
    for (auto it = AByReason.cbegin(); it != AByReason.cend(); ++it) {
        failed += it.value();
        reasons.append({it.value(), it.key()});
    }
    if (failed == 0) return AsHead;
    std::stable_sort(reasons.begin(), reasons.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList shown;
    for (int i = 0; i < reasons.size() && i < 3; ++i)
        shown.append(reasons[i].first > 1
                         ? QStringLiteral("%1 ×%2").arg(reasons[i].second, QString::number(reasons[i].first))
                         : reasons[i].second);
    if (reasons.size() > 3) shown.append(QStringLiteral("…"));
    return GetResText(QStringLiteral("resBatchFailed"))
        .arg(AsHead, QString::number(failed), shown.join(QStringLiteral(", ")));
}
