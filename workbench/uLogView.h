#pragma once
// The window's log box, built for logs that run for days: entries live in a compact store and only the
// lines in sight are laid out and drawn. Heads are small and plain, messages carry their colour, weight
// and size, long lines wrap to the width. The view follows new entries while it is at the bottom and stays
// put while the user reads further up; text can be selected and copied, found (Ctrl+F) and saved.

#include "infra/uLogSearch.h"
#include "infra/uLogStore.h"
#include "infra/uRichEditCtrl.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QMenu;
class QToolButton;
class TLogFile;
class TLogFindBar;
class TLogViewAccessible;

class TLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // What tests may replace: the file dialogs of "Save log…" and "Log to file…" and the message box that
    // says what failed.
    struct THooks {
        std::function<QString()> AskSavePath; // empty: the user cancelled
        std::function<void(const QString&)> ShowError;
        std::function<QString(const QString&)> AskLogFilePath; // given the file chosen last; empty: cancelled
    };
    // A selection holding more text than this is not copied (the clipboard would hold gigabytes); saving
    // the log is the way to take it all.
    static constexpr qint64 DefaultCopyLimit = 64 * 1024 * 1024;

    explicit TLogView(QWidget* AParent = nullptr);
    ~TLogView() override;

    void SetHooks(THooks AHooks);

    // On the view's thread only; TLogViewSink brings entries from elsewhere. Returns the lines of the
    // oldest entries that went to keep the log within its byte limit.
    qint64 Append(const TLogEntry& AEntry);
    void Clear();
    // The text the log holds at most (TLogStore::DefaultByteLimit unless set); past it the oldest entries
    // go, while the view keeps its place, selection and match on the entries that stay.
    void SetByteLimit(qint64 AiBytes);

    const TLogStore& Store() const { return *FStore; }
    // The whole log as text: head and message lines separated by LF.
    QString ToPlainText() const;

    // True while the view shows the end of the log and moves with it.
    bool IsFollowing() const { return FbFollow; }
    // The first entry in sight (at the top of the view).
    qint64 TopEntry();
    void ScrollToEnd();
    // Where an entry is drawn now, in viewport coordinates; empty when it is out of sight.
    QRect EntryRect(qint64 AiEntry);

    QString SelectedText() const;
    bool HasSelection() const { return FSelAnchor != FSelCursor; }
    void SetSelection(const TLogPos& AFrom, const TLogPos& ATo);
    void SelectAll();
    // Puts the selected text on the clipboard; false (and a message) when it is over the copy limit.
    bool Copy() const;
    void SetCopyLimit(qint64 AiBytes) { FiCopyLimit = AiBytes; }

    // The context menu: Copy, Select All, Find…, Save log…
    QMenu* CreateContextMenu();
    TLogFindBar* FindBar() const { return FFindBar; }
    void OpenFind();
    void FindNext();
    void FindPrevious();
    bool HasMatch() const { return FbHasMatch; }
    TLogPos MatchFrom() const { return FMatchFrom; }

    // Log to file: every entry appended to a file as it is logged (TLogFile), a new file begun past
    // AiMaxMiB. A file that cannot be opened or written is said once in the log, and the writer is off.
    bool StartLogFile(const QString& AsPath);
    void StopLogFile();
    void SetLogFileMaxMiB(int AiMiB);
    TLogFile* LogFile() const { return FLogFile; }
    // The user's choice from the context menu: asks for a file (cancel changes nothing), starts on it.
    void ChooseLogFile();
    // The file the dialog offers first (the one chosen last, also while log to file is off).
    void SetLastLogFile(const QString& AsPath) { FsLogFileChosen = AsPath; }

    // The marker that says entries arrived while the view is scrolled up; a click follows again.
    QToolButton* NewEntriesMarker() const { return FNewEntries; }

    // Asks for a file and saves the log to it.
    void SaveAs();
    // Writes the whole log to AsPath (with a progress dialog when it takes a while); a failure is shown
    // through ShowError. True when the file was written.
    bool SaveTo(const QString& AsPath);

