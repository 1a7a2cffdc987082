/*
 * Shows log entries in a scroll area that lays out just the entries it needs and draws them
 * itself. Append puts an entry in the store and starts a short timer, whose Frame brings scroll
 * bar, picture and assistive technology up to date together. The position is either "following the
 * end" or a top entry with a pixel offset, and painting, mouse hits and character rectangles all
 * start from VisibleEntries. Entry numbers count from the oldest entry still held, so whatever
 * keeps one must be shifted when old entries go. Searches run in short steps between events. The
 * sink at the end carries entries from other threads to the thread it lives in.
 */
#include "workbench/uLogView.h"

#include "infra/uLogFile.h"
#include "infra/uLogSave.h"
#include "infra/uResStrings.h"
#include "platform/uDiagnostics.h"
#include "workbench/uLogFindBar.h"
#include "workbench/uLogViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <climits>

namespace {

constexpr int Margin = 4;      // left and right of the text, below the last line
constexpr int FrameMs = 25;    // new entries are shown at most this often
constexpr int FindStepMs = 20; // a search holds the window at most this long at a time
// Assistive technology reads the selected entries as well while they hold no more text than this.
constexpr qint64 AccessibleSelectionBytes = 256 * 1024;
// Laid-out entries kept, counted in characters (a laid-out character costs some 30 bytes): several
// screens full, whatever the length of the entries.
constexpr int LayoutCostBase = 64;
constexpr int LayoutCostKept = 96 * 1024;

// Breaks the text into lines of AiWidth pixels, stacks them from y = 0 and gives the total height,
// rounded up, in AiHeight. QTextLayout does not break at '\n', so line separators take its place,
// one character for one: an offset in the layout is the same offset in the stored text.
std::unique_ptr<QTextLayout> LayOut(const QString& AsText, const QFont& AFont, int AiWidth,
                                    const QPaintDevice* ADevice, int& AiHeight) {
    QString shown = AsText;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, AFont, ADevice);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(AiWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    AiHeight = qCeil(y);
    return layout;
}

// The character offset in ALayout nearest to the local point (AiX, AiY).
int OffsetAt(const QTextLayout& ALayout, int AiX, int AiY) {
    const int lines = ALayout.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = ALayout.lineAt(i);
        // A point above the first line counts as in the first, one below the last as in the last,
        // so a layout with lines yields an offset for whatever y comes in.
        if (AiY < line.y() + line.height() || i == lines - 1) return line.xToCursor(AiX);
    }
    return 0;
}

// Own entries of the view (about the log file) go to a controller of their own, so they look like the rest.
class TViewOwnSink : public ILogSink {
public:
    explicit TViewOwnSink(TLogView* AView) : FView(AView) {}
    void AppendEntry(const TLogEntry& AEntry) override { FView->Append(AEntry); }
    qint64 LineCount() const override { return FView->Store().LineCount(); }
    void Clear() override { FView->Clear(); }

private:
    TLogView* FView;
};

bool IsSpace(QChar c) {
    return c.isSpace() || c == QChar::LineSeparator;
}

} // namespace

struct TLogView::TEntryLayout {
    std::unique_ptr<QTextLayout> Head; // null: the entry has no head
    std::unique_ptr<QTextLayout> Msg;
    int iTopPad = 0; // the first entry keeps a margin above it
    int iHeadHeight = 0;
    // iTopPad, iHeadHeight and the height of the message together: the distance from this entry's
    // top to the next one's.
    int iHeight = 0;
};

