#include "platform/uConsoleRunner.h"
#include "platform/uLineSplitter.h"

#include "tests/common/uStandIn.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>

// The console runner against the stand-in loader, a C program that buffers its output as stdio does.
class TstConsoleRunner : public QObject {
    Q_OBJECT

    struct TRun {
        TConsoleRunner Runner;
        QStringList Lines;
        // A list and not a flag: a second end event would show as a size of 2 instead of
        // overwriting the first.
        QList<TConsoleRunner::TEnd> Ends;
        QList<TConsoleRunner::TTerminateInfo> Terminations;

        explicit TRun(int AiTickMs = 20) {
            // The build has to define this macro as a string literal, because QStringLiteral does
            // not accept a runtime value.
            Runner.SetProgram(QStringLiteral(ORVEX_STANDIN_LOADER));
            Runner.SetTickMs(AiTickMs);
            // The callbacks hold this, so a TRun has to stay at its address once it is built.
            Runner.RegisterOnNewLine([this](const QString& AsLine) { Lines << AsLine; });
            Runner.RegisterOnTerminated([this](const TConsoleRunner::TEnd& AEnd) { Ends << AEnd; });
            Runner.RegisterOnTerminateProcess(
                [this](const TConsoleRunner::TTerminateInfo& AInfo) { Terminations << AInfo; });
        }
    };

private slots:
    void splitsLines_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("maxLine");
        using L = QList<QByteArray>;
        // The local has exactly the type int, which the maxLine column demands when a row is
        // filled.
        const int normal = TLineSplitter::DefaultMaxLine;
        // Three kinds of line end give a, b and c; the d has no end yet and stays behind as the
        // rest.
        QTest::newRow("LF, CR LF, lone CR")
            << L{"a\nb\r\nc\rd"} << L{"a", "b", "c"} << QByteArray("d") << normal;
        // The LF that opens the second chunk belongs to the CR that closed the first. Counted
        // separately, it would put an empty line between "one" and "two".
        QTest::newRow("CR LF cut in two")
            << L{"one\r", "\ntwo\n"} << L{"one", "two"} << QByteArray() << normal;
        // Three breaks, LF, CR LF and LF, give three empty lines; the CR LF pair counts once.
        QTest::newRow("empty lines kept") << L{"\n\r\n\n"} << L{"", "", ""} << QByteArray() << normal;
        QTest::newRow("phrase cut across reads")
            << L{"Your code is ", "running...\n"} << L{"Your code is running..."} << QByteArray() << normal;
        // With a limit of 4, ten characters are cut into 4 and 4 without waiting for a line end,
        // and 2 remain as the rest.
        QTest::newRow("over-long line handed in pieces")
            << L{QByteArray(10, 'x')} << L{"xxxx", "xxxx"} << QByteArray("xx") << 4;
    }
    void splitsLines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, rest);
        QFETCH(int, maxLine);
        TLineSplitter splitter(maxLine);
        QList<QByteArray> got;
        // The lines of all chunks are joined before the comparison, so it stays open which Feed
        // hands over a line whose CR ends a chunk.
        for (const QByteArray& c : chunks)
            got += splitter.Feed(c);
        QCOMPARE(got, lines);
        // TakeRest must empty the splitter as well as return the rest, which the HasRest check
        // after it relies on.
        QCOMPARE(splitter.TakeRest(), rest);
        QVERIFY(!splitter.HasRest());
    }

    // On a pipe the first line would come only when the program ends; here it comes while the program still
    // waits for its input.
    void linesArriveAsTheProgramWritesThem() {
        // The program blocks at "read" until SendLine below, so "first" has to arrive before the
        // program can go on or flush at its exit.
        TStandIn standIn({"out first", "read", "out second"});
        TRun run;
        QVERIFY2(run.Runner.Execute(), qPrintable(run.Runner.ErrorString()));
        QTRY_COMPARE_WITH_TIMEOUT(run.Lines, QStringList{"first"}, 5000);
        QVERIFY(run.Runner.IsRunning());
        QVERIFY(run.Runner.SendLine(QStringLiteral("go")));
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        // Comparing the two ends of the list leaves room for a line between them, such as the
        // typed "go" coming back.
        QCOMPARE(run.Lines.first(), QString("first"));
        QCOMPARE(run.Lines.last(), QString("second"));
        QCOMPARE(run.Ends[0].Kind, TConsoleRunner::TEndKind::ekExited);
    }

    // "part" writes text without a line end. Lines is compared as soon as the end event is there,
    // with no further wait, so the runner has to hand over the unfinished line before it reports
    // the end.
    void endsWithTheUnfinishedLineAndTheExitStatus() {
        TStandIn standIn({"out a", "part Your code is running...", "exit 3"});
        TRun run;
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        QCOMPARE(run.Lines, (QStringList{"a", "Your code is running..."}));
        QCOMPARE(run.Ends[0].Kind, TConsoleRunner::TEndKind::ekExited);
        QCOMPARE(run.Ends[0].iExitCode, 3);
        QVERIFY(!run.Runner.IsRunning());
    }

    void writesLinesToTheProgramAndEchoesThem() {
        TStandIn standIn({"out press enter", "read", "out thanks"});
        TRun run;
        run.Runner.SetInputToOutput(true);
        // This registration must replace the one made by TRun: if both were called, "press enter"
        // would be listed twice. The line is stored before SendLine is called, so the echo lands
        // behind it even if it is delivered from inside that call.
        run.Runner.RegisterOnNewLine([&](const QString& AsLine) {
            run.Lines << AsLine;
            if (AsLine == "press enter") QVERIFY(run.Runner.SendLine(QString()));
        });
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        // An empty string still sends its line end, which is the single byte the program reads.
        QCOMPARE(standIn.Input(), QByteArray("\n"));
        QCOMPARE(run.Lines, (QStringList{"press enter", "", "thanks"}));
        QVERIFY(!run.Runner.SendLine("late"));
    }

    // A silent program is ended with everything it started; the reason comes first, then the end.
    void endsASilentProgramAndItsGroup() {
        TStandIn standIn({"out hello", "child", "sleep 20000"});
        TRun run;
        run.Runner.SetMaxTimeAfterLastOutput(5);
        QVERIFY(run.Runner.Execute());
        // Taken while the program runs, because the group is counted after the end.
        const pid_t group = static_cast<pid_t>(run.Runner.ProcessId());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        QCOMPARE(run.Terminations.size(), 1);
        QCOMPARE(run.Terminations[0].iMaxTimeAfterLastOutput, 5);
        QCOMPARE(run.Terminations[0].iSinceLastOutput, 5);
        // A limit that was not set is reported as 0.
        QCOMPARE(run.Terminations[0].iMaxTimeAfterBeginning, 0);
        QCOMPARE(run.Ends[0].Kind, TConsoleRunner::TEndKind::ekTimedOut);
        QTRY_COMPARE_WITH_TIMEOUT(TStandIn::LiveInGroup(group), 0, 2000);
    }

    void stopEndsTheGroupWithoutAnEndEvent() {
        // The child is started before "started" is printed, so once that line is seen the count of
        // 2 below cannot come too early.
        TStandIn standIn({"child", "out started", "sleep 20000"});
        TRun run;
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Lines, QStringList{"started"}, 3000);
        const pid_t group = static_cast<pid_t>(run.Runner.ProcessId());
        QCOMPARE(TStandIn::LiveInGroup(group), 2);
        run.Runner.Stop();
        // Stop has two stages: IsRunning turns false at once, IsIdle turns true when the group is
        // gone. That is why the count after it needs no polling.
        QVERIFY(!run.Runner.IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(run.Runner.IsIdle(), 2000);
        QCOMPARE(TStandIn::LiveInGroup(group), 0);
        QTest::qWait(50);
        QVERIFY(run.Ends.isEmpty());
        // It can run again afterwards.
        standIn.SetScript({"out again"});
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        QCOMPARE(run.Lines.last(), QString("again"));
    }

    // Nothing waits for a program that will not end: Stop and the runner's end return at once, the event
    // loop keeps its beat, and the program is killed when its grace period is over (or ends as it is told).
    void aProgramThatWillNotEndNeverStallsTheLoop_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("destroy"); // the runner goes instead of being stopped
        QTest::addColumn<int>("minGoneMs");
        QTest::addColumn<int>("maxGoneMs");
        // Must equal the value given to SetKillGraceMs in the test, since the bounds of the rows
        // are derived from it.
        const int grace = 800;
        QTest::newRow("ignores SIGTERM: killed after the grace")
            << QStringList{"ignore-term", "child", "out started", "sleep 20000"} << false << grace << 5000;
        // A program that ends by itself after about 300 ms must be gone between 250 and 700 ms; a
        // later end would mean that it was the kill at 800 ms that ended it.
        QTest::newRow("takes 300 ms to end: ends before the grace")
            << QStringList{"linger 300", "out started", "sleep 20000"} << false << 250 << grace - 100;
        QTest::newRow("ignores SIGTERM, runner destroyed: killed at once")
            << QStringList{"ignore-term", "out started", "sleep 20000"} << true << 0 << 500;
    }
    void aProgramThatWillNotEndNeverStallsTheLoop() {
        QFETCH(QStringList, script);
        QFETCH(bool, destroy);
        QFETCH(int, minGoneMs);
        QFETCH(int, maxGoneMs);
        TStandIn standIn(script);
        // Held by pointer so that the destroy rows can end the runner in the middle of the test;
        // the later uses of run are guarded for that reason.
        auto run = std::make_unique<TRun>();
        run->Runner.SetKillGraceMs(800);
        QVERIFY(run->Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run->Lines, QStringList{"started"}, 3000);
        const pid_t group = static_cast<pid_t>(run->Runner.ProcessId());

        QElapsedTimer clock, beat;
        qint64 longest = 0;
        QTimer meter;
        meter.setInterval(5);
        // The timer fires every 5 ms and longest keeps the widest gap between two firings. A loop
        // blocked for the 800 ms of grace would show a gap of about 800.
        connect(&meter, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        meter.start();
        beat.start();
        clock.start();
        if (destroy) {
            run.reset();
        } else {
            run->Runner.Stop();
            QVERIFY(!run->Runner.IsIdle());
            QVERIFY(!run->Runner.Execute()); // one program at a time, also while the last one ends
            QVERIFY2(run->Runner.ErrorString().contains("still ending"),
                     qPrintable(run->Runner.ErrorString()));
        }
        // Covers the destructor, or Stop together with the refused Execute; neither may wait for
        // the program.
        const qint64 returnMs = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(TStandIn::HasEnded(group), 10000);
        const qint64 goneMs = clock.elapsed();
        if (run) QTRY_VERIFY(run->Runner.IsIdle());
        meter.stop();
        QTRY_COMPARE(TStandIn::LiveInGroup(group), 0);
        qInfo("returned after %lld ms, program gone after %lld ms, longest pause of the event loop %lld ms",
              returnMs, goneMs, longest);
        QVERIFY(returnMs < 50);
        QVERIFY2(goneMs >= minGoneMs && goneMs <= maxGoneMs, qPrintable(QString::number(goneMs)));
        // 300 lies well under the grace period, so waiting it out inside the loop fails here.
        QVERIFY2(longest < 300, qPrintable(QString::number(longest)));
        if (run) QVERIFY(run->Ends.isEmpty());
    }

    // A program that ended while something it started keeps writing to the terminal: its last line and its
    // end come after a short read, and the loop never waits for the writer.
    void theEndComesWhileAChildKeepsWriting() {
        TStandIn standIn({"chatter", "sleep 50", "part last words", "exit 4"});
        TRun run;
        QVERIFY(run.Runner.Execute());
        const pid_t group = static_cast<pid_t>(run.Runner.ProcessId());
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer meter;
        meter.setInterval(5);
        connect(&meter, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        meter.start();
        beat.start();
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        meter.stop();
        ::kill(-group, SIGKILL);
        QCOMPARE(run.Ends[0].Kind, TConsoleRunner::TEndKind::ekExited);
        QCOMPARE(run.Ends[0].iExitCode, 4);
        // The child writes to the same terminal and its text can share the line, so the words are
        // searched for and not compared as a whole line.
        QVERIFY(std::any_of(run.Lines.begin(), run.Lines.end(),
                            [](const QString& l) { return l.contains("last words"); }));
        qInfo("longest pause of the event loop %lld ms", longest);
        QVERIFY2(longest < 300, qPrintable(QString::number(longest)));
    }

    void saysWhyAProgramCannotStart_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << "/nonexistent/STMFlashLoader";
        // The source file itself serves as a file that exists but has no execute permission.
        QTest::newRow("not executable") << QString(__FILE__);
    }
    void saysWhyAProgramCannotStart() {
        QFETCH(QString, program);
        TRun run;
        run.Runner.SetProgram(program);
        // The failure has to be known when Execute returns, not through a later end event.
        QVERIFY(!run.Runner.Execute());
        QVERIFY(!run.Runner.ErrorString().isEmpty());
        QVERIFY(!run.Runner.IsRunning());
        QVERIFY(!run.Runner.SendLine("x"));
    }
};

QTEST_GUILESS_MAIN(TstConsoleRunner)
#include "tst_consolerunner.moc"
