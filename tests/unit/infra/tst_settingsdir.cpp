// Where the settings files go: beside a program whose folder can be written, else (or in the installed
// package, whose program root carries the mark) per user under the XDG configuration folder, one folder per
// tool; and the per-user folder made for this user only, with an administrator's defaults copied in.

#include "../../common/uTestFiles.h"
#include "infra/uSettingsDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TstSettingsDir : public QObject {
    Q_OBJECT

    static int Mode(const QString& AsPath) {
        struct stat st {};
        return ::stat(QFile::encodeName(AsPath).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

private slots:
    void locate_data() {
        QTest::addColumn<QString>("folder");     // below the program root
        QTest::addColumn<bool>("writable");      // the program's folder
        QTest::addColumn<bool>("marked");        // the program root carries the package's mark
        QTest::addColumn<QString>("configHome"); // $XDG_CONFIG_HOME; "cfg" stands for an absolute one
        QTest::addColumn<QString>("expected");   // "program", or a path below the temporary folder
        QTest::newRow("bundle tool") << "LoRa-A" << true << false << "cfg"
                                     << "program";
        QTest::newRow("bundle launcher") << "" << true << false << "cfg"
                                         << "program";
        QTest::newRow("read-only tool") << "LoRa-B" << false << false << "cfg"
                                        << "cfg/orvex-lora/LoRa-B/";
        QTest::newRow("read-only launcher") << "" << false << false << "cfg"
                                            << "cfg/orvex-lora/";
        QTest::newRow("installed tool run by root") << "LoRa-A" << true << true << "cfg"
                                                    << "cfg/orvex-lora/LoRa-A/";
        QTest::newRow("installed launcher run by root") << "" << true << true << "cfg"
                                                        << "cfg/orvex-lora/";
        QTest::newRow("no XDG_CONFIG_HOME") << "LoRa-A" << false << false << ""
                                            << "home/.config/orvex-lora/LoRa-A/";
        QTest::newRow("relative XDG_CONFIG_HOME is ignored") << "LoRa-A" << false << false << "rel/cfg"
                                                             << "home/.config/orvex-lora/LoRa-A/";
    }
    void locate() {
        QFETCH(QString, folder);
        QFETCH(bool, writable);
        QFETCH(bool, marked);
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString root = tmp.filePath("usr/lib/orvex-lora/");
        const QString program = folder.isEmpty() ? root : root + folder + "/";
        QVERIFY(QDir().mkpath(program));
        if (marked) WriteAll(root + PerUserSettingsMark, "installed\n");
        if (configHome == "cfg") configHome = tmp.filePath("cfg");
        QStringList asked;
        const TSettingsDir dir =
            LocateSettingsDir(program, folder, configHome, tmp.filePath("home"), [&](const QString& AsDir) {
                asked << AsDir;
                return writable;
            });
        QCOMPARE(asked, QStringList{program});
        QCOMPARE(dir.sProgramDir, program);
        QCOMPARE(dir.bPerUser, expected != "program");
        QCOMPARE(dir.sDir, expected == "program" ? program : tmp.filePath(expected));
    }

    // The system's own answer for a folder this user made.
    void ownFolderIsWritableAndKeepsSettingsBeside() {
        QTemporaryDir tmp;
        const TSettingsDir dir = LocateSettingsDir(tmp.path(), "LoRa-A", tmp.filePath("cfg"), tmp.path());
        QVERIFY(!dir.bPerUser);
        QCOMPARE(dir.sDir, tmp.path() + "/");
    }

    void perUserFolderIsMadeForThisUserWithTheDefaults() {
        QTemporaryDir tmp;
        const QString program = tmp.filePath("usr/lib/orvex-lora/LoRa-A/");
        QVERIFY(QDir().mkpath(program));
        WriteAll(program + "Cfg.ini", "[System]\r\nSelect=2\r\n");
        WriteAll(program + "SoftCfg.ini", "[Combos]\r\ndxBarComboBaud=9600\r\n");
        const QString home = tmp.filePath("home");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(::chmod(QFile::encodeName(home).constData(), 0755) == 0);
        const TSettingsDir dir{true, home + "/.config/orvex-lora/LoRa-A/", program};
        QString error;
        QVERIFY2(PrepareSettingsDir(dir, &error), qPrintable(error));
        for (const QString made : {"/.config", "/.config/orvex-lora", "/.config/orvex-lora/LoRa-A"})
            QCOMPARE(Mode(home + made), 0700);
        QCOMPARE(Mode(home), 0755); // what was there is left as it was
        QCOMPARE(ReadAll(dir.sDir + "Cfg.ini"), QByteArray("[System]\r\nSelect=2\r\n"));
        QCOMPARE(ReadAll(dir.sDir + "SoftCfg.ini"), QByteArray("[Combos]\r\ndxBarComboBaud=9600\r\n"));
        // The user's own files are never replaced by the defaults again.
        WriteAll(dir.sDir + "SoftCfg.ini", "[Combos]\r\ndxBarComboBaud=115200\r\n");
        WriteAll(program + "Cfg.ini", "[System]\r\nSelect=3\r\n");
        QVERIFY(PrepareSettingsDir(dir, &error));
        QCOMPARE(ReadAll(dir.sDir + "Cfg.ini"), QByteArray("[System]\r\nSelect=2\r\n"));
        QCOMPARE(ReadAll(dir.sDir + "SoftCfg.ini"), QByteArray("[Combos]\r\ndxBarComboBaud=115200\r\n"));
        QVERIFY(!QFileInfo::exists(dir.sDir + "Language.ini")); // filled from the program's, not copied

        // Beside the program nothing is made; a file where the folder should be is an error with a reason.
        QVERIFY(PrepareSettingsDir(TSettingsDir{false, tmp.filePath("nowhere/"), program}));
        QVERIFY(!QFileInfo::exists(tmp.filePath("nowhere")));
        WriteAll(tmp.filePath("blocked"), "a file");
        QVERIFY(
            !PrepareSettingsDir(TSettingsDir{true, tmp.filePath("blocked/orvex-lora/"), program}, &error));
        QVERIFY2(error.contains("blocked"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstSettingsDir)
#include "tst_settingsdir.moc"