TLogView::TLogView(QWidget* AParent)
    : QAbstractScrollArea(AParent), FStore(std::make_shared<TLogStore>()), FLayouts(LayoutCostKept) {
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    FFrameTimer.setSingleShot(true);
    FFrameTimer.setInterval(FrameMs);
    connect(&FFrameTimer, &QTimer::timeout, this, &TLogView::Frame);
    FAutoScroll.setInterval(50);
    connect(&FAutoScroll, &QTimer::timeout, this, &TLogView::AutoScrollTick);
    FFindTimer.setSingleShot(true);
    // With an interval of 0 the next step of a search runs once the waiting events are handled, so
    // typing and painting go on between steps.
    FFindTimer.setInterval(0);
    connect(&FFindTimer, &QTimer::timeout, this, &TLogView::ContinueFind);

    FFindBar = new TLogFindBar(this);
    connect(FFindBar, &TLogFindBar::FindNext, this, &TLogView::FindNext);
    connect(FFindBar, &TLogFindBar::FindPrevious, this, &TLogView::FindPrevious);
    // Forward and including the current match: when "er" grows to "err", the match in sight can
    // stay the match instead of being skipped.
    connect(FFindBar, &TLogFindBar::TextEdited, this, [this] { StartFind(true, true); });
    connect(FFindBar, &TLogFindBar::Closed, this, [this] {
        // A search can still be between two steps when the bar closes. The timer is stopped as
        // well as the search, or a later step would run with no bar to report to.
        FFindTimer.stop();
        FSearch.Cancel();
        EndMatch();
        setFocus();
    });

    FNewEntries = new QToolButton(this);
    FNewEntries->setObjectName("btnLogNewEntries");
    FNewEntries->setText(QStringLiteral("new entries ↓"));
    FNewEntries->setToolTip(QStringLiteral("Entries arrived below: go to the newest"));
    FNewEntries->setAccessibleName(QStringLiteral("New log entries"));
    FNewEntries->setAccessibleDescription(QStringLiteral("Entries arrived below; press to go to the newest"));
    FNewEntries->setFocusPolicy(Qt::NoFocus);
    FNewEntries->setCursor(Qt::PointingHandCursor);
    FNewEntries->setStyleSheet(
        QStringLiteral("QToolButton { background: palette(highlight); color: palette(highlighted-text);"
                       " border: none; border-radius: 9px; padding: 2px 10px; }"));
    FNewEntries->hide();
    connect(FNewEntries, &QToolButton::clicked, this, [this] {
        ScrollToEnd();
        setFocus();
    });

    FLogFile = new TLogFile(this);
    FLogFile->RegisterOnFailed([this](const QString& AsWhy) {
        LogOwn(TeLineType::ltWarn, QStringLiteral("Log to file stopped: %1").arg(AsWhy));
    });

    FHooks.AskSavePath = [this] {
        const QString name =
            QStringLiteral("log-%1.txt")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save log"), QDir::home().filePath(name),
                                            QStringLiteral("Text files (*.txt);;All files (*)"));
    };
    FHooks.ShowError = [this](const QString& AsText) {
        QMessageBox::warning(this, QStringLiteral("Log"), AsText);
    };
    FHooks.AskLogFilePath = [this](const QString& AsLast) {
        const QString start =
            !AsLast.isEmpty()
                ? AsLast
                : QDir::home().filePath(
                      QStringLiteral("orvex-log-%1.txt")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        // An existing file is appended to, never overwritten: no question about replacing it.
        return QFileDialog::getSaveFileName(this, QStringLiteral("Log to file"), start,
                                            QStringLiteral("Text files (*.txt *.log);;All files (*)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    InstallLogViewAccessibility();
}

TLogView::~TLogView() {
    // Pending entries are written now; a failure at this point has no log left to be told in.
    FLogFile->RegisterOnFailed({});
    FLogFile->Stop();
}

// An empty member leaves the hook in place that was there before. The constructor fills in all
// three, so the view calls them without a check.
void TLogView::SetHooks(THooks AHooks) {
    if (AHooks.AskSavePath) FHooks.AskSavePath = std::move(AHooks.AskSavePath);
    if (AHooks.ShowError) FHooks.ShowError = std::move(AHooks.ShowError);
    if (AHooks.AskLogFilePath) FHooks.AskLogFilePath = std::move(AHooks.AskLogFilePath);
}

// ---- entries

qint64 TLogView::Append(const TLogEntry& AEntry) {
    // This has to come before the entry is stored: AnchorToBottom measures from the last entry in
    // the store, so afterwards it would bring the new entry into sight.
    if (FbFollow && (!AEntry.bScrollCaret || FbSelecting)) {
        // An entry that asks not to be scrolled to, or text being selected: the view stays where it is.
        AnchorToBottom();
        FbFollow = false;
    }
    // Storing an entry can push out old ones. Both counters are read before and compared after:
    // the entries gone shift the view's numbers, the lines gone are returned so that a sink can
    // lower its own count.
    const qint64 dropped = FStore->Dropped();
    const qint64 droppedLines = FStore->DroppedLines();
    FStore->Append(AEntry);
    if (!FbFollow) FbArrivedAway = true;
    if (FStore->Dropped() > dropped) EntriesGone(FStore->Dropped() - dropped);
    ScheduleFrame();
    const qint64 gone = FStore->DroppedLines() - droppedLines;
    // Last: a write that fails says so in the log, an entry of its own.
    FLogFile->Append(AEntry);
    return gone;
}

void TLogView::SetByteLimit(qint64 AiBytes) {
    FStore->SetByteLimit(AiBytes);
}

// The oldest AiCount entries went: every entry number the view keeps moves down with them.
void TLogView::EntriesGone(qint64 AiCount) {
    qCDebug(lcWorkbenchLog) << AiCount << "oldest entries went; the log holds" << FStore->TextBytes()
                            << "bytes";
    FLayouts.clear(); // kept by number
    if (!FbFollow) {
        // The entry in sight stays in sight; when it went too, the view shows the oldest left.
        FiTop -= AiCount;
        // With 3 entries gone, a top of 10 becomes 7 and shows the same entry. A top of 2 becomes
        // -1: it is set to 0, and the pixel offset goes too, as it was measured in an entry that
        // no longer exists.
        if (FiTop < 0) {
            FiTop = 0;
            FiTopOffset = 0;
        }
    }
    const TLogPos start{0, FStore->FirstPart(0), 0};
    // A position in an entry that went moves to the start of the oldest one left.
    const auto moved = [&](TLogPos APos) {
        APos.iEntry -= AiCount;
        return APos.iEntry < 0 ? start : APos;
    };
    // The later end decides. With 5 entries gone, a selection from entry 3 to entry 8 keeps its
    // rest, from the start of entry 0 to entry 3; one from 1 to 4 has nothing left and is emptied.
    if (std::max(FSelAnchor, FSelCursor).iEntry < AiCount) {
        FSelAnchor = FSelCursor = TLogPos(); // the selection went whole
    } else {
        FSelAnchor = moved(FSelAnchor);
        FSelCursor = moved(FSelCursor);
    }
    // A match is not cut short as a selection is: it goes as soon as the entry it starts in goes.
    if (FbHasMatch && FMatchFrom.iEntry < AiCount) {
        FbHasMatch = false;
    } else if (FbHasMatch) {
        FMatchFrom = moved(FMatchFrom);
        FMatchTo = moved(FMatchTo);
    }
    viewport()->update();
}

void TLogView::Clear() {
    qCDebug(lcWorkbenchLog) << "cleared:" << FStore->Count() << "entries," << FStore->LineCount() << "lines,"
                            << FStore->TextBytes() << "bytes";
    // A save in progress keeps the old contents until it is done.
    if (FStore.use_count() > 1) {
        // The fresh store knows nothing of the limit set earlier, so it is carried over. The old
        // store lives on until the save lets go of it.
        const qint64 limit = FStore->ByteLimit();
        FStore = std::make_shared<TLogStore>();
        FStore->SetByteLimit(limit);
    } else {
        FStore->Clear();
    }
    FLayouts.clear();
    FiTop = 0;
    FiTopOffset = 0;
    FbFollow = true;
    FbArrivedAway = false;
    FSelAnchor = FSelCursor = TLogPos();
    FFindTimer.stop();
    FSearch.Cancel();
    FbHasMatch = false;
    FFindBar->SetStatus(QString());
    SyncScrollBar();
    viewport()->update();
}

QString TLogView::ToPlainText() const {
    if (FStore->Count() == 0) return QString();
    return FStore->Text(TLogPos{0, FStore->FirstPart(0), 0}, FStore->End());
}

// ---- layout

int TLogView::TextWidth() const {
    // Keeps the width positive for the layout however narrow the window gets: a viewport of 10
    // pixels would leave 10 - 8 = 2, and 16 is used.
    return std::max(16, viewport()->width() - 2 * Margin);
}

void TLogView::InvalidateLayouts() {
    FLayouts.clear();
    // TextWidth gives at least 16, so -1 matches no width and the next LayoutOf starts afresh.
    FiLayoutWidth = -1;
}

// Layouts are cached by entry number and hold for one text width; another width empties the cache
// first. The caller gets a shared pointer, so a layout in use outlives its removal when later
// entries need the room.
std::shared_ptr<const TLogView::TEntryLayout> TLogView::LayoutOf(qint64 AiEntry) {
    const int width = TextWidth();
    if (width != FiLayoutWidth) {
        FLayouts.clear();
        FiLayoutWidth = width;
    }
    if (const auto* cached = FLayouts.object(AiEntry)) return *cached;
    auto layout = std::make_shared<TEntryLayout>();
    const TLogStyle& style = FStore->Style(AiEntry);
    qsizetype chars = 0;
    if (FStore->HasHead(AiEntry)) {
        QFont head = font();
        head.setPointSize(style.iHeadFontSize);
        head.setBold(false);
        const QString text = FStore->Head(AiEntry);
        chars += text.size();
        layout->Head = LayOut(text, head, width, viewport(), layout->iHeadHeight);
    }
    QFont msg = font();
    msg.setPointSize(style.iMsgFontSize);
    msg.setBold(style.bMsgBold);
    const QString text = FStore->Msg(AiEntry);
    chars += text.size();
    int msgHeight = 0;
    layout->Msg = LayOut(text, msg, width, viewport(), msgHeight);
    // The pad belongs to the number 0, not to a particular entry. When old entries go, another
    // entry becomes 0 and must be laid out again; EntriesGone empties the cache and so sees to
    // that.
    layout->iTopPad = AiEntry == 0 ? Margin : 0;
    layout->iHeight = layout->iTopPad + layout->iHeadHeight + msgHeight;
    // QCache refuses and deletes an object that costs more than the whole cache, so the cost is
    // capped. An entry of 100 characters costs 164; one of 200000 costs 98304 instead of 200064,
    // which pushes the others out but is kept itself.
    const qsizetype cost = std::min<qsizetype>(LayoutCostBase + chars, LayoutCostKept);
    FLayouts.insert(AiEntry, new std::shared_ptr<const TEntryLayout>(layout), cost);
    return layout;
}

int TLogView::HeightOf(qint64 AiEntry) {
    return LayoutOf(AiEntry)->iHeight;
}

// Finds the top entry, and how many of its pixels are hidden above, for which the last entry ends
// just over the lower margin. It adds heights from the end upwards and stops when the room is
// filled, so a long log costs no more than a screenful. With 100 pixels of room and heights of 30,
// 40 and 50 from the last upwards, the sum reaches 120: the third from last is the top, with 20
// pixels hidden.
std::pair<qint64, int> TLogView::BottomAnchor() {
    const qint64 count = FStore->Count();
    const int room = viewport()->height() - Margin;
    if (count == 0) return {0, 0};
    if (room <= 0) return {count - 1, 0};
    int height = 0;
    for (qint64 e = count - 1; e >= 0; --e) {
        height += HeightOf(e);
        if (height >= room) return {e, height - room};
    }
    return {0, 0}; // everything fits
}

void TLogView::AnchorToBottom() {
    std::tie(FiTop, FiTopOffset) = BottomAnchor();
}

// While following, the top is worked out anew on each call, so entries stored since the last frame
// are taken into account. The first entry starts at minus the offset and can be partly above the
// viewport. The result holds the layouts itself and does not depend on what the cache keeps.
std::vector<TLogView::TVisible> TLogView::VisibleEntries() {
    std::vector<TVisible> visible;
    if (FbFollow) AnchorToBottom();
    const qint64 count = FStore->Count();
    const int bottom = viewport()->height();
    int y = -FiTopOffset;
    for (qint64 e = FiTop; e < count && y < bottom; ++e) {
        std::shared_ptr<const TEntryLayout> layout = LayoutOf(e);
        const int height = layout->iHeight;
        visible.push_back({e, y, std::move(layout)});
        y += height;
    }
    return visible;
}

// While the view follows, FiTop can be out of date, since Append leaves it alone; it is brought up
// to date before it is read.
qint64 TLogView::TopEntry() {
    if (FbFollow) AnchorToBottom();
    return FiTop;
}

// The rectangle is in viewport coordinates and can reach beyond its edges for an entry partly in
// sight. An entry out of sight gives an empty one.
QRect TLogView::EntryRect(qint64 AiEntry) {
    for (const TVisible& v : VisibleEntries())
        if (v.iEntry == AiEntry) return QRect(0, v.iTop, viewport()->width(), v.Layout->iHeight);
    return QRect();
}

// ---- scrolling

int TLogView::StepPixels() const {
    return QFontMetrics(font()).lineSpacing() * 2;
}

// Walks from entry to entry until the offset lies inside the top one, laying out just those it
// passes. From entry 5 at offset 10, a move of -50 gives -40; entry 4, 30 high, makes it -10,
// entry 3, 25 high, makes it 15: the new top is entry 3 at offset 15.
void TLogView::ScrollByPixels(int AiDy) {
    const qint64 count = FStore->Count();
    if (count == 0 || AiDy == 0) return;
    if (FbFollow) AnchorToBottom();
    qint64 top = FiTop;
    int offset = FiTopOffset + AiDy;
    while (offset < 0 && top > 0)
        offset += HeightOf(--top);
    // Above entry 0 there is nothing to add, so what is still negative is cut off.
    offset = std::max(offset, 0);
    while (top < count - 1 && offset >= HeightOf(top))
        offset -= HeightOf(top++);
    const auto bottom = BottomAnchor();
    // Pairs compare by entry first, then by offset. Reaching or passing the bottom turns following
    // on, and stopping short of it turns it off. When the whole log fits, the bottom is {0, 0} and
    // the view follows wherever it is scrolled.
    FbFollow = std::pair(top, offset) >= bottom;
    if (FbFollow)
        std::tie(FiTop, FiTopOffset) = bottom;
    else
        std::tie(FiTop, FiTopOffset) = std::pair(top, offset);
    SyncScrollBar();
    viewport()->update();
}

void TLogView::ScrollToEnd() {
    FbFollow = true;
    AnchorToBottom();
    SyncScrollBar();
    viewport()->update();
}

void TLogView::ShowEntry(qint64 AiEntry) {
    const std::vector<TVisible> visible = VisibleEntries();
    for (const TVisible& v : visible)
        if (v.iEntry == AiEntry && v.iTop >= 0 && v.iTop + v.Layout->iHeight <= viewport()->height()) return;
    // Out of sight: bring it to a third of the way down, with what led to it above.
    FbFollow = false;
    // Following has to be off by now, or ScrollByPixels would go to the bottom before it moves.
    // With the entry at the very top, a viewport 300 high scrolls back by 100.
    FiTop = AiEntry;
    FiTopOffset = 0;
    ScrollByPixels(-viewport()->height() / 3);
    SyncScrollBar();
    viewport()->update();
}

void TLogView::SyncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // Not blocked: the area shows and hides the bar on its range signal. Our own moves are ignored below.
    const QScopedValueRollback<bool> syncing(FbSyncingBar, true);
    const auto [bottomTop, bottomOffset] = BottomAnchor();
    // The bar counts entries, not pixels, so a bottom inside an entry needs a value of its own.
    // For a bottom of entry 40 with 12 pixels hidden, the value 40 shows that entry from its top,
    // which is short of the end, and 41 stands for the end. Without hidden pixels 40 is the end
    // itself.
    const int maximum = static_cast<int>(std::min<qint64>(bottomTop + (bottomOffset > 0 ? 1 : 0), INT_MAX));
    bar->setRange(0, maximum);
    // One entry less than are in sight, so a page move leaves something to read on from.
    bar->setPageStep(std::max(1, static_cast<int>(VisibleEntries().size()) - 1));
    bar->setSingleStep(1);
    bar->setValue(FbFollow ? maximum : static_cast<int>(std::min<qint64>(FiTop, maximum)));
    UpdateNewEntriesMarker();
}

void TLogView::UpdateNewEntriesMarker() {
    // A view that follows has the new entries in sight, so there is nothing left to announce.
    if (FbFollow) FbArrivedAway = false;
    const bool show = FbArrivedAway && FStore->Count() > 0;
    if (show == FNewEntries->isVisible()) return;
    if (show) {
        FNewEntries->setText(GetResText(QStringLiteral("resLogNewEntries"))); // the language shown now
        PlaceOverlays();
        FNewEntries->raise();
    }
    FNewEntries->setVisible(show);
}

// Both overlays are children of the scroll area, not of its viewport. They are placed by the
// viewport's geometry, which leaves out the scroll bar, and have to be placed again when the size
// changes.
void TLogView::PlaceOverlays() {
    const QRect area = viewport()->geometry();
    FFindBar->adjustSize();
    FFindBar->move(area.right() - FFindBar->width() - Margin, area.top() + Margin);
    FNewEntries->adjustSize();
    FNewEntries->move(area.left() + (area.width() - FNewEntries->width()) / 2,
                      area.bottom() - FNewEntries->height() - Margin);
}

void TLogView::scrollContentsBy(int, int) {
    // The user moved the scroll bar: its value is the top entry.
    if (FbSyncingBar) return;
    QScrollBar* bar = verticalScrollBar();
    FbFollow = bar->value() >= bar->maximum();
    if (FbFollow) {
        AnchorToBottom();
    } else {
        FiTop = bar->value();
        // The bar knows whole entries only, so a move by the bar shows the top entry from its
        // first pixel.
        FiTopOffset = 0;
    }
    UpdateNewEntriesMarker();
    viewport()->update();
}

void TLogView::ScheduleFrame() {
    // A running timer is left to run out. Started again by each entry, it would never fire while
    // entries come every 10 ms; this way they show after 25 ms at most, as far as the event loop
    // is free.
    if (!FFrameTimer.isActive()) FFrameTimer.start();
}

void TLogView::Frame() {
    if (!isVisible()) return; // brought up to date when shown
    SyncScrollBar();
    viewport()->update();
    NotifyAccessibleText();
}

// ---- events

void TLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QColor text = palette().color(QPalette::Text);
    for (const TVisible& v : VisibleEntries()) {
        // Pad, head, message: PosAt and CharacterRect go through the same offsets, so a change
        // here has to be made there too, or clicks and reported rectangles miss the text.
        int y = v.iTop + v.Layout->iTopPad;
        if (v.Layout->Head) {
            painter.setPen(text);
            v.Layout->Head->draw(&painter, QPointF(Margin, y),
                                 Highlights(v.iEntry, 0, static_cast<int>(v.Layout->Head->text().size())));
            y += v.Layout->iHeadHeight;
        }
        const QColor colour = FStore->Style(v.iEntry).MsgColor;
        // An entry without a colour of its own takes the palette's text colour and so changes
        // along with the theme.
        painter.setPen(colour.isValid() ? colour : text);
        v.Layout->Msg->draw(&painter, QPointF(Margin, y),
                            Highlights(v.iEntry, 1, static_cast<int>(v.Layout->Msg->text().size())));
    }
}

// Turns the match and the selection into ranges within one part of an entry, with offsets counted
// from the start of that part: part 0 is the head, part 1 the message.
QList<QTextLayout::FormatRange> TLogView::Highlights(qint64 AiEntry, int AiPart, int AiLength) const {
    QList<QTextLayout::FormatRange> ranges;
    if (FbHasMatch && FMatchFrom.iEntry == AiEntry && FMatchFrom.iPart == AiPart) {
        QTextLayout::FormatRange match;
        match.start = FMatchFrom.iOffset;
        match.length = FMatchTo.iOffset - FMatchFrom.iOffset;
        match.format.setBackground(QColor(255, 215, 0));
        match.format.setForeground(QColor(0, 0, 0));
        ranges.append(match);
    }
    const TLogPos from = std::min(FSelAnchor, FSelCursor), to = std::max(FSelAnchor, FSelCursor);
    const TLogPos partStart{AiEntry, AiPart, 0}, partNext{AiEntry, AiPart + 1, 0};
    if (from < to && from < partNext && partStart < to) {
        // An end that lies in another part or entry leaves this part selected up to its edge. For
        // a selection from entry 3 to entry 5, the parts of entry 4 run from 0 to AiLength.
        const int start = (from.iEntry == AiEntry && from.iPart == AiPart) ? from.iOffset : 0;
        const int end = (to.iEntry == AiEntry && to.iPart == AiPart) ? to.iOffset : AiLength;
        if (end > start) {
            QTextLayout::FormatRange selection;
            selection.start = start;
            selection.length = end - start;
            selection.format.setBackground(palette().brush(QPalette::Highlight));
            selection.format.setForeground(palette().brush(QPalette::HighlightedText));
            ranges.append(selection);
        }
    }
    return ranges;
}

void TLogView::resizeEvent(QResizeEvent* AEvent) {
    QAbstractScrollArea::resizeEvent(AEvent);
    // At a new width the top entry can become shorter than what was hidden of it. HeightOf
    // measures it at the new width, and the offset stays below that: 70 hidden pixels of an entry
    // now 40 high become 39.
    if (!FbFollow) FiTopOffset = std::min(FiTopOffset, FStore->Count() ? HeightOf(FiTop) - 1 : 0);
    SyncScrollBar();
    PlaceOverlays();
}

void TLogView::showEvent(QShowEvent* AEvent) {
    QAbstractScrollArea::showEvent(AEvent);
    Frame();
}

void TLogView::changeEvent(QEvent* AEvent) {
    QAbstractScrollArea::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) {
        // LayoutOf notices a change of width but not of font, so the cached layouts have to be
        // dropped here.
        InvalidateLayouts();
        SyncScrollBar();
        viewport()->update();
    }
}

