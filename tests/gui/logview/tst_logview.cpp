#include "../../common/uTestFiles.h"

#include "infra/uGlobals.h"
#include "workbench/uLogFindBar.h"
#include "workbench/uLogView.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// The window's log box: its look, the way it follows the log, selection, find and save.
class TstLogView : public QObject {
    Q_OBJECT

    std::unique_ptr<TLogView> view;
    std::shared_ptr<TLogViewSink> sink;
    std::unique_ptr<TRichEditCtrl> log;

    // A controller with the main log's preset at a fixed time.
    void MainLog(int AiWidth = 400, int AiHeight = 200) {
        view = std::make_unique<TLogView>();
        view->resize(AiWidth, AiHeight);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        sink = std::make_shared<TLogViewSink>(view.get());
        log = std::make_unique<TRichEditCtrl>(sink, "");
        log->SetHeadFilter(MainLogHeadFilter);
        log->SetMsgFontSize(12);
        log->SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(13, 45, 7, 123)); });
    }
    bool LastEntryInSight() {
        const QRect r = view->EntryRect(view->Store().Count() - 1);
        return !r.isEmpty() && r.bottom() <= view->viewport()->height();
    }
    void Hints(int AiCount, const QString& AsPrefix = "line") {
        for (int i = 0; i < AiCount; ++i)
            log->AddHint(AsPrefix + QString::number(i));
    }

