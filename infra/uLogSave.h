#pragma once
// Writing the log to a text file: UTF-8, each entry's head line and message lines, LF line ends. The
// file is written whole or not at all (a temporary file renamed over the target).

#include "infra/uLogStore.h"

#include <QString>

#include <functional>

struct TLogSaveResult {
    bool bOk = false;
    bool bCanceled = false;
    QString sError; // why it failed, as the system says it
};

// Writes the first AiCount entries of AStore. AProgress(done, total) is called every megabyte or so with
// the bytes written and the bytes to write; returning false cancels (nothing is left behind).
TLogSaveResult SaveLogText(const TLogStore& AStore, qint64 AiCount, const QString& AsPath,
                           const std::function<bool(qint64, qint64)>& AProgress = {});