void TLogView::wheelEvent(QWheelEvent* AEvent) {
    const QPoint pixels = AEvent->pixelDelta();
    // A device that gives pixels is followed exactly. Otherwise one notch of 120 units is one and
    // a half steps, or three lines: at a line spacing of 16 the step is 32, and 120 * 3 * 32 / 2 /
    // 120 = 48. Multiplying first keeps parts of a notch, so 15 units still give 6 pixels. The
    // sign turns, since a positive delta means towards older entries.
    const int dy = !pixels.isNull() ? -pixels.y() : -AEvent->angleDelta().y() * 3 * StepPixels() / 2 / 120;
    ScrollByPixels(dy);
    AEvent->accept();
}

void TLogView::keyPressEvent(QKeyEvent* AEvent) {
    // A page falls one step short of the viewport, so two lines stay in sight for the reader; in a
    // very low window it is still a full step.
    const int page = std::max(StepPixels(), viewport()->height() - StepPixels());
    if (AEvent == QKeySequence::Copy) {
        Copy();
    } else if (AEvent == QKeySequence::SelectAll) {
        SelectAll();
    } else if (AEvent == QKeySequence::Find) {
        OpenFind();
    } else if (AEvent == QKeySequence::FindNext) {
        FindNext();
    } else if (AEvent == QKeySequence::FindPrevious) {
        FindPrevious();
    } else if (AEvent->key() == Qt::Key_Escape && FFindBar->isVisible()) {
        FFindBar->hide();
        // Sent on behalf of the bar, so the handler connected in the constructor stops the search
        // and takes back the focus just as when the bar closes itself.
        emit FFindBar->Closed();
    } else if (AEvent == QKeySequence::MoveToPreviousPage) {
        ScrollByPixels(-page);
    } else if (AEvent == QKeySequence::MoveToNextPage) {
        ScrollByPixels(page);
    } else if (AEvent == QKeySequence::MoveToPreviousLine) {
        ScrollByPixels(-StepPixels());
    } else if (AEvent == QKeySequence::MoveToNextLine) {
        ScrollByPixels(StepPixels());
    } else if (AEvent == QKeySequence::MoveToStartOfDocument || AEvent->key() == Qt::Key_Home) {
        FbFollow = false;
        FiTop = 0;
        FiTopOffset = 0;
        ScrollByPixels(-1); // settles whether the top is also the bottom
    } else if (AEvent == QKeySequence::MoveToEndOfDocument || AEvent->key() == Qt::Key_End) {
        ScrollToEnd();
    } else {
        QAbstractScrollArea::keyPressEvent(AEvent);
    }
}

