#include "infra/uLogSave.h"

#include <QSaveFile>

TLogSaveResult SaveLogText(const TLogStore& AStore, qint64 AiCount, const QString& AsPath,
                           const std::function<bool(qint64, qint64)>& AProgress) {
    TLogSaveResult result;
    QSaveFile file(AsPath);
    if (!file.open(QIODevice::WriteOnly)) {
        result.sError = file.errorString();
        return result;
    }
    constexpr qsizetype FlushBytes = 1 << 20;
    const qint64 count = std::min(AiCount, AStore.Count());
    // Text bytes plus one line end per line: the total the progress is measured against.
    const qint64 total = std::max<qint64>(1, AStore.TextBytes() + AStore.LineCount());
    qint64 written = 0;
    QByteArray buffer;
    buffer.reserve(FlushBytes + 4096);
    const auto flush = [&] {
        if (file.write(buffer) != buffer.size()) return false;
        written += buffer.size();
        buffer.clear();
        return true;
    };
    // AProgress may let the log take new entries, and the oldest go by its byte limit: the entries are
    // followed by their numbers at the start, and those gone before their turn are passed over.
    const qint64 first = AStore.Dropped();
    for (qint64 n = first; n < first + count; ++n) {
        const qint64 e = n - AStore.Dropped();
        if (e < 0) continue;
        if (AStore.HasHead(e)) {
            buffer += AStore.PartBytes(e, TLogPart::lpHead);
            buffer += '\n';
        }
        buffer += AStore.PartBytes(e, TLogPart::lpMsg);
        buffer += '\n';
        if (buffer.size() < FlushBytes) continue;
        if (!flush()) {
            result.sError = file.errorString();
            file.cancelWriting();
            return result;
        }
        if (AProgress && !AProgress(written, total)) {
            file.cancelWriting();
            result.bCanceled = true;
            return result;
        }
    }
    if (!flush() || !file.commit()) {
        result.sError = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (AProgress) AProgress(total, total);
    result.bOk = true;
    return result;
}
