/*
 * Checks a log store, a search that walks it step by step, and a save that writes it to a file.
 * Each test fills a store of its own, and the table-driven ones share the four entries of Fill, so
 * the places in their rows are offsets into those texts. A place is {entry, part, offset}, with
 * part 0 the head, part 1 the message and the offset in characters. Search and save are also run
 * while entries leave the store under them, because entry numbers count from the oldest one kept
 * and shift when it goes.
 */
#include "../../common/uHeapInUse.h"
#include "../../common/uTestFiles.h"

#include "infra/uLogSave.h"
#include "infra/uLogSearch.h"
#include "infra/uLogStore.h"

#include <QTemporaryDir>
#include <QtTest>

// The log's compact store, the stepwise search over it, and writing it to a file.
class TstLogStore : public QObject {
    Q_OBJECT

    static TLogEntry Entry(const QString& AsHead, const QString& AsMsg) {
        TLogEntry e;
        e.sHead = AsHead;
        e.sMsg = AsMsg;
        return e;
    }
    // Entries "h<i>" / "m<i> …" in one store; entry 2 has no head.
    static void Fill(TLogStore& AStore) {
        // The tables rely on these offsets: "alpha" begins at 3 in the message of entry 0, at 3 in
        // the head of entry 1 (in capitals), and at 5 in the message of entry 2, behind two
        // non-ASCII characters.
        AStore.Append(Entry("h0", "m0 alpha"));
        AStore.Append(Entry("h1 ALPHA", "m1"));
        AStore.Append(Entry("", "m2 中文alpha"));
        AStore.Append(Entry("h3", "m3"));
    }

private slots:
    void partsStylesAndLines() {
        TLogStore store;
        TLogEntry warn = Entry(">[Warn]", "Send failure !");
        warn.MsgColor = QColor(255, 0, 0);
        warn.bMsgBold = true;
        warn.iMsgFontSize = 12;
        store.Append(warn);
        store.Append(Entry("", "a\r\nb\rc\n"));
        store.Append(warn);
        QCOMPARE(store.Count(), 3);
        // A head counts as one line. The second entry has none, but its message makes four: a, b,
        // c and the empty line after the last break.
        QCOMPARE(store.LineCount(), 2 + 4 + 2);
        QCOMPARE(store.Head(0), QString(">[Warn]"));
        QVERIFY(!store.HasHead(1));
        // CR LF and a lone CR are both stored as LF, so the nine characters appended come back as
        // six.
        QCOMPARE(store.Msg(1), QString("a\nb\nc\n"));
        QCOMPARE(store.Style(2), store.Style(0));
        QCOMPARE(store.Style(2).MsgColor, QColor(255, 0, 0));
        QVERIFY(store.Style(2).bMsgBold);
        QVERIFY(!(store.Style(1) == store.Style(0)));
        // BytesOf takes the first and the last entry, both included: (1, 1) is the second entry
        // alone, (0, 2) all three.
        QCOMPARE(store.BytesOf(1, 1), 6);
        QCOMPARE(store.BytesOf(0, 2), store.TextBytes());
        store.Clear();
        QCOMPARE(store.Count(), 0);
        QCOMPARE(store.LineCount(), 0);
        QCOMPARE(store.TextBytes(), 0);
        store.Append(Entry("", "again"));
        QCOMPARE(store.Msg(0), QString("again"));
    }

