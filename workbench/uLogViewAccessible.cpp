/*
 * Presents the log view to Qt's accessibility layer as one flat string and translates between
 * character offsets in it and log positions (entry, part, offset). No text is kept here: each
 * query that needs offsets builds a fresh window from the store over the entries the view picks,
 * so an offset holds only until those entries change. The factory makes one interface per view. In
 * the other direction, the view's notify methods query that same interface and send Qt the text
 * and selection it reports.
 */
#include "workbench/uLogViewAccessible.h"

#include "workbench/uLogView.h"

#include <QAccessibleWidget>

#include <mutex>

class TLogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLogViewAccessible(TLogView* AView) : QAccessibleWidget(AView, QAccessible::EditableText) {}

    // The result is a void pointer, so it must already point at the text interface base, the
    // second one; returning plain "this" would give callers the wrong address.
    void* interface_cast(QAccessible::InterfaceType AType) override {
        if (AType == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(AType);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text AType) const override {
        if (AType == QAccessible::Value) return Window().sText;
        QString text = QAccessibleWidget::text(AType);
        if (AType == QAccessible::Name && text.isEmpty()) text = QStringLiteral("Log");
        return text;
    }

    // ---- text

    QString text(int AiStart, int AiEnd) const override {
        // The end is clamped against the clamped start, so a reversed range gives an empty string:
        // with 10 characters, (8, 3) becomes (8, 8).
        const TWindow w = Window();
        AiStart = std::clamp(AiStart, 0, int(w.sText.size()));
        AiEnd = std::clamp(AiEnd, AiStart, int(w.sText.size()));
        return w.sText.mid(AiStart, AiEnd - AiStart);
    }
    int characterCount() const override { return int(Window().sText.size()); }

    void selection(int AiIndex, int* AiStart, int* AiEnd) const override {
        *AiStart = *AiEnd = 0;
        if (AiIndex != 0) return;
        const TWindow w = Window();
        const TLogView* v = View();
        if (!v->HasSelection()) return;
        *AiStart = w.OffsetOf(std::min(v->FSelAnchor, v->FSelCursor));
        *AiEnd = w.OffsetOf(std::max(v->FSelAnchor, v->FSelCursor));
    }
    // A selection lying wholly outside the window has both ends mapped to the same offset and
    // counts as none.
    int selectionCount() const override {
        int from = 0, to = 0;
        selection(0, &from, &to);
        return to > from ? 1 : 0;
    }
    void addSelection(int AiStart, int AiEnd) override { setSelection(0, AiStart, AiEnd); }
    void removeSelection(int AiIndex) override {
        if (AiIndex == 0) View()->SetSelection(View()->FSelCursor, View()->FSelCursor);
    }
    // Both ends are resolved against one window before the view changes, since a new selection can
    // alter which entries the next window covers. AiEnd becomes the moving end, where the caret is
    // reported.
    void setSelection(int AiIndex, int AiStart, int AiEnd) override {
        if (AiIndex != 0) return;
        const TWindow w = Window();
        View()->SetSelection(w.PosOf(AiStart), w.PosOf(AiEnd));
    }
    int cursorPosition() const override { return Window().OffsetOf(View()->FSelCursor); }
    void setCursorPosition(int AiPosition) override {
        const TLogPos pos = Window().PosOf(AiPosition);
        View()->SetSelection(pos, pos);
    }

    QRect characterRect(int AiOffset) const override {
        TLogView* v = View();
        const QRect r = v->CharacterRect(Window().PosOf(AiOffset));
        if (r.isEmpty()) return QRect();
        return QRect(v->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // Takes screen coordinates; a point outside the viewport gives -1 and is not matched to the
    // nearest text.
    int offsetAtPoint(const QPoint& APoint) const override {
        TLogView* v = View();
        const QPoint local = v->viewport()->mapFromGlobal(APoint);
        if (!v->viewport()->rect().contains(local)) return -1;
        return Window().OffsetOf(v->PosAt(local));
    }
    void scrollToSubstring(int AiStart, int) override { View()->ShowEntry(Window().PosOf(AiStart).iEntry); }

    // A part has one style throughout, so the range returned is the whole head or message around
    // the offset. Outside the text the range is empty and so is the result.
    QString attributes(int AiOffset, int* AiStart, int* AiEnd) const override {
        const TWindow w = Window();
        *AiStart = *AiEnd = AiOffset;
        const TSpan* span = w.SpanAt(AiOffset);
        if (!span) return QString();
        *AiStart = span->iOffset;
        *AiEnd = span->iOffset + span->iLength;
        const TLogStyle& style = View()->Store().Style(span->Start.iEntry);
        if (span->Start.iPart == 0) return QStringLiteral("font-size:%1pt;").arg(style.iHeadFontSize);
        QString attrs = QStringLiteral("font-size:%1pt;font-weight:%2;")
                            .arg(style.iMsgFontSize)
                            .arg(style.bMsgBold ? 700 : 400);
        if (style.MsgColor.isValid())
            attrs += QStringLiteral("color:rgb(%1,%2,%3);")
                         .arg(style.MsgColor.red())
                         .arg(style.MsgColor.green())
                         .arg(style.MsgColor.blue());
        return attrs;
    }

private:
    // One part (head or message) of an entry and where it starts in the text; parts are separated by LF.
    struct TSpan {
        TLogPos Start;
        int iOffset;
        int iLength;
    };
    // Spans stand in text order with exactly one LF between neighbours. A head "12:00" and a
    // message "Ready" give spans at 0 (length 5) and 6 (length 5), 11 characters in all.
    struct TWindow {
        std::vector<TSpan> Spans;
        QString sText;

        const TSpan* SpanAt(int AiOffset) const {
            // The end of a span is included, so the LF belongs to the part before it: in the
            // example 5 is still the head and 6 the message. Only offsets below 0 or past the last
            // span find nothing.
            for (const TSpan& s : Spans)
                if (AiOffset <= s.iOffset + s.iLength) return AiOffset >= s.iOffset ? &s : nullptr;
            return nullptr;
        }
        TLogPos PosOf(int AiOffset) const {
            // With no entries there is still a valid-looking position to return: the start of the
            // message of entry 0.
            if (Spans.empty()) return TLogPos{0, 1, 0};
            for (const TSpan& s : Spans)
                if (AiOffset <= s.iOffset + s.iLength)
                    return TLogPos{s.Start.iEntry, s.Start.iPart, std::max(0, AiOffset - s.iOffset)};
            const TSpan& last = Spans.back();
            return TLogPos{last.Start.iEntry, last.Start.iPart, last.iLength};
        }
        // A place before the text counts as its start, one after it as its end.
        int OffsetOf(const TLogPos& APos) const {
            // Spans ascend, so the first one starting after APos is the nearest text that follows.
            // In the example a selection from above the window to below it maps to 0 and 11.
            for (const TSpan& s : Spans) {
                if (APos < s.Start) return s.iOffset;
                if (APos.iEntry == s.Start.iEntry && APos.iPart == s.Start.iPart)
                    return s.iOffset + std::clamp(APos.iOffset, 0, s.iLength);
            }
            return int(sText.size());
        }
    };

    TLogView* View() const { return static_cast<TLogView*>(widget()); }

    TWindow Window() const {
        TWindow w;
        TLogView* v = View();
        const TLogStore& store = v->Store();
        const auto [first, last] = v->AccessibleEntries();
        for (qint64 e = first; e <= last; ++e) {
            for (int part = store.FirstPart(e); part <= 1; ++part) {
                // The LF goes in before the span's offset is read from the text size; the other
                // way round, each later span would start one character early.
                if (!w.Spans.empty()) w.sText += QLatin1Char('\n');
                const QString text = store.Part(e, part);
                w.Spans.push_back({TLogPos{e, part, 0}, int(w.sText.size()), int(text.size())});
                w.sText += text;
            }
        }
        return w;
    }
};

namespace {

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* LogViewFactory(const QString&, QObject* AObject) {
    if (auto* view = qobject_cast<TLogView*>(AObject)) return new TLogViewAccessible(view);
    return nullptr;
}

} // namespace

void InstallLogViewAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(LogViewFactory); });
}

// ---- the view's side

void TLogView::NotifyAccessibleText() {
    // Building the window text costs work on each change, so it is skipped while no assistive
    // technology is active.
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this);
    if (!iface || !iface->textInterface()) return;
    const QString text = iface->text(QAccessible::Value);
    if (text == FsAccessibleText) return;
    // The event takes the old text before the field is overwritten. It reports the whole text as
    // replaced from offset 0, even when the view moved by one entry.
    QAccessibleTextUpdateEvent event(this, 0, FsAccessibleText, text);
    FsAccessibleText = text;
    QAccessible::updateAccessibility(&event);
}

void TLogView::NotifyAccessibleSelection() {
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this);
    if (!iface || !iface->textInterface()) return;
    int from = 0, to = 0;
    iface->textInterface()->selection(0, &from, &to);
    QAccessibleTextSelectionEvent event(this, from, to);
    // The event assumes the caret is at the selection's end; after a backward selection it is at
    // the start, so it is set explicitly.
    event.setCursorPosition(iface->textInterface()->cursorPosition());
    QAccessible::updateAccessibility(&event);
}