// ---- selection

TLogPos TLogView::PosAt(const QPoint& APoint) {
    // Finds a position for points outside the viewport too, as a drag needs. Above the first entry
    // it is that entry's start, below the last one the end of its message. The first entry can
    // reach above the viewport, so a slightly negative y can still hit its hidden lines.
    const std::vector<TVisible> visible = VisibleEntries();
    if (visible.empty()) return TLogPos{0, 1, 0};
    const TVisible& first = visible.front();
    if (APoint.y() < first.iTop) return TLogPos{first.iEntry, FStore->FirstPart(first.iEntry), 0};
    const int x = APoint.x() - Margin;
    for (const TVisible& v : visible) {
        int y = APoint.y() - v.iTop;
        if (y >= v.Layout->iHeight) continue;
        // In the pad of entry 0 this goes below zero, and OffsetAt then takes the first line.
        y -= v.Layout->iTopPad;
        if (v.Layout->Head && y < v.Layout->iHeadHeight)
            return TLogPos{v.iEntry, 0, OffsetAt(*v.Layout->Head, x, y)};
        y -= v.Layout->iHeadHeight;
        return TLogPos{v.iEntry, 1, OffsetAt(*v.Layout->Msg, x, y)};
    }
    const TVisible& last = visible.back();
    return TLogPos{last.iEntry, 1, static_cast<int>(last.Layout->Msg->text().size())};
}