    void textAcrossChunkBoundaries() {
        // Entries of 300 KiB and odd sizes lie across the store's 1 MiB chunks, multi-byte characters too.
        TLogStore store;
        QStringList msgs;
        for (int i = 0; i < 12; ++i) {
            // The growing length moves each entry's start, so the chunk ends fall at varying
            // places inside the three-byte characters. The number at the end tells the messages
            // apart, and the total comes to about 7 MiB in UTF-8.
            msgs.append(QString(300 * 1024 + i * 7, QChar(i % 2 ? u'中' : u'x')) + QString::number(i));
            store.Append(Entry(QStringLiteral(">head%1").arg(i), msgs.last()));
        }
        QVERIFY(store.TextBytes() > 4 * 1024 * 1024);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(store.Head(i), QStringLiteral(">head%1").arg(i));
            QCOMPARE(store.Msg(i), msgs[i]);
        }
    }

    // Past the byte limit the oldest entries go, never the newest, with their lines and their memory.
    void oldestEntriesGoPastTheByteLimit() {
        TLogStore store;
        store.SetByteLimit(64 * 1024);
        const auto entry = [](int AiNumber) {
            // Four lines each: the head and three of the message. With about 515 bytes to an
            // entry, 64 KiB hold 127 of the later ones at most, so at least 873 of the 1000 must
            // go.
            return Entry(QStringLiteral(">h%1").arg(AiNumber),
                         QString(500, QChar('x')) + QStringLiteral("\r\nline\nm%1").arg(AiNumber));
        };
        for (int i = 0; i < 1000; ++i) {
            store.Append(entry(i));
            QVERIFY(store.TextBytes() <= store.ByteLimit());
        }
        QVERIFY(store.Dropped() > 800);
        QCOMPARE(store.Dropped() + store.Count(), 1000);
        QVERIFY(store.TextBytes() > 48 * 1024); // a chunk's worth at most goes below the limit
        // Entry numbers start again at the oldest entry kept: what was appended as number n is now
        // found at n - Dropped().
        QCOMPARE(store.Head(0), QStringLiteral(">h%1").arg(store.Dropped()));
        QVERIFY(store.Msg(store.Count() - 1).endsWith("m999"));
        QCOMPARE(store.LineCount(), 4 * store.Count());
        QCOMPARE(store.DroppedLines(), 4 * store.Dropped());

        // An entry larger than the limit is kept alone.
        store.Append(Entry("", QString(70 * 1024, QChar('y'))));
        QCOMPARE(store.Count(), 1);
        QCOMPARE(store.LineCount(), 1);
        QCOMPARE(store.Msg(0).size(), 70 * 1024);

        // A clear counts as every entry going.
        const qint64 dropped = store.Dropped();
        store.Clear();
        // Dropped() runs on for the life of the store and is not reset by a clear, so a number
        // taken from it earlier can still be compared with a later one.
        QCOMPARE(store.Dropped(), dropped + 1);

        // What goes is freed: 10 MiB through a log of 1 MiB leaves it holding little more than that.
        const std::size_t before = HeapInUse();
        // The store is empty at this point. The 5000 entries of 2008 bytes that follow exceed the
        // new limit more than nine times, so memory kept for dropped entries would break the 4 MiB
        // bound.
        store.SetByteLimit(1 << 20);
        const QString big = QString(2000, QChar('z'));
        for (int i = 0; i < 5000; ++i)
            store.Append(Entry(">[Rx <-]", big));
        QVERIFY(store.TextBytes() <= 1 << 20);
        QVERIFY2(HeapInUse() < before + (4 << 20), qPrintable(QString::number(HeapInUse() - before)));
    }

    void textBetweenPlaces_data() {
        QTest::addColumn<TLogPos>("from");
        QTest::addColumn<TLogPos>("to");
        QTest::addColumn<QString>("text");
        // The first place is included and the second is not: offsets 3 to 6 of "m0 alpha" give
        // three characters.
        QTest::newRow("inside one message") << TLogPos{0, 1, 3} << TLogPos{0, 1, 6} << "alp";
        QTest::newRow("head to message") << TLogPos{0, 0, 1} << TLogPos{0, 1, 2} << "0\nm0";
        QTest::newRow("across entries") << TLogPos{0, 1, 3} << TLogPos{1, 0, 2} << "alpha\nh1";
        // An entry without a head adds no empty line; a single LF stands between "m1" and "m2".
        QTest::newRow("over an entry without head")
            << TLogPos{1, 1, 0} << TLogPos{3, 0, 2} << "m1\nm2 中文alpha\nh3";
        QTest::newRow("from the end of a head") << TLogPos{3, 0, 2} << TLogPos{3, 1, 2} << "\nm3";
        QTest::newRow("empty") << TLogPos{1, 1, 1} << TLogPos{1, 1, 1} << "";
        // Places in the wrong order give an empty text; they are not swapped.
        QTest::newRow("backwards") << TLogPos{2, 1, 0} << TLogPos{1, 1, 0} << "";
    }
    void textBetweenPlaces() {
        QFETCH(TLogPos, from);
        QFETCH(TLogPos, to);
        QFETCH(QString, text);
        TLogStore store;
        Fill(store);
        QCOMPARE(store.Text(from, to), text);
    }

    void search_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<TLogPos>("from");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<TLogPos>("match"); // entry -1: not found
        // Forward, a match that begins exactly at the starting place counts, so a caller who wants
        // the next one must start at least one character further on.
        QTest::newRow("first at the place") << "alpha" << TLogPos{0, 1, 3} << true << TLogPos{0, 1, 3};
        QTest::newRow("next after it, any case") << "alpha" << TLogPos{0, 1, 4} << true << TLogPos{1, 0, 3};
        // Three characters of "m2 " and two of Chinese make 5; counted in UTF-8 bytes the offset
        // would be 9.
        QTest::newRow("character offsets, not bytes")
            << "alpha" << TLogPos{1, 0, 4} << true << TLogPos{2, 1, 5};
        QTest::newRow("forward wraps") << "alpha" << TLogPos{2, 1, 6} << true << TLogPos{0, 1, 3};
        // Backward, the match at the starting place does not count, so starting from the current
        // match moves on to the one before it.
        QTest::newRow("backward: the one before") << "alpha" << TLogPos{2, 1, 5} << false << TLogPos{1, 0, 3};
        QTest::newRow("backward wraps") << "alpha" << TLogPos{0, 1, 3} << false << TLogPos{2, 1, 5};
        // After wrapping, the search has to look again at the message it began in, since the match
        // lies before the starting offset there.
        QTest::newRow("the only match, from after it")
            << "m3" << TLogPos{3, 1, 1} << true << TLogPos{3, 1, 0};
        QTest::newRow("non-ASCII exactly") << "中文" << TLogPos{0, 0, 0} << true << TLogPos{2, 1, 3};
        // Head and message are separate texts, even where the end of one and the start of the
        // other would spell the needle.
        QTest::newRow("never across head and message")
            << "h0m0" << TLogPos{0, 0, 0} << true << TLogPos{-1, 0, 0};
        QTest::newRow("not there") << "gamma" << TLogPos{1, 0, 0} << false << TLogPos{-1, 0, 0};
        QTest::newRow("empty needle") << "" << TLogPos{0, 0, 0} << true << TLogPos{-1, 0, 0};
    }
    void search() {
        QFETCH(QString, needle);
        QFETCH(TLogPos, from);
        QFETCH(bool, forward);
        QFETCH(TLogPos, match);
        TLogStore store;
        Fill(store);
        TLogSearch search;
        search.Start(store, needle, from, forward);
        const TLogSearch::TeState state = search.Step(store, 1000);
        // Without a match there are no places to compare, so the row ends here.
        if (match.iEntry < 0) {
            QCOMPARE(state, TLogSearch::TeState::fsNotFound);
            return;
        }
        QCOMPARE(state, TLogSearch::TeState::fsFound);
        QCOMPARE(search.MatchFrom(), match);
        // MatchTo lies just behind the match: "alpha" found at 3 ends at 8.
        QCOMPARE(search.MatchTo().iOffset, match.iOffset + int(needle.size()));
    }

    void searchGoesOnInSteps() {
        TLogStore store;
        for (int i = 0; i < 100000; ++i)
            store.Append(Entry(">[Rx <-]", QStringLiteral("+RSSI:-%1").arg(i)));
        TLogSearch search;
        search.Start(store, "RSSI:-99999", TLogPos{0, 0, 0}, true);
        int steps = 0;
        // Even a budget of 0 must get some way on, or this loop would never end.
        while (search.Step(store, 0) == TLogSearch::TeState::fsRunning)
            ++steps;
        QVERIFY(steps > 10); // a step ends after its budget, and the next goes on where it stopped
        QCOMPARE(search.State(), TLogSearch::TeState::fsFound);
        QCOMPARE(search.MatchFrom(), (TLogPos{99999, 1, 1}));
        // A store cleared under a running search ends it.
        search.Start(store, "nowhere", TLogPos{0, 0, 0}, true);
        store.Clear();
        QCOMPARE(search.Step(store, 1000), TLogSearch::TeState::fsNotFound);
    }

    // Entries that go under a running search are passed over; a match is numbered as the store numbers it
    // now.
    void searchAcrossEntriesThatGo() {
        TLogStore store;
        store.SetByteLimit(256 * 1024);
        const auto fill = [&store](int AiFrom, int AiTo) {
            for (int i = AiFrom; i < AiTo; ++i)
                store.Append(
                    Entry(">[Rx <-]", QStringLiteral("%1 seq%2").arg(QString(1000, QChar('x'))).arg(i)));
        };
        // These 200 entries come to roughly 203,000 bytes, under the limit of 262,144, so none has
        // gone yet and first is 0.
        fill(0, 200);
        const qint64 first = store.Dropped();
        TLogSearch search;
        search.Start(store, "seq199", TLogPos{0, 0, 0}, true);
        TLogSearch gone;
        // Starts at entry 10 for text that only entry 0 holds, so the search reaches it by
        // wrapping. By then the second fill has pushed that entry out, and the search must end
        // without a match.
        gone.Start(store, QStringLiteral("seq%1").arg(first), TLogPos{10, 0, 0}, true);
        fill(200, 260);
        const qint64 moved = store.Dropped() - first;
        QVERIFY(moved > 0);
        QCOMPARE(search.Step(store, 1000), TLogSearch::TeState::fsFound);
        // 199 was the entry's number when the search began; the entries dropped since then are
        // taken off.
        QCOMPARE(search.MatchFrom().iEntry, 199 - store.Dropped());
        QVERIFY(store.Msg(search.MatchFrom().iEntry).endsWith("seq199"));
        QCOMPARE(gone.Step(store, 1000), TLogSearch::TeState::fsNotFound);
    }

    void saveWritesHeadsAndMessages() {
        TLogStore store;
        Fill(store);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        WriteAll(path, "old contents");
        QList<qint64> progress;
        const TLogSaveResult result =
            SaveLogText(store, store.Count(), path, [&](qint64 AiDone, qint64 AiTotal) {
                progress.append(AiDone * 100 / AiTotal);
                return true;
            });
        QVERIFY(result.bOk);
        QCOMPARE(QString::fromUtf8(ReadAll(path)),
                 QString("h0\nm0 alpha\nh1 ALPHA\nm1\nm2 中文alpha\nh3\nm3\n"));
        // The last progress call must report the whole as done, even for a log this small; with no
        // call at all the list would be empty and last() invalid.
        QCOMPARE(progress.last(), 100);
    }

    void aCancelledOrFailedSaveLeavesTheOldFile() {
        TLogStore store;
        for (int i = 0; i < 40000; ++i) // over a megabyte, so that progress is asked
            store.Append(Entry(">[Rx <-][13:45:07:123][Asc]", QString(40, QChar('x'))));
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        WriteAll(path, "old contents");
        const TLogSaveResult cancelled =
            SaveLogText(store, store.Count(), path, [](qint64, qint64) { return false; });
        QVERIFY(!cancelled.bOk);
        QVERIFY(cancelled.bCanceled);
        QCOMPARE(ReadAll(path), QByteArray("old contents"));
        // The folder holds nothing but the old file, so no half-written one stays behind under
        // another name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.txt"});

        // A failure is told from a cancel by bCanceled, and only the failure is required to carry
        // a text.
        const TLogSaveResult failed = SaveLogText(store, store.Count(), dir.filePath("missing/log.txt"));
        QVERIFY(!failed.bOk);
        QVERIFY(!failed.bCanceled);
        QVERIFY(!failed.sError.isEmpty());
    }

    // Entries that the byte limit takes while the file is written (the window goes on logging meanwhile)
    // are passed over; the rest are written once each.
    void saveWhileEntriesGo() {
        TLogStore store;
        for (int i = 0; i < 40000; ++i)
            store.Append(Entry(">[Rx <-][13:45:07:123][Asc]", QString(40, QChar('x'))));
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        // Leaves room for only 1000 bytes more, so nearly every byte added during the save pushes
        // out an old one.
        store.SetByteLimit(store.TextBytes() + 1000);
        bool flooded = false;
        const TLogSaveResult busy = SaveLogText(store, store.Count(), path, [&](qint64, qint64) {
            // Floods once, at the first progress call: 1000 entries of 1508 bytes displace some
            // 22,500 of the old ones, which take 67 bytes each.
            for (int i = 0; !flooded && i < 1000; ++i)
                store.Append(Entry(">[Rx <-]", QString(1500, QChar('n'))));
            flooded = true;
            return true;
        });
        QVERIFY(busy.bOk);
        QVERIFY(store.Dropped() > 20000);
        const QByteArray saved = ReadAll(path);
        // The save covers the count taken before it began, so entries appended meanwhile stay out
        // of the file.
        QVERIFY(!saved.contains("nnn"));
        // Each entry is two lines. Fewer than 80,000 shows that some went before they were
        // written, more than 20,000 that the save went on with those left.
        QVERIFY(saved.count('\n') < 2 * 40000);
        QVERIFY(saved.count('\n') > 2 * 10000);
        QCOMPARE(saved.count('\n') % 2, 0); // whole entries
    }
};

QTEST_GUILESS_MAIN(TstLogStore)
#include "tst_logstore.moc"
