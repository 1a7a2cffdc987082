#include "workbench/uLogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

TLogViewSink::TLogViewSink(QPlainTextEdit* AEdit) : FEdit(AEdit) {
    FEdit->setReadOnly(true);
    FEdit->setUndoRedoEnabled(false);
    FEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TLogViewSink::AppendEntry(const TLogEntry& AEntry) {
    FiLineCount += (AEntry.sHead.isEmpty() ? 1 : 2) + AEntry.sMsg.count(QLatin1Char('\n'));
    if (QThread::currentThread() == thread()) {
        AppendOnUiThread(AEntry);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, AEntry] { AppendOnUiThread(AEntry); }, Qt::QueuedConnection);
}

void TLogViewSink::Clear() {
    FiLineCount = 0;
    if (QThread::currentThread() == thread()) {
        if (FEdit) FEdit->clear();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FEdit) FEdit->clear();
        },
        Qt::QueuedConnection);
}

void TLogViewSink::AppendOnUiThread(const TLogEntry& AEntry) {
    if (!FEdit) return;
    QTextDocument* doc = FEdit->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const bool empty = doc->isEmpty();
    const auto addLine = [&](const QString& AsText, const QTextCharFormat& AFormat, bool AbFirst) {
        if (!AbFirst) cursor.insertBlock();
        cursor.insertText(AsText, AFormat);
    };
    const QBrush windowText = FEdit->palette().brush(QPalette::Text);
    if (!AEntry.sHead.isEmpty()) {
        QTextCharFormat head;
        head.setForeground(windowText);
        head.setFontPointSize(AEntry.iHeadFontSize);
        head.setFontWeight(QFont::Normal);
        addLine(AEntry.sHead, head, empty);
    }
    QTextCharFormat msg;
    msg.setForeground(AEntry.MsgColor.isValid() ? QBrush(AEntry.MsgColor) : windowText);
    msg.setFontPointSize(AEntry.iMsgFontSize);
    msg.setFontWeight(AEntry.bMsgBold ? QFont::Bold : QFont::Normal);
    addLine(AEntry.sMsg, msg, empty && AEntry.sHead.isEmpty());
    cursor.endEditBlock();
    if (AEntry.bScrollCaret && !FbScrollPending) {
        // One scroll per burst of entries, after they are laid out.
        FbScrollPending = true;
        QTimer::singleShot(0, this, [this] { ScrollToEnd(); });
    }
}

void TLogViewSink::ScrollToEnd() {
    FbScrollPending = false;
    if (FEdit) FEdit->verticalScrollBar()->setValue(FEdit->verticalScrollBar()->maximum());
}
