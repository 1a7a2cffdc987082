/*
 * Gathers log entries in FPending and appends them to a file, going on in a numbered next file
 * when the size limit is reached. Append decides which file an entry belongs to; Flush does the
 * writing, started by the single-shot timer, a large burst, a change of file or Stop. Whether
 * FFile is open is the on/off state of the writer, and Fail closes it before it reports.
 */
#include "infra/uLogFile.h"

#include "infra/uLogStore.h"
#include "platform/uDiagnostics.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {
// A burst is written at once past this much, whatever the timer says: memory stays small.
constexpr qsizetype PendingLimit = 1 << 20;
} // namespace

TLogFile::TLogFile(QObject* AParent) : QObject(AParent) {
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(DefaultFlushMs);
    connect(&FFlushTimer, &QTimer::timeout, this, &TLogFile::Flush);
}

TLogFile::~TLogFile() {
    Stop();
}

// For number 2, "dir/a.log" gives "dir/a.2.log". A name without a suffix, "dir/log", or with
// nothing before it, "dir/.log", gets the number at its end: "dir/log.2" and "dir/.log.2".
QString TLogFile::SeriesPath(const QString& AsPath, int AiNumber) {
    if (AiNumber == 0) return AsPath;
    const QFileInfo info(AsPath);
    const QString suffix = info.suffix();
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    return suffix.isEmpty() || info.completeBaseName().isEmpty()
               ? QStringLiteral("%1.%2").arg(AsPath).arg(AiNumber)
               : QStringLiteral("%1.%2.%3").arg(base).arg(AiNumber).arg(suffix);
}

QByteArray TLogFile::EntryText(const TLogEntry& AEntry) {
    QByteArray text;
    if (!AEntry.sHead.isEmpty()) {
        text += AEntry.sHead.toUtf8();
        text += '\n';
    }
    text += TLogStore::NormalizeLineEnds(AEntry.sMsg).toUtf8();
    text += '\n';
    return text;
}

bool TLogFile::Start(const QString& AsPath) {
    Stop();
    FsError.clear();
    FsPath = AsPath;
    // Go on where the series ends: its last file, unless that one is full.
    int last = 0;
    // The count stops at the first number missing: with a.1.log and a.3.log there, a.1.log is
    // taken as the last.
    while (last < INT_MAX && QFileInfo::exists(SeriesPath(AsPath, last + 1)))
        ++last;
    const int number = QFileInfo(SeriesPath(AsPath, last)).size() >= FiMaxBytes ? last + 1 : last;
    if (!Open(number)) return false;
    qCDebug(lcWorkbenchLog) << "log to file" << FFile.fileName() << "from byte" << FiFileBytes;
    return true;
}

bool TLogFile::Open(int AiNumber) {
    FFile.setFileName(SeriesPath(FsPath, AiNumber));
    // Unbuffered: what Flush writes is with the system at once, and survives the process.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        FsError = QStringLiteral("%1: %2").arg(FFile.fileName(), FFile.errorString());
        return false;
    }
    FiNumber = AiNumber;
    FiFileBytes = FFile.size();
    return true;
}

bool TLogFile::OpenNext() {
    FFile.close();
    int number = FiNumber + 1;
    while (QFileInfo::exists(SeriesPath(FsPath, number)) && number < INT_MAX)
        ++number;
    if (Open(number)) {
        qCDebug(lcWorkbenchLog) << "log file full, continued in" << FFile.fileName();
        return true;
    }
    Fail();
    return false;
}

void TLogFile::Stop() {
    if (!FFile.isOpen()) return;
    Flush();
    FFile.close();
    FFlushTimer.stop();
}

void TLogFile::Append(const TLogEntry& AEntry) {
    if (!FFile.isOpen()) return;
    const QByteArray text = EntryText(AEntry);
    const qint64 held = FiFileBytes + FPending.size();
    // Pending bytes count as if written. With a limit of 100, 80 in the file and 15 pending, an
    // entry of 10 goes to the next file, while one of 5 still fits. An empty file takes an entry
    // of any length; otherwise an oversized one would leave an empty file behind.
    if (held > 0 && held + text.size() > FiMaxBytes) {
        // What is pending belongs to the old file, so it is written before the change.
        if (!Flush() || !OpenNext()) return;
    }
    FPending += text;
    // A running timer is left alone: restarting it for every entry would put off the write as long
    // as entries keep coming.
    if (FPending.size() >= PendingLimit)
        Flush();
    else if (!FFlushTimer.isActive())
        FFlushTimer.start();
}

bool TLogFile::Flush() {
    FFlushTimer.stop();
    if (!FFile.isOpen()) return false;
    if (FPending.isEmpty()) return true;
    const qint64 written = FFile.write(FPending);
    if (written != FPending.size()) {
        FsError = QStringLiteral("%1: %2").arg(FFile.fileName(), FFile.errorString());
        Fail();
        return false;
    }
    FiFileBytes += written;
    FPending.clear();
    return true;
}

void TLogFile::Fail() {
    qCDebug(lcWorkbenchLog) << "log to file stopped:" << FsError;
    FPending.clear();
    FFile.close();
    FFlushTimer.stop();
    // Called last, so that the receiver finds the writer off.
    if (FOnFailed) FOnFailed(FsError);
}
