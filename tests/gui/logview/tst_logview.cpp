/*
 * Sends entries through a TRichEditCtrl and a TLogViewSink into a real TLogView and checks what
 * the view stores, shows, selects, finds, saves and offers to assistive technology. MainLog()
 * builds the three objects for a test and cleanup() takes them down in reverse order. The clock is
 * fixed, so whole head lines can be compared literally. Part of the view's work happens later in
 * the event loop: tests poll with the QTRY macros for what must happen, and wait a fixed time
 * where nothing may happen. One test works on a child process instead, killing it and comparing
 * its log file with what it printed.
 */
#include "../../common/uTestFiles.h"

#include "infra/uGlobals.h"
#include "infra/uLogFile.h"
#include "workbench/uLogFindBar.h"
#include "workbench/uLogView.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <thread>

namespace {
// The child process stamps its output with the same clock. It counts alike for all processes of
// the machine and does not jump when the time of day is set, so the stamps can be compared with a
// time taken here.
qint64 MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
} // namespace

// The window's log box: its look, the way it follows the log, selection, find and save.
class TstLogView : public QObject {
    Q_OBJECT

    std::unique_ptr<TLogView> view;
    // Made from the view's raw pointer and shared with the controller, so it must be gone before
    // the view is.
    std::shared_ptr<TLogViewSink> sink;
    std::unique_ptr<TRichEditCtrl> log;

    // A controller with the main log's preset at a fixed time.
    void MainLog(int AiWidth = 400, int AiHeight = 200) {
        // The size is set before the window shows, because the tests on scrolling depend on how
        // many entries fit.
        view = std::make_unique<TLogView>();
        view->resize(AiWidth, AiHeight);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        sink = std::make_shared<TLogViewSink>(view.get());
        log = std::make_unique<TRichEditCtrl>(sink, "");
        log->SetHeadFilter(MainLogHeadFilter);
        log->SetMsgFontSize(12);
        // Head lines print this as 13:45:07:123, which the expected texts below spell out.
        log->SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(13, 45, 7, 123)); });
    }
    // True when the last entry has a place in the view and its lower edge is not below the
    // viewport. An empty rectangle means the entry is out of sight.
    bool LastEntryInSight() {
        const QRect r = view->EntryRect(view->Store().Count() - 1);
        return !r.isEmpty() && r.bottom() <= view->viewport()->height();
    }
    // Numbers start at 0 on each call, so a test that calls this twice uses different prefixes to
    // tell the entries apart. With the main preset each hint makes two lines, a head and a
    // message.
    void Hints(int AiCount, const QString& AsPrefix = "line") {
        for (int i = 0; i < AiCount; ++i)
            log->AddHint(AsPrefix + QString::number(i));
    }

