#pragma once
// The end of a summary line of a command sent to many modules: "Saved to 183 of 250 modules; failed: 67
// (time-out on UART ×60, ERR-3 on CH ×7)". The three most frequent reasons with their counts, then "…".

#include <QMap>
#include <QString>

// AsHead alone when nothing failed; otherwise AsHead, the number failed and the reasons (keyed text
// resBatchFailed). AByReason: how many modules failed for each reason.
QString FailureSummary(const QString& AsHead, const QMap<QString, int>& AByReason);
