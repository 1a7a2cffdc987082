#include "../../common/uTestFiles.h"

#include "infra/uLogFile.h"
#include "infra/uLogSave.h"
#include "infra/uLogStore.h"

#include <QTemporaryDir>
#include <QtTest>

// The log written to files as it is logged: the text form, the series of files past the size, failures.
class TstLogFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static TLogEntry Entry(const QString& AsHead, const QString& AsMsg) {
        TLogEntry e;
        e.sHead = AsHead;
        e.sMsg = AsMsg;
        return e;
    }
    // Entries of exactly AiBytes in the file (a head-less message and its LF).
    static TLogEntry Sized(int AiBytes, char AcFill) {
        return Entry({}, QString(AiBytes - 1, QLatin1Char(AcFill)));
    }

private slots:
    void init() { QVERIFY(dir.isValid()); }

    void entriesReachTheFileAsSaveWritesThem() {
        const QList<TLogEntry> entries{Entry(">[Tx ->][13:45:07:123][Asc]", "AT+VER\r\n"),
                                       Entry({}, "no head"),
                                       Entry(">[Rx <-][13:45:07:200][Asc]", "\r\n+VER:V1.0.5\r\nOK\rA"),
                                       Entry(">[Success][13:45:07:201]", "设置成功")};
        TLogFile file;
        file.SetFlushMs(5);
        const QString path = dir.filePath("live.log");
        QVERIFY(file.Start(path));
        TLogStore store;
        for (const TLogEntry& e : entries) {
            file.Append(e);
            store.Append(e);
        }
        QVERIFY(ReadAll(path).isEmpty()); // held until the timer, not written entry by entry
        QVERIFY(SaveLogText(store, store.Count(), dir.filePath("saved.txt")).bOk);
        QTRY_COMPARE(ReadAll(path), ReadAll(dir.filePath("saved.txt")));

        // Held entries are written when the writer stops or goes.
        file.SetFlushMs(60 * 1000);
        file.Append(Entry({}, "last"));
        file.Stop();
        QVERIFY(ReadAll(path).endsWith("设置成功\nlast\n"));
        {
            TLogFile other;
            other.SetFlushMs(60 * 1000);
            QVERIFY(other.Start(path));
            other.Append(Entry({}, "at exit"));
        }
        QVERIFY(ReadAll(path).endsWith("last\nat exit\n"));
    }

    void namesOfTheSeries_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("itself") << "/d/orvex.log" << 0 << "/d/orvex.log";
        QTest::newRow("number before the suffix") << "/d/orvex.log" << 1 << "/d/orvex.1.log";
        QTest::newRow("dots in the name") << "/d/a.b.txt" << 12 << "/d/a.b.12.txt";
        QTest::newRow("no suffix") << "/d/orvex" << 2 << "/d/orvex.2";
        QTest::newRow("hidden file") << "/d/.log" << 1 << "/d/.log.1";
    }

    void namesOfTheSeries() {
        QFETCH(QString, path);
        QFETCH(int, number);
        QFETCH(QString, expected);
        QCOMPARE(TLogFile::SeriesPath(path, number), expected);
    }

    // Past the size the next file begins, at an entry's end; nothing that was there is overwritten, and
    // a writer started again goes on in the series' last file.
    void aNewFileBeginsPastTheSize() {
        const QString path = dir.filePath("orvex.log");
        WriteAll(path, "old\n"); // from an earlier run: appended to
        TLogFile file;
        file.SetMaxBytes(100);
        QVERIFY(file.Start(path));
        for (char c : {'a', 'b', 'c', 'd'})
            file.Append(Sized(40, c));
        file.Append(Sized(150, 'e')); // longer than a file: one of its own
        file.Append(Sized(10, 'f'));
        QVERIFY(file.Flush());
        QCOMPARE(file.CurrentPath(), dir.filePath("orvex.3.log"));
        QCOMPARE(ReadAll(path), "old\n" + QByteArray(39, 'a') + "\n" + QByteArray(39, 'b') + "\n");
        QCOMPARE(ReadAll(dir.filePath("orvex.1.log")),
                 QByteArray(39, 'c') + "\n" + QByteArray(39, 'd') + "\n");
        QCOMPARE(ReadAll(dir.filePath("orvex.2.log")), QByteArray(149, 'e') + "\n");
        QCOMPARE(ReadAll(dir.filePath("orvex.3.log")), QByteArray(9, 'f') + "\n");
        file.Stop();

        // Started again: the last file has room, so the log goes on there; when it is full, in the next.
        QVERIFY(file.Start(path));
        QCOMPARE(file.CurrentPath(), dir.filePath("orvex.3.log"));
        file.Stop();
        WriteAll(dir.filePath("orvex.3.log"), QByteArray(100, 'x'));
        QVERIFY(file.Start(path));
        QCOMPARE(file.CurrentPath(), dir.filePath("orvex.4.log"));
        file.Append(Entry({}, "next"));
        file.Stop();
        QCOMPARE(ReadAll(dir.filePath("orvex.4.log")), QByteArray("next\n"));
        QCOMPARE(QDir(dir.path()).entryList({"orvex*"}, QDir::Files).size(), 5);
    }

    void aFailedWriteStopsAndIsReportedOnce() {
        if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full to fill");
        TLogFile file;
        QStringList reports;
        file.RegisterOnFailed([&](const QString& AsWhy) { reports.append(AsWhy); });
        QVERIFY(file.Start("/dev/full"));
        file.Append(Entry({}, "lost"));
        QVERIFY(!file.Flush());
        QVERIFY(!file.IsOn());
        for (int i = 0; i < 50; ++i)
            file.Append(Entry({}, "after"));
        QVERIFY(!file.Flush());
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].startsWith("/dev/full: "), qPrintable(reports[0]));
        QCOMPARE(file.Error(), reports[0]);

        // A file that cannot be opened: Start says why, and no report follows (the caller has it).
        QVERIFY(!file.Start(dir.filePath("no such folder/orvex.log")));
        QVERIFY(file.Error().contains("no such folder/orvex.log"));
        QVERIFY(!file.IsOn());
        QCOMPARE(reports.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstLogFile)
#include "tst_logfile.moc"