private slots:
    // The flag is not a member of this class and keeps its value from test to test, so it is set
    // anew before each one.
    void init() { bShowStream = true; }
    void cleanup() {
        // The controller holds the sink and the sink was given the view's raw pointer, so they go
        // in that order, the view last.
        log.reset();
        sink.reset();
        view.reset();
    }

    void entriesShowWithTheirLook() {
        MainLog();
        log->AddRxOk("+VER:V1.0.5", THexAscType::haAsc);
        log->AddWarn("Send failure !");
        QCOMPARE(view->ToPlainText(),
                 QString(">[Rx <-][13:45:07:123][Asc]\n+VER:V1.0.5\n>[Warn][13:45:07:123]\nSend failure !"));
        // Two entries with a head line and a message line each.
        QCOMPARE(sink->LineCount(), 4);
        const TLogStore& store = view->Store();
        QCOMPARE(store.Style(0).iHeadFontSize, 8);
        QCOMPARE(store.Style(0).MsgColor, QColor(0, 128, 0));
        QVERIFY(!store.Style(0).bMsgBold);
        // The size MainLog() set for messages; the head keeps its own size of 8.
        QCOMPARE(store.Style(0).iMsgFontSize, 12);
        QCOMPARE(store.Style(1).MsgColor, QColor(255, 0, 0));
        QVERIFY(store.Style(1).bMsgBold);
        // Called on the view's own thread, so the effect is checked at once, without polling.
        sink->Clear();
        QVERIFY(view->ToPlainText().isEmpty());
        QCOMPARE(sink->LineCount(), 0);
    }

    void lineEndsOfAMessageAreLines() {
        MainLog();
        // An empty set of head parts leaves out the head line, so just the message lines are
        // counted.
        log->SetHeadFilter(TsetHeadType());
        // "\r\n" is one line end, and a lone "\r" or "\n" is one as well. That gives seven lines:
        // empty, "+UART:115200", empty, "OK", "A", "B" and "C". The sink and the store keep counts
        // of their own, and both must say 7.
        log->AddRxOk("\r\n+UART:115200\r\n\r\nOK\r\nA\rB\nC", THexAscType::haAsc);
        QCOMPARE(sink->LineCount(), 7);
        QCOMPARE(view->Store().LineCount(), 7);
        QCOMPARE(view->ToPlainText(), QString("\n+UART:115200\n\nOK\nA\nB\nC"));
    }

    void lineLimitClearsTheViewBeforeTheEntry() {
        MainLog();
        // The limit is compared before an entry is added. The hints bring the count to 2, 4 and 6;
        // the third still finds 4 and stays. "after" finds 6, clears the log and is then alone
        // with its two lines.
        log->SetLineLimit(5);
        Hints(3); // 6 lines: over the limit only after the third
        QCOMPARE(view->Store().Count(), 3);
        log->AddHint("after");
        QCOMPARE(view->Store().Count(), 1);
        QCOMPARE(view->Store().Msg(0), QString("after"));
        QCOMPARE(sink->LineCount(), 2);
    }

    // Past the byte limit the oldest entries go: a following view follows on, a view scrolled up keeps
    // the entries in sight and the selection until they go themselves.
    void oldestEntriesGoAndTheViewKeepsItsPlace() {
        MainLog(400, 200);
        // Each message below is over 400 characters long, so at most 163 of the 500 fit into these
        // 65536 bytes and the others are dropped.
        view->SetByteLimit(64 * 1024);
        const QString filler(400, QChar('x'));
        Hints(500, filler + " a");
        QTRY_VERIFY(LastEntryInSight());
        QVERIFY(view->IsFollowing());
        QVERIFY(view->Store().Dropped() > 0);
        QVERIFY(view->Store().TextBytes() <= 64 * 1024);
        QCOMPARE(sink->LineCount(), view->Store().LineCount()); // what the line limit is measured by

        // Goes up far enough to stop following, yet stays well away from the oldest entries, which
        // the next batch pushes out.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(view.get(), Qt::Key_PageUp);
        QVERIFY(!view->IsFollowing());
        // An entry's number is its place among the entries still stored, so it shrinks as older
        // ones are dropped. That is why the texts are remembered as well as the numbers.
        const qint64 anchor = view->TopEntry();
        // In a position the second value is 0 for the head and 1 for the message. This selects
        // from the start of one message to the fifth character of the next, crossing a head line.
        view->SetSelection(TLogPos{anchor, 1, 0}, TLogPos{anchor + 1, 1, 5});
        const QString selected = view->SelectedText();
        view->OpenFind();
        // The entry below (a hint's number is its entry's number and the entries gone before it).
        QTest::keyClicks(view->FindBar()->Edit(),
                         "x a" + QString::number(anchor + 1 + view->Store().Dropped()));
        QTRY_VERIFY(view->HasMatch());
        // The match lies in the second of the two selected entries, so selection and match are
        // followed separately through the drops.
        QCOMPARE(view->MatchFrom().iEntry, anchor + 1);
        const QString matched = view->Store().Msg(view->MatchFrom().iEntry);
        view->FindBar()->hide();
        QVERIFY(!view->IsFollowing());
        const qint64 topEntry = view->TopEntry();
        const QString top = view->Store().Msg(topEntry);

        // Counts the drops so far, to prove that the next batch really pushes entries out.
        const qint64 dropped = view->Store().Dropped();
        Hints(25, filler + " b"); // enough for some to go, not the ones in sight
        QVERIFY(view->Store().Dropped() > dropped);
        // If 20 entries go, the entry that was number 100 is now number 80: the number falls while
        // the text in sight stays the same.
        QVERIFY(view->TopEntry() < topEntry);
        QCOMPARE(view->Store().Msg(view->TopEntry()), top);
        QCOMPARE(view->SelectedText(), selected);
        QVERIFY(view->HasMatch());
        QCOMPARE(view->Store().Msg(view->MatchFrom().iEntry), matched);
        // The scroll bar counts in entries, so its value is the number of the top one. It is
        // brought up to date a little later than the store, hence the polling.
        QTRY_COMPARE(view->verticalScrollBar()->value(), int(view->TopEntry()));
        QVERIFY(!view->IsFollowing());

        // 200 messages of over 400 characters exceed the limit by themselves, so all entries from
        // before this call are gone, the selected and the matched one among them.
        Hints(200, filler + " c"); // now they go too: the view shows the oldest left
        QCOMPARE(view->TopEntry(), 0);
        QVERIFY(!view->IsFollowing());
        QVERIFY(!view->HasSelection());
        QVERIFY(!view->HasMatch());
        QCOMPARE(sink->LineCount(), view->Store().LineCount());
        // The End key is a way back to following after the place in view was lost.
        QTest::keyClick(view.get(), Qt::Key_End);
        QVERIFY(view->IsFollowing());
        QTRY_VERIFY(LastEntryInSight());
    }

    void entriesFromOtherThreadsArriveWholeAndInOrder() {
        MainLog();
        log->SetWhois("UDP");
        // join() proves that the writer has finished, not that the view has the entries: those
        // reach it through the event loop of this thread, which runs inside the QTRY check.
        std::thread writer([this] { Hints(50, ""); });
        writer.join();
        QTRY_COMPARE(view->Store().Count(), 50);
        for (int i = 0; i < 50; ++i) {
            // The name set with SetWhois() stands in the head where the time stands in the other
            // tests.
            QVERIFY(view->Store().Head(i).startsWith(">[Hint][UDP]"));
            QCOMPARE(view->Store().Msg(i), QString::number(i));
        }
        // A clear from another thread drops what that thread wrote before it, not what follows.
        std::thread clearer([this] {
            // The clear has to keep its place between the entries of its thread. Done too early it
            // would leave some of the "gone" entries, done too late it would take "kept" away.
            Hints(5, "gone");
            sink->Clear();
            log->AddHint("kept");
        });
        clearer.join();
        // Leaves out the first line, the head, so the text equals "kept" once this entry alone
        // remains.
        QTRY_COMPARE(view->ToPlainText().section('\n', 1), QString("kept"));
        QCOMPARE(sink->LineCount(), 2);
    }

    void followsTheEndAndStaysPutWhenScrolledUp() {
        // A small window, so that 100 entries are sure to need a scroll bar.
        MainLog(300, 120);
        Hints(100);
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
        QVERIFY(view->IsFollowing());
        QTRY_VERIFY(LastEntryInSight());
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QVERIFY(view->verticalScrollBar()->isVisible());

        // Holding the mouse button down to select holds the view still; a plain click does not.
        const qint64 pressedAt = view->TopEntry();
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        Hints(5, "while pressed");
        // Gives a late update time to arrive; without the wait the next check could pass before
        // the view had a chance to move.
        QTest::qWait(60);
        QCOMPARE(view->TopEntry(), pressedAt);
        // Released where it was pressed, so this is a click and not a selection, and the view goes
        // back to following.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(view->IsFollowing());
        QTRY_VERIFY(LastEntryInSight());

        // The user reads further up: new entries do not move the view.
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QVERIFY(!view->IsFollowing());
        const qint64 top = view->TopEntry();
        // The bar's value is kept too: its range grows with the new entries, but its position must
        // not.
        const int bar = view->verticalScrollBar()->value();
        Hints(50, "more");
        // 100 at first, 5 while the button was down and 50 now.
        QTRY_COMPARE(view->Store().Count(), 155);
        QTest::qWait(60);
        QCOMPARE(view->TopEntry(), top);
        QCOMPARE(view->verticalScrollBar()->value(), bar);
        QVERIFY(!LastEntryInSight());

        // Back at the bottom (wheel down far enough), it follows again.
        for (int i = 0; i < 200 && !view->IsFollowing(); ++i) {
            // One notch down per event, sent to the viewport because a scroll area takes its wheel
            // events there. The loop ends as soon as the view follows and gives up after 200
            // notches.
            QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
        }
        QVERIFY(view->IsFollowing());
        Hints(10, "again");
        QTRY_VERIFY(LastEntryInSight());
        QTRY_COMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        // Dragging the scroll bar up stops following; dragging it to the end follows again.
        view->verticalScrollBar()->setValue(3);
        // Any value below the maximum ends following, and the maximum brings it back.
        QVERIFY(!view->IsFollowing());
        QCOMPARE(view->TopEntry(), 3);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QVERIFY(view->IsFollowing());
    }

    void copyOfASelectionAcrossEntriesIsPlainText() {
        MainLog(600, 300);
        log->AddTx("AT+VER", THexAscType::haAsc);
        log->AddRxOk("+VER:V1.0.5", THexAscType::haAsc);
        log->AddOk("done");
        QTRY_VERIFY(!view->EntryRect(2).isEmpty());
        const QRect first = view->EntryRect(0), second = view->EntryRect(1);
        // Pressing at the left edge of the first head line and letting go at the far right of the
        // last message line covers both entries whole.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, first.top() + 2));
        // A step in between, so that the view sees a drag and not a single jump from press to
        // release.
        QTest::mouseMove(view->viewport(), QPoint(300, second.center().y()));
        QTest::mouseMove(view->viewport(), QPoint(590, second.bottom() - 2));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                            QPoint(590, second.bottom() - 2));
        const QString expected =
            ">[Tx ->][13:45:07:123][Asc]\nAT+VER\n>[Rx <-][13:45:07:123][Asc]\n+VER:V1.0.5";
        QCOMPARE(view->SelectedText(), expected);
        // Emptied first, so the text checked afterwards must come from this copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // A double click takes one word; Ctrl+A everything.
        const QRect third = view->EntryRect(2);
        // Four pixels above the lower edge is on the message line, below the head.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, third.bottom() - 4));
        QCOMPARE(view->SelectedText(), QString("done"));
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->SelectedText(), view->ToPlainText());

        // More than the copy limit is refused with a word, and the clipboard keeps what it had.
        QStringList errors;
        // The hooks stand in for dialogs, in this order: ask for the path to save to, show an
        // error, ask for the log file. Empty ones are left unset.
        view->SetHooks({{}, [&](const QString& AsText) { errors.append(AsText); }, {}});
        // One byte less than the whole log, which Ctrl+A above still has selected, so this copy is
        // just over the limit.
        view->SetCopyLimit(view->Store().TextBytes() - 1);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        QCOMPARE(errors.size(), 1);
        // The message must name the other way to get at the text.
        QVERIFY(errors[0].contains("Save log"));
    }

    void findNextAndPreviousWrap() {
        MainLog(400, 120);
        // Entry numbers used below: this one is 0, the fillers are 1 to 40, "beta" is 41, and the
        // other two matches are 42 and 43.
        log->AddHint("alpha one");
        Hints(40, "filler");
        log->AddHint("beta");
        log->AddHint("the ALPHA two");
        log->AddHint("中文 alpha three");
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        TLogFindBar* bar = view->FindBar();
        QVERIFY(bar->isVisible());
        // Focus arrives through the event loop, and keys typed before that might not count as the
        // user's input.
        QTRY_VERIFY(bar->Edit()->hasFocus());
        QSignalSpy finished(view.get(), &TLogView::FindFinished);
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
        view->verticalScrollBar()->setValue(0); // from the top
        QTest::keyClicks(bar->Edit(), "alpha");
        // Entry and offset together, since the right entry alone would not show that the match
        // sits at the right character.
        const auto match = [this] { return std::pair(view->MatchFrom().iEntry, view->MatchFrom().iOffset); };
        QTRY_VERIFY(view->HasMatch());
        QCOMPARE(match(), std::pair(qint64(0), 0));
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        // The search ignores case: "alpha" is found in "the ALPHA two" after the four characters
        // "the ".
        QCOMPARE(match(), std::pair(qint64(42), 4));
        QVERIFY(!view->EntryRect(42).isEmpty()); // brought into sight
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        // Two Chinese characters and a blank come first, hence 3; counted in UTF-8 bytes it would
        // be 7.
        QCOMPARE(match(), std::pair(qint64(43), 3)); // offsets count characters, not bytes
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QCOMPARE(match(), std::pair(qint64(0), 0)); // wrapped to the first
        QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(match(), std::pair(qint64(43), 3)); // and back round the end
        QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(match(), std::pair(qint64(42), 4));

        bar->Edit()->clear();
        QTest::keyClicks(bar->Edit(), "gamma");
        QTRY_VERIFY(!view->HasMatch());
        QCOMPARE(bar->findChild<QLabel*>("lblLogFindStatus")->text(), QString("Not found"));
        QVERIFY(!finished.isEmpty());
        // The signal's first argument tells whether anything was found.
        QCOMPARE(finished.last().at(0).toBool(), false);
        QTest::keyClick(bar->Edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    void saveWritesTheWholeLog() {
        MainLog();
        // The line end belongs to the message, so the saved text has an empty line after "AT+VER".
        // It is written as a plain "\n", like the other line ends.
        log->AddTx("AT+VER\r\n", THexAscType::haAsc);
        log->AddOk("设置成功");
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        QStringList errors;
        // Answers in place of the file dialog, so the test does not stop at a window waiting for
        // the user.
        view->SetHooks({[&] { return path; }, [&](const QString& AsText) { errors.append(AsText); }, {}});
        // The caller owns the menu, and the smart pointer deletes it at the end of the test.
        std::unique_ptr<QMenu> menu(view->CreateContextMenu());
        menu->findChild<QAction*>("actLogSave")->trigger();
        QVERIFY(errors.isEmpty());
        QCOMPARE(QString::fromUtf8(ReadAll(path)),
                 QString(">[Tx ->][13:45:07:123][Asc]\nAT+VER\n\n>[Success][13:45:07:123]\n设置成功\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.txt"}); // no temporary left
    }

    void aFailedSaveSaysSo() {
        MainLog();
        log->AddHint("kept");
        QTemporaryDir dir;
        QString folder = dir.filePath("locked");
        QVERIFY(QDir().mkdir(folder));
        // Readable and searchable but not writable, so creating a file inside it must fail.
        QFile(folder).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Root can write in spite of the permission bits, so a real attempt decides as well as the
        // bits.
        if (QFileInfo(folder).isWritable() || QFile(folder + "/probe").open(QIODevice::WriteOnly)) {
            folder = "/sys"; // running as root: a folder even root cannot write to
            if (QFile(folder + "/probe").open(QIODevice::WriteOnly)) QSKIP("no read-only folder to try");
        }
        QStringList errors;
        view->SetHooks({{}, [&](const QString& AsText) { errors.append(AsText); }, {}});
        QVERIFY(!view->SaveTo(folder + "/log.txt"));
        // The failure is reported once, and the next check wants the full path in the message, so
        // the user can see which file is meant.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(folder + "/log.txt"), qPrintable(errors[0]));
        QVERIFY(!QFile::exists(folder + "/log.txt"));
        QCOMPARE(view->ToPlainText(), QString(">[Hint][13:45:07:123]\nkept")); // the log is untouched
    }

    void newEntriesMarkerWhileScrolledUp() {
        MainLog(300, 120);
        Hints(60);
        QTRY_VERIFY(LastEntryInSight());
        QToolButton* marker = view->findChild<QToolButton*>("btnLogNewEntries");
        // The name looked up by findChild and the accessor must lead to the same button.
        QVERIFY(marker && marker == view->NewEntriesMarker());
        QVERIFY(!marker->accessibleName().isEmpty());
        Hints(5, "following");
        // Waits for a marker that would come late; checking at once would prove little.
        QTest::qWait(60);
        QVERIFY(!marker->isVisible()); // following: nothing to point at
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QVERIFY(!view->IsFollowing());
        QTest::qWait(60);
        QVERIFY(!marker->isVisible()); // scrolled up, nothing new yet
        Hints(3, "new");
        // The marker is shown from the event loop and not inside AddHint(), so it is waited for.
        QTRY_VERIFY(marker->isVisible());
        const QRect area = view->viewport()->geometry();
        QVERIFY(area.contains(marker->geometry())); // over the text's bottom edge, not over the scroll bar
        QVERIFY(marker->geometry().top() > area.center().y());
        // The click goes to the end of the log, which also turns following on and hides the
        // marker.
        QTest::mouseClick(marker, Qt::LeftButton);
        QVERIFY(view->IsFollowing());
        QVERIFY(!marker->isVisible());
        QTRY_VERIFY(LastEntryInSight());

        // Going to the end by hand hides it too, and so does clearing the log.
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        Hints(1, "more");
        QTRY_VERIFY(marker->isVisible());
        QTest::keyClick(view.get(), Qt::Key_End);
        QVERIFY(!marker->isVisible());
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        Hints(1, "more");
        QTRY_VERIFY(marker->isVisible());
        // After a clear there are no new entries left to point at.
        sink->Clear();
        QVERIFY(!marker->isVisible());
    }

    void logToFileFromTheMenu() {
        MainLog();
        QTemporaryDir dir;
        const QString path = dir.filePath("orvex.log");
        // The hook reads this variable each time it is called, so changing it later changes the
        // answer of the next "dialog".
        QString answer; // the file dialog's; empty: cancelled
        QStringList offered;
        view->SetHooks({{}, {}, [&](const QString& AsLast) {
                            offered.append(AsLast);
                            return answer;
                        }});
        // Records the signal with its two arguments: whether logging to a file is on now, and the
        // path.
        QSignalSpy chosen(view.get(), &TLogView::LogFileChosen);
        std::unique_ptr<QMenu> menu;
        // Builds the menu anew on each call, because its check marks and enabled states belong to
        // the moment it was made. The previous menu is deleted, so an action from here is good
        // until the next call.
        const auto item = [&](const char* AsName) {
            menu.reset(view->CreateContextMenu());
            return menu->findChild<QAction*>(AsName);
        };
        QVERIFY(!item("actLogToFile")->isChecked());
        QVERIFY(!item("actLogToFileStop")->isEnabled());
        // A cancelled dialog must neither start a file nor send the signal.
        item("actLogToFile")->trigger(); // cancelled: nothing changes
        QVERIFY(!view->LogFile()->IsOn());
        QCOMPARE(chosen.size(), 0);

        answer = path;
        item("actLogToFile")->trigger();
        QVERIFY(view->LogFile()->IsOn());
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0], (QVariantList{true, path}));
        QVERIFY(item("actLogToFile")->isChecked());
        QVERIFY(item("actLogToFileStop")->isEnabled());
        log->AddTx("AT+CH=99\r\n", THexAscType::haAsc);
        log->AddRxOk("\r\nERR-2\r\n", THexAscType::haAsc);
        log->AddOk("设置成功");
        // The file holds the log as "Save log…" writes it: its own first line says where it goes.
        QVERIFY(view->SaveTo(dir.filePath("saved.txt")));
        // The file gets its entries after a short delay, so it is compared until it has caught up.
        // ReadAll() reads both anew each time.
        QTRY_COMPARE(ReadAll(path), ReadAll(dir.filePath("saved.txt")));
        QVERIFY(ReadAll(path).startsWith(">[Hint][Log]"));
        // "\r\nERR-2\r\n" turns into an empty line, "ERR-2" and another empty line.
        QVERIFY(ReadAll(path).endsWith(
            ">[Rx <-][13:45:07:123][Asc]\n\nERR-2\n\n>[Success][13:45:07:123]\n设置成功\n"));

        item("actLogToFileStop")->trigger();
        QVERIFY(!view->LogFile()->IsOn());
        QCOMPARE(chosen.size(), 2);
        // Stopping sends the path that was in use, with false for off.
        QCOMPARE(chosen[1], (QVariantList{false, path}));
        const QByteArray kept = ReadAll(path);
        log->AddHint("not in the file");
        // Two flush intervals are long enough for an entry to reach the file if it were still
        // being logged.
        QTest::qWait(TLogFile::DefaultFlushMs * 2);
        QCOMPARE(ReadAll(path), kept);
        QVERIFY(!item("actLogToFile")->isChecked());
        // The dialog offers the file chosen last.
        answer.clear();
        item("actLogToFile")->trigger();
        // One element per dialog: nothing to offer at the cancelled first one, still nothing at
        // the second because the first chose no file, and the chosen path at the third.
        QCOMPARE(offered, (QStringList{QString(), QString(), path}));
    }

    void aLogFileThatCannotBeWrittenSaysSoOnce() {
        // On Linux this device opens normally and fails each write as if the disk were full. That
        // is why StartLogFile() below succeeds and the trouble shows up later, at the first flush.
        if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full to fill");
        MainLog();
        QVERIFY(view->StartLogFile("/dev/full"));
        Hints(20);
        // Waits for the failed write to switch logging off.
        QTRY_VERIFY(!view->LogFile()->IsOn());
        // Entries logged after the failure must not bring up the same message a second time.
        Hints(20, "after");
        QTest::qWait(TLogFile::DefaultFlushMs * 2);
        QCOMPARE(view->ToPlainText().count("Log to file stopped: /dev/full: "), 1);
        const TLogStore& store = view->Store();
        // Looks for the report among the other entries, as its place depends on when the write
        // failed. The count above has already made sure that there is exactly one.
        qint64 report = -1;
        for (qint64 e = 0; e < store.Count(); ++e)
            if (store.Msg(e).startsWith("Log to file stopped")) report = e;
        QVERIFY(store.Head(report).startsWith(">[Warn]"));
        // Shown as a warning, in the same red as the one in entriesShowWithTheirLook().
        QCOMPARE(store.Style(report).MsgColor, QColor(255, 0, 0));
        std::unique_ptr<QMenu> menu(view->CreateContextMenu());
        QVERIFY(!menu->findChild<QAction*>("actLogToFile")->isChecked());

        // A file that cannot be opened says so at once.
        QTemporaryDir dir;
        const QString missing = dir.filePath("missing/orvex.log");
        // Here opening itself fails because the folder does not exist, so the answer is false at
        // once and the text is a different one.
        QVERIFY(!view->StartLogFile(missing));
        QVERIFY(view->ToPlainText().contains("Log to file is off: " + missing));
    }

    // The check for a tool that dies: every entry logged more than 100 ms before a SIGKILL is in the file.
    void aKilledToolKeepsItsLogInTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("killed.log");
        // A process of its own, since SIGKILL cannot be caught and would end the test too.
        QProcess child;
        child.start(LOG_TO_FILE_CHILD, {path});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        // The child prints one line per entry, at most one every 2 ms, so 400 lines take at least
        // about 0.8 s. The loop also ends after 30 s or when the child dies, and the check after
        // it then shows what the child wrote to stderr.
        while (out.count('\n') < 400 && waited.elapsed() < 30000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 400, child.readAllStandardError().constData());
        // Taken just before the signal goes out, so an entry counted as more than 100 ms older
        // than this is at least that much older than the kill.
        const qint64 killedAt = MonotonicMs();
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished());
        // What the child had printed before it died is still in the pipe and counts as logged.
        out += child.readAllStandardOutput();

        // What the file holds: whole entries, head line and message line each, in order from the first.
        const QList<QByteArray> lines = ReadAll(path).split('\n');
        // A file that ends in a newline gives an empty last piece when split; anything else there
        // would be an entry cut short.
        QVERIFY(lines.size() >= 3 && lines.last().isEmpty()); // nothing cut off at the end
        qint64 inFile = 0;
        // Starts at 2 because the first two lines are the notice that logging began. With two
        // entries there are seven pieces, the last one empty: i takes 2 and 4 and stops at 6, so
        // inFile ends as 2.
        for (qsizetype i = 2; i + 1 < lines.size(); i += 2) {
            QVERIFY2(lines[i].startsWith(">[Rx <-]"), lines[i].constData());
            // The child numbers its entries from 0, so the count so far is also the number
            // expected next. A gap or a swap fails here.
            QCOMPARE(lines[i + 1], "entry " + QByteArray::number(inFile));
            ++inFile;
        }
        qint64 due = 0, logged = 0;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // Passes over the empty piece after the last newline.
            if (fields.size() != 2) continue;
            ++logged;
            // Entries count from 0, so the number due is the last old enough one plus 1: if that
            // line begins with 349, then 350 entries must be in the file.
            if (fields[1].toLongLong() < killedAt - 100) due = fields[0].toLongLong() + 1;
        }
        // Entries from the last 100 ms may be in the file or not; neither is an error.
        QVERIFY2(inFile >= due,
                 qPrintable(QString("%1 entries in the file, %2 logged more than 100 ms before the "
                                    "kill, %3 logged in all")
                                .arg(inFile)
                                .arg(due)
                                .arg(logged)));
        // Keeps the check above from passing with next to nothing due. At 2 ms per entry about 50
        // of the 400 fall into the last 100 ms, so 300 leaves some room.
        QVERIFY(due >= 300);
        qInfo() << logged << "entries logged," << inFile << "in the file," << due
                << "of them more than 100 ms before the kill";
    }

    void assistiveTechnologyReadsTheTextInSight() {
        MainLog(400, 150);
        Hints(40);
        QTRY_VERIFY(LastEntryInSight());
        // The interface is what a screen reader would get for this widget, so the test uses it and
        // not the view's own methods.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(iface);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().readOnly && iface->state().multiLine);
        QCOMPARE(iface->text(QAccessible::Name), QString("Log"));

        // The entries in sight, as the log reads them.
        const TLogStore& store = view->Store();
        // The view follows the end here, so the text in sight runs from the head of the top entry
        // to the end of the store.
        const QString inSight = store.Text(TLogPos{view->TopEntry(), 0, 0}, store.End());
        // The newline after "line0" makes sure that the very first entry is meant.
        QVERIFY(inSight.endsWith("line39") && !inSight.contains("line0\n"));
        // Offsets in this interface count from the start of the text in sight and not from the
        // start of the log.
        QCOMPARE(text->characterCount(), inSight.size());
        QCOMPARE(text->text(0, text->characterCount()), inSight);
        QCOMPARE(iface->text(QAccessible::Value), inSight);

        // The selection made in the view is read through the interface, and one set through it is the view's.
        view->SetSelection(TLogPos{38, 1, 2}, TLogPos{39, 0, 3});
        QCOMPARE(text->selectionCount(), 1);
        int from = -1, to = -1;
        text->selection(0, &from, &to);
        // The selection runs from inside the message of entry 38 into the head of entry 39.
        // Reading the same offsets back through the interface must give the same text as the view.
        QCOMPARE(text->text(from, to), view->SelectedText());
        QCOMPARE(text->cursorPosition(), to);
        // The first argument is the index of the selection, and there is just one; the other two
        // are its start and end.
        text->setSelection(0, 0, 5);
        QCOMPARE(view->SelectedText(), inSight.left(5));

        // A character's place on the screen and the character at that place agree.
        const int offset = int(inSight.lastIndexOf("line39")) + 2;
        // The offset points at the "n" of "line39", the third character of that message.
        const QRect r = text->characterRect(offset);
        QVERIFY(!r.isEmpty());
        // One pixel inside the left edge, as a point on the border could count for the
        // neighbouring character.
        QCOMPARE(text->offsetAtPoint(QPoint(r.left() + 1, r.center().y())), offset);

        // Scrolled to the top, it reads the entries there, and the selection further down with them.
        view->SetSelection(TLogPos{39, 1, 0}, TLogPos{39, 1, 6});
        // Entry 39 with the selection is now far below the part in sight.
        QTest::keyClick(view.get(), Qt::Key_Home);
        const QString atTop = text->text(0, text->characterCount());
        QVERIFY2(atTop.startsWith(">[Hint][13:45:07:123]\nline0\n"), qPrintable(atTop));
        text->selection(0, &from, &to);
        // The selected text is offered even though it is out of sight, so its offsets must still
        // lead to "line39".
        QCOMPARE(text->text(from, to), QString("line39"));
    }

    void screenshot() {
        MainLog(520, 360);
        log->AddTx("AT+VER\r\n", THexAscType::haAsc);
        log->AddRxOk("+VER:V1.0.5 OK", THexAscType::haAsc);
        log->AddWarn("Send failure !");
        log->AddOk("Enter config mode Succeed   (^_^) ");
        log->AddHint(
            "Please wait a moment ! A long hint that has to wrap to the width of the view to be read whole");
        // Entry 4 is the long hint, the last of the five, so the picture is taken once it has its
        // place.
        QTRY_VERIFY(!view->EntryRect(4).isEmpty());
        QDir().mkpath("screenshots");
        QVERIFY(view->grab().save("screenshots/logview.png"));
        // The find bar with a match, and a selection across two entries.
        view->SetSelection(TLogPos{1, 1, 5}, TLogPos{2, 1, 4});
        view->OpenFind();
        QTest::keyClicks(view->FindBar()->Edit(), "moment");
        // The match has to be found before the picture is taken, since the search runs after the
        // typing.
        QTRY_VERIFY(view->HasMatch());
        QVERIFY(view->grab().save("screenshots/logview_find.png"));
        // Scrolled up while an error answer arrives: the marker shows it.
        QTest::keyClick(view->FindBar()->Edit(), Qt::Key_Escape);
        // Two equal default positions make an empty selection, which clears the one from the
        // picture before.
        view->SetSelection({}, {});
        for (int i = 0; i < 4; ++i)
            log->AddRxOk("+CH:23\r\nOK", THexAscType::haAsc);
        // Leaves the end of the log, so that the next two entries arrive out of sight and bring up
        // the marker.
        QTest::keyClick(view.get(), Qt::Key_Home);
        log->AddTx("AT+CH=99\r\n", THexAscType::haAsc);
        log->AddRxOk("\r\nERR-2\r\n", THexAscType::haAsc);
        QTRY_VERIFY(view->NewEntriesMarker()->isVisible());
        QVERIFY(view->grab().save("screenshots/logview_marker.png"));
        // Goes back to the end for the last picture, which shows the error answer itself.
        QTest::mouseClick(view->NewEntriesMarker(), Qt::LeftButton);
        QTRY_VERIFY(LastEntryInSight());
        QVERIFY(view->grab().save("screenshots/logview_error.png"));
    }
};

// Creates the QApplication the widgets need. The include after it is required because a class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TstLogView)
#include "tst_logview.moc"
