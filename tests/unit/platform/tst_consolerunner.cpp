#include "platform/uConsoleRunner.h"
#include "platform/uLineSplitter.h"

#include "tests/common/uStandIn.h"

#include <QTest>

// The console runner against the stand-in loader, a C program that buffers its output as stdio does.
class TstConsoleRunner : public QObject {
    Q_OBJECT

    struct TRun {
        TConsoleRunner Runner;
        QStringList Lines;
        QList<TConsoleRunner::TEnd> Ends;
        QList<TConsoleRunner::TTerminateInfo> Terminations;

        explicit TRun(int AiTickMs = 20) {
            Runner.SetProgram(QStringLiteral(ORVEX_STANDIN_LOADER));
            Runner.SetTickMs(AiTickMs);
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
        const int normal = TLineSplitter::DefaultMaxLine;
        QTest::newRow("LF, CR LF, lone CR")
            << L{"a\nb\r\nc\rd"} << L{"a", "b", "c"} << QByteArray("d") << normal;
        QTest::newRow("CR LF cut in two")
            << L{"one\r", "\ntwo\n"} << L{"one", "two"} << QByteArray() << normal;
        QTest::newRow("empty lines kept") << L{"\n\r\n\n"} << L{"", "", ""} << QByteArray() << normal;
        QTest::newRow("phrase cut across reads")
            << L{"Your code is ", "running...\n"} << L{"Your code is running..."} << QByteArray() << normal;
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
        for (const QByteArray& c : chunks)
            got += splitter.Feed(c);
        QCOMPARE(got, lines);
        QCOMPARE(splitter.TakeRest(), rest);
        QVERIFY(!splitter.HasRest());
    }

    // On a pipe the first line would come only when the program ends; here it comes while the program still
    // waits for its input.
    void linesArriveAsTheProgramWritesThem() {
        TStandIn standIn({"out first", "read", "out second"});
        TRun run;
        QVERIFY2(run.Runner.Execute(), qPrintable(run.Runner.ErrorString()));
        QTRY_COMPARE_WITH_TIMEOUT(run.Lines, QStringList{"first"}, 5000);
        QVERIFY(run.Runner.IsRunning());
        QVERIFY(run.Runner.SendLine(QStringLiteral("go")));
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        QCOMPARE(run.Lines.first(), QString("first"));
        QCOMPARE(run.Lines.last(), QString("second"));
        QCOMPARE(run.Ends[0].Kind, TConsoleRunner::TEndKind::ekExited);
    }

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
        run.Runner.RegisterOnNewLine([&](const QString& AsLine) {
            run.Lines << AsLine;
            if (AsLine == "press enter") QVERIFY(run.Runner.SendLine(QString()));
        });
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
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
        const pid_t group = static_cast<pid_t>(run.Runner.ProcessId());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        QCOMPARE(run.Terminations.size(), 1);
        QCOMPARE(run.Terminations[0].iMaxTimeAfterLastOutput, 5);
        QCOMPARE(run.Terminations[0].iSinceLastOutput, 5);
        QCOMPARE(run.Terminations[0].iMaxTimeAfterBeginning, 0);
        QCOMPARE(run.Ends[0].Kind, TConsoleRunner::TEndKind::ekTimedOut);
        QTRY_COMPARE_WITH_TIMEOUT(TStandIn::LiveInGroup(group), 0, 2000);
    }

    void stopEndsTheGroupAtOnceWithoutAnEndEvent() {
        TStandIn standIn({"child", "out started", "sleep 20000"});
        TRun run;
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Lines, QStringList{"started"}, 3000);
        const pid_t group = static_cast<pid_t>(run.Runner.ProcessId());
        QCOMPARE(TStandIn::LiveInGroup(group), 2);
        run.Runner.Stop();
        QVERIFY(!run.Runner.IsRunning());
        QTRY_COMPARE_WITH_TIMEOUT(TStandIn::LiveInGroup(group), 0, 2000);
        QTest::qWait(50);
        QVERIFY(run.Ends.isEmpty());
        // It can run again afterwards.
        standIn.SetScript({"out again"});
        QVERIFY(run.Runner.Execute());
        QTRY_COMPARE_WITH_TIMEOUT(run.Ends.size(), 1, 5000);
        QCOMPARE(run.Lines.last(), QString("again"));
    }

    void saysWhyAProgramCannotStart_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << "/nonexistent/STMFlashLoader";
        QTest::newRow("not executable") << QString(__FILE__);
    }
    void saysWhyAProgramCannotStart() {
        QFETCH(QString, program);
        TRun run;
        run.Runner.SetProgram(program);
        QVERIFY(!run.Runner.Execute());
        QVERIFY(!run.Runner.ErrorString().isEmpty());
        QVERIFY(!run.Runner.IsRunning());
        QVERIFY(!run.Runner.SendLine("x"));
    }
};

QTEST_GUILESS_MAIN(TstConsoleRunner)
#include "tst_consolerunner.moc"
