#pragma once
// The window's log box: a plain-text view that shows each entry's head line and message line with the
// entry's colour, weight and sizes, and keeps its last line in view.

#include "infra/uRichEditCtrl.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <atomic>

class TLogViewSink : public QObject, public ILogSink {
    Q_OBJECT
public:
    // Shared by the log controllers that write to it; it only watches the view, which may go first.
    explicit TLogViewSink(QPlainTextEdit* AEdit);

    // Safe from any thread: entries written elsewhere are shown on the view's thread, in order.
    void AppendEntry(const TLogEntry& AEntry) override;
    qint64 LineCount() const override { return FiLineCount.load(); }
    void Clear() override;

    QPlainTextEdit* Edit() const { return FEdit; }

private:
    void AppendOnUiThread(const TLogEntry& AEntry);
    void ScrollToEnd();

    QPointer<QPlainTextEdit> FEdit;
    std::atomic<qint64> FiLineCount{0};
    bool FbScrollPending = false;
};
