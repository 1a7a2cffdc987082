/*
 * Starts the helper program at CRASH_HELPER as a child process for each case and judges it from
 * outside: by its wait status and by the files left in a fresh temporary folder. RunHelper() does
 * the spawning and waiting, and the tests decode the status it returns. A separate process is
 * needed because the signals under test end the program that gets them.
 */
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

// The crash handler in a real process: the helper crashes as told; the process must still die by the
// signal, and the report beside it must say what happened and where.
class TstLauncherCrash : public QObject {
    Q_OBJECT

    // Runs the helper and returns its wait status.
    static int RunHelper(const QString& AsFolder, const char* AsMode) {
        // argv points into this array, so it has to live until the child has been spawned.
        const QByteArray folder = QFile::encodeName(AsFolder);
        char* const argv[] = {const_cast<char*>(CRASH_HELPER), const_cast<char*>(folder.constData()),
                              const_cast<char*>(AsMode), nullptr};
        // The sanitizers' own fatal-signal handling would get there first.
        QList<QByteArray> env;
        // An inherited ASAN_OPTIONS is dropped before the test's own is added, so the child does
        // not get the name twice.
        for (char** e = environ; *e; ++e)
            if (!QByteArray(*e).startsWith("ASAN_OPTIONS=")) env.append(*e);
        env.append(
            "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
        // These pointers lead into the arrays of env, which must not change from here until the
        // spawn. The null at the end marks the end of the list.
        QList<char*> envp;
        for (QByteArray& e : env)
            envp.append(e.data());
        envp.append(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno. The -1 given back on
        // failure reads neither as death by signal nor as a normal exit, so both tests fail on it.
        if (posix_spawn(&pid, CRASH_HELPER, nullptr, nullptr, argv, envp.data()) != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return status;
    }

private slots:
    void fatalSignalWritesReportAndEndsProgram_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("bad pointer") << QByteArray("segv") << int(SIGSEGV) << "SIGSEGV";
        QTest::newRow("abort") << QByteArray("abort") << int(SIGABRT) << "SIGABRT";
        QTest::newRow("arithmetic") << QByteArray("fpe") << int(SIGFPE) << "SIGFPE";
    }

    void fatalSignalWritesReportAndEndsProgram() {
        QFETCH(QByteArray, mode);
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A second of slack on either side of the run.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const int status = RunHelper(dir.path(), mode.constData());
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString("wait status %1").arg(status)));
        QCOMPARE(WTERMSIG(status), signal);

        const QStringList reports = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        // Named after the local time of the crash.
        const QRegularExpressionMatch stamp =
            QRegularExpression("^crash_helper-crash-(\\d{8}-\\d{6})\\.txt$").match(reports.first());
        QVERIFY2(stamp.hasMatch(), qPrintable(reports.first()));
        const QDateTime when = QDateTime::fromString(stamp.captured(1), "yyyyMMdd-HHmmss");
        // The stamp has whole seconds, so the milliseconds are taken off the lower bound:
        // 12:00:04.400 becomes 12:00:04.000.
        QVERIFY2(when >= before.addMSecs(-before.time().msec()) && when <= after,
                 qPrintable(stamp.captured(1)));

        QFile file(dir.filePath(reports.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.startsWith("crash_helper 1.2.3 "), qPrintable(text));
        QVERIFY2(text.contains("Signal: " + name), qPrintable(text));
        // The time inside the report must be the same second as in its file name.
        QVERIFY2(text.contains("Time: " + when.toString("yyyy-MM-dd HH:mm:ss")), qPrintable(text));
        // At least one frame of the crashed program itself, as backtrace_symbols prints it.
        const QString frames = text.section("Backtrace:\n", 1);
        // Matches a frame such as launcher_crash_helper(+0x12) [0x55d0]; the blank before the
        // bracket is optional.
        QVERIFY2(
            QRegularExpression("launcher_crash_helper\\(.*\\) ?\\[0x[0-9a-f]+\\]").match(frames).hasMatch(),
            qPrintable(text));
    }

    // "exit" matches none of the helper's crash modes, so it runs through to return 0 with the
    // handler installed.
    void normalEndWritesNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int status = RunHelper(dir.path(), "exit");
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
};

// No widgets are used, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TstLauncherCrash)
#include "tst_launcher_crash.moc"