signals:
    // A search begun by FindNext or FindPrevious has ended.
    void FindFinished(bool AbFound);
    // The user turned log to file on (with its file) or off, for the settings to keep.
    void LogFileChosen(bool AbOn, const QString& AsPath);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    friend class TLogViewAccessible;
    struct TEntryLayout;
    struct TVisible {
        qint64 iEntry;
        int iTop;                                   // viewport y
        std::shared_ptr<const TEntryLayout> Layout; // stays valid when the cache lets it go
    };

    std::shared_ptr<const TEntryLayout> LayoutOf(qint64 AiEntry);
    int HeightOf(qint64 AiEntry);
    int TextWidth() const;
    void InvalidateLayouts();
    std::vector<TVisible> VisibleEntries();

    // The view's place is its top entry and how far that entry is scrolled out at the top.
    void AnchorToBottom();
    void ScrollByPixels(int AiDy);
    void ShowEntry(qint64 AiEntry);
    void ScheduleFrame();
    void Frame();
    void SyncScrollBar();
    void scrollContentsBy(int AiDx, int AiDy) override;
    std::pair<qint64, int> BottomAnchor();
    int StepPixels() const;
    QList<QTextLayout::FormatRange> Highlights(qint64 AiEntry, int AiPart, int AiLength) const;

    TLogPos PosAt(const QPoint& APoint);
    void DragTo(const QPoint& APoint);
    void AutoScrollTick();

    void EntriesGone(qint64 AiCount);
    void UpdateNewEntriesMarker();
    void PlaceOverlays();
    void LogOwn(TeLineType AKind, const QString& AsText);
    // Assistive technology is told of text in sight that changed and of the selection.
    void NotifyAccessibleText();
    void NotifyAccessibleSelection();
    // The entries assistive technology reads: those in sight, and the selected ones when few enough.
    std::pair<qint64, qint64> AccessibleEntries();
    // Where a character is drawn, in viewport coordinates; empty when it is out of sight.
    QRect CharacterRect(const TLogPos& APos);
    void StartFind(bool AbForward, bool AbIncludeCurrent);
    void ContinueFind();
    void EndMatch();

    std::shared_ptr<TLogStore> FStore;
    THooks FHooks;
    QCache<qint64, std::shared_ptr<const TEntryLayout>> FLayouts;
    int FiLayoutWidth = -1;

    qint64 FiTop = 0;
    int FiTopOffset = 0;
    bool FbFollow = true;
    bool FbSyncingBar = false;
    QTimer FFrameTimer;

    qint64 FiCopyLimit = DefaultCopyLimit;
    TLogPos FSelAnchor;
    TLogPos FSelCursor;
    bool FbSelecting = false; // the mouse button is down: the view holds still
    bool FbFollowedAtPress = false;
    QPoint FDragPoint;
    QTimer FAutoScroll;

    TLogFindBar* FFindBar = nullptr;
    TLogSearch FSearch;
    QTimer FFindTimer;
    QElapsedTimer FFindClock;
    bool FbHasMatch = false;
    TLogPos FMatchFrom;
    TLogPos FMatchTo;

    QToolButton* FNewEntries = nullptr;
    bool FbArrivedAway = false; // entries came while the view was not following

    TLogFile* FLogFile = nullptr;
    QString FsLogFileChosen;  // the file chosen last, offered again by the dialog
    QString FsAccessibleText; // what assistive technology was last told is in sight
};

// The log sink on a TLogView: log controllers of any thread write to it; their entries are shown on the
// view's thread, each whole and in the order written.
class TLogViewSink : public QObject, public ILogSink {
    Q_OBJECT
public:
    // Shared by the log controllers that write to it; it only watches the view, which may go first.
    explicit TLogViewSink(TLogView* AView);

    void AppendEntry(const TLogEntry& AEntry) override;
    qint64 LineCount() const override { return FiLineCount.load(); }
    void Clear() override;

    TLogView* View() const { return FView; }

private:
    void Drain();

    QPointer<TLogView> FView;
    std::atomic<qint64> FiLineCount{0};
    std::mutex FPendingLock;
    std::vector<TLogEntry> FPending; // from other threads, not yet shown
    bool FbClearPending = false;
    bool FbDrainPosted = false;
};