private slots:
    void init() { bShowStream = true; }
    void cleanup() {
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
        QCOMPARE(sink->LineCount(), 4);
        const TLogStore& store = view->Store();
        QCOMPARE(store.Style(0).iHeadFontSize, 8);
        QCOMPARE(store.Style(0).MsgColor, QColor(0, 128, 0));
        QVERIFY(!store.Style(0).bMsgBold);
        QCOMPARE(store.Style(0).iMsgFontSize, 12);
        QCOMPARE(store.Style(1).MsgColor, QColor(255, 0, 0));
        QVERIFY(store.Style(1).bMsgBold);
        sink->Clear();
        QVERIFY(view->ToPlainText().isEmpty());
        QCOMPARE(sink->LineCount(), 0);
    }

    void lineEndsOfAMessageAreLines() {
        MainLog();
        log->SetHeadFilter(TsetHeadType());
        log->AddRxOk("\r\n+UART:115200\r\n\r\nOK\r\nA\rB\nC", THexAscType::haAsc);
        QCOMPARE(sink->LineCount(), 7);
        QCOMPARE(view->Store().LineCount(), 7);
        QCOMPARE(view->ToPlainText(), QString("\n+UART:115200\n\nOK\nA\nB\nC"));
    }

    void lineLimitClearsTheViewBeforeTheEntry() {
        MainLog();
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
        view->SetByteLimit(64 * 1024);
        const QString filler(400, QChar('x'));
        Hints(500, filler + " a");
        QTRY_VERIFY(LastEntryInSight());
        QVERIFY(view->IsFollowing());
        QVERIFY(view->Store().Dropped() > 0);
        QVERIFY(view->Store().TextBytes() <= 64 * 1024);
        QCOMPARE(sink->LineCount(), view->Store().LineCount()); // what the line limit is measured by

        for (int i = 0; i < 6; ++i)
            QTest::keyClick(view.get(), Qt::Key_PageUp);
        QVERIFY(!view->IsFollowing());
        const qint64 anchor = view->TopEntry();
        view->SetSelection(TLogPos{anchor, 1, 0}, TLogPos{anchor + 1, 1, 5});
        const QString selected = view->SelectedText();
        view->OpenFind();
        // The entry below (a hint's number is its entry's number and the entries gone before it).
        QTest::keyClicks(view->FindBar()->Edit(),
                         "x a" + QString::number(anchor + 1 + view->Store().Dropped()));
        QTRY_VERIFY(view->HasMatch());
        QCOMPARE(view->MatchFrom().iEntry, anchor + 1);
        const QString matched = view->Store().Msg(view->MatchFrom().iEntry);
        view->FindBar()->hide();
        QVERIFY(!view->IsFollowing());
        const qint64 topEntry = view->TopEntry();
        const QString top = view->Store().Msg(topEntry);

        const qint64 dropped = view->Store().Dropped();
        Hints(25, filler + " b"); // enough for some to go, not the ones in sight
        QVERIFY(view->Store().Dropped() > dropped);
        QVERIFY(view->TopEntry() < topEntry);
        QCOMPARE(view->Store().Msg(view->TopEntry()), top);
        QCOMPARE(view->SelectedText(), selected);
        QVERIFY(view->HasMatch());
        QCOMPARE(view->Store().Msg(view->MatchFrom().iEntry), matched);
        QTRY_COMPARE(view->verticalScrollBar()->value(), int(view->TopEntry()));
        QVERIFY(!view->IsFollowing());

        Hints(200, filler + " c"); // now they go too: the view shows the oldest left
        QCOMPARE(view->TopEntry(), 0);
        QVERIFY(!view->IsFollowing());
        QVERIFY(!view->HasSelection());
        QVERIFY(!view->HasMatch());
        QCOMPARE(sink->LineCount(), view->Store().LineCount());
        QTest::keyClick(view.get(), Qt::Key_End);
        QVERIFY(view->IsFollowing());
        QTRY_VERIFY(LastEntryInSight());
    }

    void entriesFromOtherThreadsArriveWholeAndInOrder() {
        MainLog();
        log->SetWhois("UDP");
        std::thread writer([this] { Hints(50, ""); });
        writer.join();
        QTRY_COMPARE(view->Store().Count(), 50);
        for (int i = 0; i < 50; ++i) {
            QVERIFY(view->Store().Head(i).startsWith(">[Hint][UDP]"));
            QCOMPARE(view->Store().Msg(i), QString::number(i));
        }
        // A clear from another thread drops what that thread wrote before it, not what follows.
        std::thread clearer([this] {
            Hints(5, "gone");
            sink->Clear();
            log->AddHint("kept");
        });
        clearer.join();
        QTRY_COMPARE(view->ToPlainText().section('\n', 1), QString("kept"));
        QCOMPARE(sink->LineCount(), 2);
    }

    void followsTheEndAndStaysPutWhenScrolledUp() {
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
        QTest::qWait(60);
        QCOMPARE(view->TopEntry(), pressedAt);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(view->IsFollowing());
        QTRY_VERIFY(LastEntryInSight());

        // The user reads further up: new entries do not move the view.
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QVERIFY(!view->IsFollowing());
        const qint64 top = view->TopEntry();
        const int bar = view->verticalScrollBar()->value();
        Hints(50, "more");
        QTRY_COMPARE(view->Store().Count(), 155);
        QTest::qWait(60);
        QCOMPARE(view->TopEntry(), top);
        QCOMPARE(view->verticalScrollBar()->value(), bar);
        QVERIFY(!LastEntryInSight());

        // Back at the bottom (wheel down far enough), it follows again.
        for (int i = 0; i < 200 && !view->IsFollowing(); ++i) {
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
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, first.top() + 2));
        QTest::mouseMove(view->viewport(), QPoint(300, second.center().y()));
        QTest::mouseMove(view->viewport(), QPoint(590, second.bottom() - 2));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                            QPoint(590, second.bottom() - 2));
        const QString expected =
            ">[Tx ->][13:45:07:123][Asc]\nAT+VER\n>[Rx <-][13:45:07:123][Asc]\n+VER:V1.0.5";
        QCOMPARE(view->SelectedText(), expected);
        QApplication::clipboard()->clear();
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // A double click takes one word; Ctrl+A everything.
        const QRect third = view->EntryRect(2);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, third.bottom() - 4));
        QCOMPARE(view->SelectedText(), QString("done"));
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->SelectedText(), view->ToPlainText());

        // More than the copy limit is refused with a word, and the clipboard keeps what it had.
        QStringList errors;
        view->SetHooks({{}, [&](const QString& AsText) { errors.append(AsText); }});
        view->SetCopyLimit(view->Store().TextBytes() - 1);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains("Save log"));
    }

    void findNextAndPreviousWrap() {
        MainLog(400, 120);
        log->AddHint("alpha one");
        Hints(40, "filler");
        log->AddHint("beta");
        log->AddHint("the ALPHA two");
        log->AddHint("中文 alpha three");
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        TLogFindBar* bar = view->FindBar();
        QVERIFY(bar->isVisible());
        QTRY_VERIFY(bar->Edit()->hasFocus());
        QSignalSpy finished(view.get(), &TLogView::FindFinished);
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
        view->verticalScrollBar()->setValue(0); // from the top
        QTest::keyClicks(bar->Edit(), "alpha");
        const auto match = [this] { return std::pair(view->MatchFrom().iEntry, view->MatchFrom().iOffset); };
        QTRY_VERIFY(view->HasMatch());
        QCOMPARE(match(), std::pair(qint64(0), 0));
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QCOMPARE(match(), std::pair(qint64(42), 4));
        QVERIFY(!view->EntryRect(42).isEmpty()); // brought into sight
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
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
        QCOMPARE(finished.last().at(0).toBool(), false);
        QTest::keyClick(bar->Edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    void saveWritesTheWholeLog() {
        MainLog();
        log->AddTx("AT+VER\r\n", THexAscType::haAsc);
        log->AddOk("设置成功");
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        QStringList errors;
        view->SetHooks({[&] { return path; }, [&](const QString& AsText) { errors.append(AsText); }});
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
        QFile(folder).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFileInfo(folder).isWritable() || QFile(folder + "/probe").open(QIODevice::WriteOnly)) {
            folder = "/sys"; // running as root: a folder even root cannot write to
            if (QFile(folder + "/probe").open(QIODevice::WriteOnly)) QSKIP("no read-only folder to try");
        }
        QStringList errors;
        view->SetHooks({{}, [&](const QString& AsText) { errors.append(AsText); }});
        QVERIFY(!view->SaveTo(folder + "/log.txt"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(folder + "/log.txt"), qPrintable(errors[0]));
        QVERIFY(!QFile::exists(folder + "/log.txt"));
        QCOMPARE(view->ToPlainText(), QString(">[Hint][13:45:07:123]\nkept")); // the log is untouched
    }

    void screenshot() {
        MainLog(520, 360);
        log->AddTx("AT+VER\r\n", THexAscType::haAsc);
        log->AddRxOk("+VER:V1.0.5 OK", THexAscType::haAsc);
        log->AddWarn("Send failure !");
        log->AddOk("Enter config mode Succeed   (^_^) ");
        log->AddHint(
            "Please wait a moment ! A long hint that has to wrap to the width of the view to be read whole");
        QTRY_VERIFY(!view->EntryRect(4).isEmpty());
        QDir().mkpath("screenshots");
        QVERIFY(view->grab().save("screenshots/logview.png"));
        // The find bar with a match, and a selection across two entries.
        view->SetSelection(TLogPos{1, 1, 5}, TLogPos{2, 1, 4});
        view->OpenFind();
        QTest::keyClicks(view->FindBar()->Edit(), "moment");
        QTRY_VERIFY(view->HasMatch());
        QVERIFY(view->grab().save("screenshots/logview_find.png"));
    }
};

QTEST_MAIN(TstLogView)
#include "tst_logview.moc"