void TLogView::mousePressEvent(QMouseEvent* AEvent) {
    if (AEvent->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(AEvent);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const TLogPos pos = PosAt(AEvent->position().toPoint());
    // With Shift the old anchor stays, and the selection stretches or shrinks to the point
    // clicked.
    if (!(AEvent->modifiers() & Qt::ShiftModifier)) FSelAnchor = pos;
    FSelCursor = pos;
    FbSelecting = true;
    // An entry that arrives while the button is down makes Append stop following. The state is
    // kept from before, so that the release can bring it back after a mere click.
    FbFollowedAtPress = FbFollow;
    viewport()->update();
    NotifyAccessibleSelection();
}

void TLogView::mouseMoveEvent(QMouseEvent* AEvent) {
    if (!FbSelecting || !(AEvent->buttons() & Qt::LeftButton)) return;
    FDragPoint = AEvent->position().toPoint();
    DragTo(FDragPoint);
    // A pointer resting outside the viewport sends no more move events, so a timer goes on
    // scrolling until it comes back or the button is released.
    const bool outside = FDragPoint.y() < 0 || FDragPoint.y() >= viewport()->height();
    if (outside && !FAutoScroll.isActive())
        FAutoScroll.start();
    else if (!outside)
        FAutoScroll.stop();
}

void TLogView::mouseReleaseEvent(QMouseEvent* AEvent) {
    if (AEvent->button() != Qt::LeftButton) return;
    FbSelecting = false;
    FAutoScroll.stop();
    // A click without a selection leaves a following view following.
    if (FbFollowedAtPress && !HasSelection()) ScrollToEnd();
}

void TLogView::mouseDoubleClickEvent(QMouseEvent* AEvent) {
    if (AEvent->button() != Qt::LeftButton || FStore->Count() == 0) return;
    // A word here is a run of characters without spaces: an AT command, a value, a hex byte.
    const TLogPos pos = PosAt(AEvent->position().toPoint());
    const QString text = FStore->Part(pos.iEntry, pos.iPart);
    // Grows from the click in both directions up to a space or the end of the part. In "AT+CSQ OK"
    // an offset of 3 gives 0 to 6, and so does 6, the space right after the word. Between two
    // spaces nothing is selected.
    int from = std::clamp(pos.iOffset, 0, static_cast<int>(text.size()));
    int to = from;
    while (from > 0 && !IsSpace(text.at(from - 1)))
        --from;
    while (to < text.size() && !IsSpace(text.at(to)))
        ++to;
    SetSelection(TLogPos{pos.iEntry, pos.iPart, from}, TLogPos{pos.iEntry, pos.iPart, to});
    // The drag is over at this point, so a small move with the button still down does not disturb
    // the word.
    FbSelecting = false;
}

void TLogView::DragTo(const QPoint& APoint) {
    const TLogPos pos = PosAt(APoint);
    // Moves within the same character end here, without a repaint or a message to assistive
    // technology.
    if (pos == FSelCursor) return;
    FSelCursor = pos;
    viewport()->update();
    NotifyAccessibleSelection();
}

void TLogView::AutoScrollTick() {
    if (!FbSelecting) {
        FAutoScroll.stop();
        return;
    }
    // The further out the pointer, the faster the text moves, with half a step as the least. With
    // a step of 32, 5 pixels above the viewport scroll by 16 and 40 pixels by 40 at each tick.
    if (FDragPoint.y() < 0)
        ScrollByPixels(std::min(FDragPoint.y(), -StepPixels() / 2));
    else if (FDragPoint.y() >= viewport()->height())
        ScrollByPixels(std::max(FDragPoint.y() - viewport()->height(), StepPixels() / 2));
    // The pointer stayed but the text moved beneath it, so the end of the selection has to be
    // found again.
    DragTo(FDragPoint);
}

void TLogView::SetSelection(const TLogPos& AFrom, const TLogPos& ATo) {
    FSelAnchor = AFrom;
    FSelCursor = ATo;
    viewport()->update();
    NotifyAccessibleSelection();
}

void TLogView::SelectAll() {
    if (FStore->Count() == 0) return;
    SetSelection(TLogPos{0, FStore->FirstPart(0), 0}, FStore->End());
}

QString TLogView::SelectedText() const {
    return FStore->Text(std::min(FSelAnchor, FSelCursor), std::max(FSelAnchor, FSelCursor));
}

bool TLogView::Copy() const {
    if (!HasSelection()) return true;
    const TLogPos from = std::min(FSelAnchor, FSelCursor), to = std::max(FSelAnchor, FSelCursor);
    // Measured before the text is put together, so a huge selection is turned down without
    // building it. The store is asked by entry number, so entries selected in part count whole,
    // and a selection can be refused that is itself a little under the limit.
    const qint64 bytes = FStore->BytesOf(from.iEntry, to.iEntry);
    if (bytes > FiCopyLimit) {
        FHooks.ShowError(
            QStringLiteral("The selection holds %1 MB of text, too much to copy. Use \"Save log…\" "
                           "to keep the whole log.")
                .arg(bytes / 1000000.0, 0, 'f', 1));
        return false;
    }
    QApplication::clipboard()->setText(SelectedText());
    return true;
}

// ---- context menu

QMenu* TLogView::CreateContextMenu() {
    // Built anew for each use, so language, enabled states and the file in use are those of the
    // moment. The menu belongs to the view; contextMenuEvent has it deleted on closing, and
    // another caller has to delete it or leave it until the view goes.
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(GetResText(QStringLiteral("resLogCopy")), this, [this] { Copy(); });
    copy->setObjectName("actLogCopy");
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    QAction* all = menu->addAction(GetResText(QStringLiteral("resCptSelectAll")), this, &TLogView::SelectAll);
    all->setObjectName("actLogSelectAll");
    all->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction* find = menu->addAction(GetResText(QStringLiteral("resLogFind")), this, &TLogView::OpenFind);
    find->setObjectName("actLogFind");
    find->setShortcut(QKeySequence::Find);
    QAction* save = menu->addAction(GetResText(QStringLiteral("resLogSave")), this, &TLogView::SaveAs);
    save->setObjectName("actLogSave");
    save->setEnabled(FStore->Count() > 0);
    QAction* toFile =
        menu->addAction(GetResText(QStringLiteral("resLogToFile")), this, &TLogView::ChooseLogFile);
    toFile->setObjectName("actLogToFile");
    toFile->setCheckable(true);
    // The tick tells whether a file is being written. Choosing the entry asks for a file in either
    // case; stopping has an entry of its own.
    toFile->setChecked(FLogFile->IsOn());
    if (FLogFile->IsOn()) {
        toFile->setToolTip(QStringLiteral("Writing to %1").arg(FLogFile->CurrentPath()));
        menu->setToolTipsVisible(true);
    }
    QAction* stop = menu->addAction(GetResText(QStringLiteral("resLogToFileStop")), this, [this] {
        StopLogFile();
        // The signal goes out for a choice made in the menu. StopLogFile called from code sends
        // none, so a listener can tell the user's wish from the program's own steps.
        emit LogFileChosen(false, FLogFile->Path());
    });
    stop->setObjectName("actLogToFileStop");
    stop->setEnabled(FLogFile->IsOn());
    return menu;
}

void TLogView::contextMenuEvent(QContextMenuEvent* AEvent) {
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(AEvent->globalPos());
}

// ---- find

void TLogView::OpenFind() {
    // A selection within one part becomes the text to find; one that spans parts leaves the last
    // search text there. Setting it starts no search, as the bar reports typed changes only.
    if (HasSelection() && FSelAnchor.iEntry == FSelCursor.iEntry && FSelAnchor.iPart == FSelCursor.iPart)
        FFindBar->Edit()->setText(SelectedText());
    FFindBar->Open();
    FFindBar->adjustSize();
    const QRect area = viewport()->geometry();
    FFindBar->move(area.right() - FFindBar->width() - Margin, area.top() + Margin);
}

void TLogView::FindNext() {
    StartFind(true, false);
}

void TLogView::FindPrevious() {
    StartFind(false, false);
}

void TLogView::StartFind(bool AbForward, bool AbIncludeCurrent) {
    FFindTimer.stop();
    const QString needle = FFindBar->Text();
    if (needle.isEmpty()) {
        FSearch.Cancel();
        EndMatch();
        FFindBar->SetStatus(QString());
        return;
    }
    TLogPos from;
    // Going on starts one character after the start of the match, not after its end, so
    // overlapping matches count: after "aa" at offset 0 of "aaa" the search starts at 1. While
    // typing it starts at the match itself. Without a match the start of the selection is used,
    // and failing that the top entry in sight.
    if (FbHasMatch)
        from = (AbForward && !AbIncludeCurrent)
                   ? TLogPos{FMatchFrom.iEntry, FMatchFrom.iPart, FMatchFrom.iOffset + 1}
                   : FMatchFrom;
    else if (HasSelection())
        from = std::min(FSelAnchor, FSelCursor);
    else
        from = TLogPos{TopEntry(), 0, 0};
    FSearch.Start(*FStore, needle, from, AbForward);
    FFindClock.start();
    // The first step is taken at once, so a short search is finished before this returns and
    // FindFinished can go out during the call.
    ContinueFind();
}

void TLogView::ContinueFind() {
    // Each call does one step of limited time. While the search is running, the timer calls again;
    // a match or the end of the search does not start it again. The store is handed in anew for
    // each step, since entries can arrive in between.
    switch (FSearch.Step(*FStore, FindStepMs)) {
    case TLogSearch::TeState::fsIdle:
        return;
    case TLogSearch::TeState::fsRunning:
        FFindBar->SetStatus(QStringLiteral("Searching…"));
        FFindTimer.start();
        return;
    case TLogSearch::TeState::fsFound:
        FbHasMatch = true;
        // Copied out of the search, because from now on EntriesGone has to keep these positions in
        // line with the entry numbers.
        FMatchFrom = FSearch.MatchFrom();
        FMatchTo = FSearch.MatchTo();
        FFindBar->SetStatus(QString());
        qCDebug(lcWorkbenchLog) << "found in entry" << FMatchFrom.iEntry << "after" << FFindClock.elapsed()
                                << "ms";
        ShowEntry(FMatchFrom.iEntry);
        viewport()->update();
        emit FindFinished(true);
        return;
    case TLogSearch::TeState::fsNotFound:
        // The earlier match loses its highlight too, so "Not found" does not stand beside a marked
        // text that belongs to another search.
        EndMatch();
        qCDebug(lcWorkbenchLog) << "not found after" << FFindClock.elapsed() << "ms";
        FFindBar->SetStatus(QStringLiteral("Not found"));
        emit FindFinished(false);
        return;
    }
}

void TLogView::EndMatch() {
    FbHasMatch = false;
    viewport()->update();
}

// ---- save

void TLogView::SaveAs() {
    const QString path = FHooks.AskSavePath();
    if (!path.isEmpty()) SaveTo(path);
}

bool TLogView::SaveTo(const QString& AsPath) {
    // Held here, the contents stay whole even if the log is cleared while the file is written.
    const std::shared_ptr<TLogStore> store = FStore;
    QElapsedTimer clock;
    clock.start();
    QProgressDialog progress(QStringLiteral("Saving the log…"), QStringLiteral("Cancel"), 0, 1000, this);
    progress.setWindowTitle(QStringLiteral("Save log"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    // setValue on a modal dialog handles events, so entries can arrive and the log can be cleared
    // while this runs. The number of entries to write is therefore fixed at the start, and Clear,
    // seeing a second holder of the store, leaves this one alone.
    const TLogSaveResult result =
        SaveLogText(*store, store->Count(), AsPath, [&progress](qint64 AiDone, qint64 AiTotal) {
            // Held at 999, because QProgressDialog resets itself on reaching its maximum of 1000,
            // which would take it away before the file is finished.
            progress.setValue(static_cast<int>(std::min<qint64>(999, AiDone * 1000 / AiTotal)));
            return !progress.wasCanceled();
        });
    progress.reset();
    qCDebug(lcWorkbenchLog) << "save to" << AsPath
                            << (result.bOk         ? "done"
                                : result.bCanceled ? "cancelled"
                                                   : "failed:")
                            << result.sError << "after" << clock.elapsed() << "ms";
    // A cancelled save returns false as well, but the user asked for it and gets no error.
    if (!result.bOk && !result.bCanceled)
        FHooks.ShowError(QStringLiteral("The log could not be saved to %1:\n%2").arg(AsPath, result.sError));
    return result.bOk;
}

// ---- assistive technology

std::pair<qint64, qint64> TLogView::AccessibleEntries() {
    // First and last are both included, so an empty log is told by a last entry before the first.
    if (FStore->Count() == 0) return {0, -1};
    const std::vector<TVisible> visible = VisibleEntries();
    qint64 first = visible.empty() ? FiTop : visible.front().iEntry;
    qint64 last = visible.empty() ? FiTop : visible.back().iEntry;
    if (HasSelection()) {
        const qint64 from = std::max<qint64>(0, std::min(FSelAnchor, FSelCursor).iEntry);
        const qint64 to = std::min(FStore->Count() - 1, std::max(FSelAnchor, FSelCursor).iEntry);
        // The range grows to take in the selection whole or not at all. With entries 40 to 60 in
        // sight and 10 to 45 selected, it becomes 10 to 60; if that holds too much text, it stays
        // 40 to 60.
        const qint64 wideFirst = std::min(first, from), wideLast = std::max(last, to);
        if (FStore->BytesOf(wideFirst, wideLast) <= AccessibleSelectionBytes) {
            first = wideFirst;
            last = wideLast;
        }
    }
    return {first, last};
}

// Gives the place of one character in viewport coordinates, for a position in an entry in sight.
// An entry out of sight, or a head the entry does not have, gives an empty rectangle.
QRect TLogView::CharacterRect(const TLogPos& APos) {
    for (const TVisible& v : VisibleEntries()) {
        if (v.iEntry != APos.iEntry) continue;
        int y = v.iTop + v.Layout->iTopPad;
        const QTextLayout* layout = v.Layout->Msg.get();
        if (APos.iPart == 0) {
            if (!v.Layout->Head) return QRect();
            layout = v.Layout->Head.get();
        } else {
            y += v.Layout->iHeadHeight;
        }
        const QTextLine line = layout->lineForTextPosition(APos.iOffset);
        if (!line.isValid()) return QRect();
        const qreal x = line.cursorToX(APos.iOffset);
        const int end = APos.iOffset + 1;
        // The width is the distance to the next cursor place on the same line. Behind the last
        // character there is none, and one pixel stands in for it.
        const qreal next = end <= line.textStart() + line.textLength() ? line.cursorToX(end) : x + 1;
        return QRect(QPoint(Margin + int(x), y + int(line.y())),
                     QSize(std::max(1, int(next - x)), std::max(1, int(line.height()))));
    }
    return QRect();
}

// ---- log to file

bool TLogView::StartLogFile(const QString& AsPath) {
    // Remembered even when the start fails, so the next question for a file begins with this path.
    FsLogFileChosen = AsPath;
    if (!FLogFile->Start(AsPath)) {
        LogOwn(TeLineType::ltWarn, QStringLiteral("Log to file is off: %1").arg(FLogFile->Error()));
        return false;
    }
    LogOwn(TeLineType::ltHint, QStringLiteral("Log to file: %1").arg(FLogFile->CurrentPath()));
    return true;
}

void TLogView::StopLogFile() {
    if (!FLogFile->IsOn()) return;
    const QString path = FLogFile->CurrentPath();
    // Stopped before the message is logged, so the message goes to the view and not to the file it
    // speaks of.
    FLogFile->Stop();
    LogOwn(TeLineType::ltHint, QStringLiteral("Log to file stopped; the last file is %1").arg(path));
}

void TLogView::SetLogFileMaxMiB(int AiMiB) {
    // At least 1 MiB: 0 or a negative number becomes 1048576 bytes. The value is widened before
    // the shift, since 4096 MiB would not fit an int.
    FLogFile->SetMaxBytes(qint64(std::max(1, AiMiB)) << 20);
}

void TLogView::ChooseLogFile() {
    const QString path = FHooks.AskLogFilePath(FsLogFileChosen);
    if (path.isEmpty()) return;
    // A failed start has already been told in the log by StartLogFile and sends no signal.
    if (StartLogFile(path)) emit LogFileChosen(true, path);
}

// A controller made for this one entry hands it to Append through its sink. When a failed write is
// what is reported, Append is thus entered again from its own last step, so nothing there may come
// to rely on the store after that call.
void TLogView::LogOwn(TeLineType AKind, const QString& AsText) {
    TRichEditCtrl log(std::make_shared<TViewOwnSink>(this), QStringLiteral("Log"));
    log.SetMsgFontSize(12);
    log.AddLine(AsText, AKind, log.Whois(), THexAscType::haUnknow, QString());
}

// ---- sink

TLogViewSink::TLogViewSink(TLogView* AView) : FView(AView) {}

void TLogViewSink::AppendEntry(const TLogEntry& AEntry) {
    // Counted here and not on arrival in the view, so entries still waiting for Drain are
    // included. A head adds 1 to the lines of the message: with a message of 3 lines the entry
    // counts 4. Lines the view drops are taken off again when Append returns them.
    FiLineCount += (AEntry.sHead.isEmpty() ? 0 : 1) + TLogStore::MsgLineCount(AEntry.sMsg);
    if (QThread::currentThread() == thread()) {
        Drain(); // what other threads wrote before comes first
        if (FView) FiLineCount -= FView->Append(AEntry);
        return;
    }
    const std::lock_guard<std::mutex> guard(FPendingLock);
    FPending.push_back(AEntry);
    // One posted Drain serves everything that gathers until it runs, so a thousand entries in a
    // burst cost one event. The sink is the context of the call, so Qt discards it if the sink is
    // destroyed first.
    if (!FbDrainPosted) {
        FbDrainPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { Drain(); }, Qt::QueuedConnection);
    }
}

void TLogViewSink::Clear() {
    FiLineCount = 0;
    const bool here = QThread::currentThread() == thread();
    {
        const std::lock_guard<std::mutex> guard(FPendingLock);
        // What waits was written before the clearing and goes with it. Another thread may not
        // touch the view, so it leaves a mark; entries it writes afterwards gather behind that
        // mark.
        FPending.clear();
        if (!here) {
            FbClearPending = true;
            if (!FbDrainPosted) {
                FbDrainPosted = true;
                QMetaObject::invokeMethod(
                    this, [this] { Drain(); }, Qt::QueuedConnection);
            }
        }
    }
    if (here && FView) FView->Clear();
}

void TLogViewSink::Drain() {
    std::vector<TLogEntry> batch;
    bool clear = false;
    {
        const std::lock_guard<std::mutex> guard(FPendingLock);
        // Reset under the same lock that takes the batch. An entry that comes later then finds the
        // flag down and posts a new Drain; reset after the lock, it could leave such an entry
        // waiting with no call on its way.
        FbDrainPosted = false;
        // A posted call can find nothing to do, when an entry from the sink's own thread has
        // drained the queue in the meantime.
        if (FPending.empty() && !FbClearPending) return;
        // Taking the whole batch in one swap keeps the lock short: other threads can go on logging
        // while the view stores these entries.
        batch.swap(FPending);
        clear = FbClearPending;
        FbClearPending = false;
    }
    if (!FView) return;
    // Clearing comes first: Clear emptied the queue when it set the mark, so whatever is in the
    // batch was written after it and has to stay.
    if (clear) FView->Clear();
    for (const TLogEntry& entry : batch)
        FiLineCount -= FView->Append(entry);
}
