/*
 * Checks how the process settings are loaded from an ini file and written back to it. The tests
 * built on CreateProcessSettings prepare or omit the file at cfg, load it into the gIni objects,
 * check or change values, then call SaveAndFreeProcessSettings, which also ends the life of those
 * objects. Part of the state lives in the globals iSelect, sComname and bShowStream, so init
 * resets them each time. The last two tests leave the globals alone and drive TIniFile directly to
 * see what a failed write does.
 */
#include "../../common/uTestFiles.h"
#include "infra/uGlobals.h"
#include "infra/uIniFile.h"
#include "infra/uProcessSettings.h"
#include "reflash/uIniReflo.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

class TstSettings : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString cfg;

private slots:
    // Runs once, ahead of the first load, because the first test already reads gIniReflo and
    // expects a [Reflo] section in the file.
    void initTestCase() { RegisterRefloSettings(); }

    // QtTest calls this before each test function and each data row. Without it the row that loads
    // SELECT=2 would leave iSelect at 2 for the next one, and a file saved earlier in the shared
    // folder would replace the defaults.
    void init() {
        cfg = dir.filePath("Cfg.ini");
        QFile::remove(cfg);
        iSelect = 0;
        sComname.clear();
        bShowStream = true;
    }

    void freshFileHoldsTheDefaultsInSectionOrder() {
        CreateProcessSettings(cfg);
        QCOMPARE(gIniSearch->SearchPort(), 48899);
        QCOMPARE(gIniOpt->ATUartSendIntervalMs(), 1200);
        QVERIFY(gIniReflo->RefloChkMac());
        QVERIFY(SaveAndFreeProcessSettings(cfg));
        // The getters have to be read before this call: the pointers are null afterwards.
        QVERIFY(!gIniOpt && !gIniSys);
        // Compared byte for byte, so section order, key order, CRLF endings and the blank line
        // between sections are all fixed here. A new setting that is saved must be added at its
        // place.
        const QByteArray expected =
            "[System]\r\nLocale=-1\r\nSelect=0\r\nComname=\r\n\r\n"
            "[Search]\r\nWord=" +
            DefaultSearchWord.toUtf8() +
            "\r\nPort=48899\r\n\r\n"
            "[Reflo]\r\nDevMac=\r\nDevIp=\r\nLoIp=\r\nPath=\r\nChkMac=1\r\nFleetParallel=32\r\n\r\n"
            "[AT]\r\nATUartSendIntervalMs=1200\r\nATUdpSendIntervalMs=1000\r\n"
            "ATMaxReSendNum=3\r\nShowStream=1\r\nLogMaxMiB=256\r\nLogToFile=0\r\n"
            "LogFile=\r\nLogFileMaxMiB=64\r\nPlanFile=\r\n";
        QCOMPARE(ReadAll(cfg), expected);
    }

    // Each row gives a file and the four values expected from it; what the file does not set keeps
    // its default of 48899, true, 0 or 256.
    void valueForms_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("showStream");
        QTest::addColumn<int>("select");
        QTest::addColumn<int>("logMaxMiB");
        // The first 256 is 0x100 read as hex, the last is just the default log bound.
        QTest::newRow("hex port") << QByteArray("[Search]\nPort=0x100\n") << 256 << true << 0 << 256;
        QTest::newRow("bare 0x is no number")
            << QByteArray("[Search]\nPort=0x\n") << 48899 << true << 0 << 256;
        QTest::newRow("yes does not parse")
            << QByteArray("[AT]\nShowStream=yes\n") << 48899 << true << 0 << 256;
        QTest::newRow("zero is false") << QByteArray("[AT]\nShowStream=0\n") << 48899 << false << 0 << 256;
        QTest::newRow("any non-zero is true")
            << QByteArray("[AT]\nShowStream=7\n") << 48899 << true << 0 << 256;
        QTest::newRow("names ignore case")
            << QByteArray("[system]\nSELECT=2\n[search]\nport=9\n") << 9 << true << 2 << 256;
        QTest::newRow("garbage file") << QByteArray("\x01\x02 not an ini \xff") << 48899 << true << 0 << 256;
        QTest::newRow("log bound") << QByteArray("[AT]\nLogMaxMiB=0x40\n") << 48899 << true << 0 << 64;
        QTest::newRow("log bound of 0 is the default")
            << QByteArray("[AT]\nLogMaxMiB=0\n") << 48899 << true << 0 << 256;
        QTest::newRow("negative log bound")
            << QByteArray("[AT]\nLogMaxMiB=-5\n") << 48899 << true << 0 << 256;
    }

    void valueForms() {
        QFETCH(QByteArray, file);
        QFETCH(int, port);
        QFETCH(bool, showStream);
        QFETCH(int, select);
        QFETCH(int, logMaxMiB);
        WriteAll(cfg, file);
        CreateProcessSettings(cfg);
        QCOMPARE(gIniSearch->SearchPort(), port);
        QCOMPARE(gIniOpt->ATShowStream(), showStream);
        QCOMPARE(iSelect, select);
        QCOMPARE(gIniOpt->ATLogMaxMiB(), logMaxMiB);
        // Shifting by 20 turns MiB into bytes, 64 giving 67108864. The cast comes first because
        // 2048 MiB would no longer fit a 32-bit int.
        QCOMPARE(gIniOpt->LogByteLimit(), qint64(logMaxMiB) << 20);
        SaveAndFreeProcessSettings(cfg);
    }

    void showStreamIsWrittenFromTheSwitch() {
        WriteAll(cfg, "[AT]\r\nShowStream=0\r\nWaitModuleRespond=0\r\n");
        CreateProcessSettings(cfg);
        QVERIFY(!gIniOpt->ATWaitModuleRespond());
        // init left the switch true, so it takes the loaded 0 here for the save to write 0 back.
        bShowStream = gIniOpt->ATShowStream();
        iSelect = 3;
        sComname = "/dev/ttyUSB0";
        SaveAndFreeProcessSettings(cfg);
        const TIniFile ini(cfg);
        QCOMPARE(ini.ReadString("AT", "ShowStream", "?"), QString("0"));
        QCOMPARE(ini.ReadInteger("System", "Select", 0), 3);
        QCOMPARE(ini.ReadString("System", "Comname", ""), QString("/dev/ttyUSB0"));
        // Keys the program does not write stay where they were.
        QCOMPARE(ini.Keys("AT"), (QStringList{"ShowStream", "WaitModuleRespond", "ATUartSendIntervalMs",
                                              "ATUdpSendIntervalMs", "ATMaxReSendNum", "LogMaxMiB",
                                              "LogToFile", "LogFile", "LogFileMaxMiB", "PlanFile"}));
        // Sections follow the same rule as keys: AT stays first because the file had it, and the
        // absent ones are appended.
        QCOMPARE(ini.Sections(), (QStringList{"AT", "System", "Search", "Reflo"}));
    }

    void logFileSettingsSurviveARestart() {
        WriteAll(cfg, "[AT]\r\nLogFileMaxMiB=0\r\n");
        CreateProcessSettings(cfg);
        QVERIFY(!gIniOpt->ATLogToFile());
        QCOMPARE(gIniOpt->ATLogFileMaxMiB(), 64); // below 1 counts as the default
        gIniOpt->SetATLogToFile(true);
        gIniOpt->SetATLogFile("/tmp/日志 1/orvex.log");
        gIniOpt->SetATLogFileMaxMiB(8);
        QVERIFY(SaveAndFreeProcessSettings(cfg));
        // The first save cleared the objects, so the values checked below can only come from the
        // file, including a path with a space and non-ASCII characters.
        CreateProcessSettings(cfg);
        QVERIFY(gIniOpt->ATLogToFile());
        QCOMPARE(gIniOpt->ATLogFile(), QString("/tmp/日志 1/orvex.log"));
        QCOMPARE(gIniOpt->ATLogFileMaxMiB(), 8);
        SaveAndFreeProcessSettings(cfg);
    }

    void interruptedWriteLeavesTheOldFile() {
        WriteAll(cfg, "[System]\r\nSelect=1\r\n");
        const pid_t child = fork();
        if (child == 0) {
            // Set in the child's own memory only, so the parent's UpdateFile further down still
            // commits. _exit also skips the exit handlers and stdio buffers inherited from the
            // parent.
            TIniFile::SetBeforeCommitHook([] { _exit(0); }); // the process dies before the rename
            TIniFile ini(cfg);
            ini.WriteInteger("System", "Select", 4);
            ini.UpdateFile();
            _exit(1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // Status 0 proves the child died in the hook; 1 would mean that UpdateFile returned
        // without ending there.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(ReadAll(cfg), QByteArray("[System]\r\nSelect=1\r\n"));
        TIniFile ini(cfg);
        ini.WriteInteger("System", "Select", 4);
        QVERIFY(ini.UpdateFile());
        QCOMPARE(TIniFile(cfg).ReadInteger("System", "Select", 0), 4);
    }

    // Neither missing nor sub exists, and UpdateFile is expected to return false instead of
    // creating them.
    void unwritableFolderReportsFailure() {
        const QString path = dir.filePath("missing/sub/Cfg.ini");
        TIniFile ini(path);
        ini.WriteString("System", "Comname", "x");
        QVERIFY(!ini.UpdateFile());
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
