/*
 * Runs the variant A entry point with hooks in place of the event loop, the message box and the
 * program start, so a run returns at once and leaves its window title or its launcher call to be
 * compared. The saved model travels through the ini file and the running one through the global
 * iSelect. Both outlive a test, so they are reset before each one. A second test clicks the return
 * button of a real window, with and without a launcher file on disk.
 */
#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uIniFile.h"
#include "workbench/uAppEntry.h"
#include "workbench/variant_a/uVariantA.h"

#include <QToolButton>
#include <QtTest>

// The start of the variant A tool: which command line shows which model, and which hands over to the
// launcher (a stand-in records its start).
class TstStartupA : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row as well, so no row sees the Select key that an
    // earlier run saved.
    void init() {
        QFile::remove(GetCfgIniPath());
        iSelect = 0;
    }

    void startTable_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("savedSelect"); // -1: no Select key
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << QStringList{"0"} << 1 << true << "";
        QTest::newRow("abc") << QStringList{"abc"} << 1 << true << "";
        QTest::newRow("empty") << QStringList{""} << 1 << true << "";
        // The saved index differs from the argument here and in the next row, which proves that a
        // valid argument wins over the ini file.
        QTest::newRow("1") << QStringList{"1"} << 2 << false << "RN3X-A  V";
        QTest::newRow("2") << QStringList{"2"} << 1 << false << "RN52-A V";
        QTest::newRow("7 keeps the saved model") << QStringList{"7"} << 2 << false << "RN52-A V";
        QTest::newRow("-1, nothing saved") << QStringList{"-1"} << -1 << false << "LoRa-A V";
        QTest::newRow("none: the saved model") << QStringList{} << 1 << false << "RN3X-A  V";
        QTest::newRow("variant B's model") << QStringList{"3"} << -1 << false << "LoRa-A V";
    }

    void startTable() {
        QFETCH(QStringList, args);
        QFETCH(int, savedSelect);
        QFETCH(bool, launcher);
        QFETCH(QString, label);
        if (savedSelect >= 0) {
            // The ini file must be on disk before the run starts, because RunConfigToolWith gets
            // no ini object from the test.
            TIniFile ini(GetCfgIniPath());
            ini.WriteInteger("System", "Select", savedSelect);
            QVERIFY(ini.UpdateFile());
        }
        QStringList started;
        QString title;
        TEntryHooks hooks;
        hooks.Window.StartProgram = [&](const QString& AsProgram, const QStringList& AArgs) {
            started.append(AsProgram + " " + AArgs.join(' '));
            return true;
        };
        hooks.Window.Message = [](const QString&) {};
        // The title is copied while the window is up. In the launcher rows it has to stay empty.
        hooks.RunLoop = [&](TfrmMain& AWindow) {
            title = AWindow.windowTitle();
            return 0;
        };
        QCOMPARE(RunConfigToolWith(QStringList{"Orvex-LoRa-A"} + args, VariantA(), hooks), 0);
        if (launcher) {
            QCOMPARE(started, QStringList{LauncherPath() + " 0"});
            QVERIFY(title.isEmpty());
        } else {
            QVERIFY(started.isEmpty());
            QCOMPARE(title, "Orvex-" + label + GetFileVersionText(QCoreApplication::applicationFilePath()));
        }
        // The model index of the run is saved for the next one.
        QCOMPARE(TIniFile(GetCfgIniPath()).ReadInteger("System", "Select", -9), iSelect);
    }

    void returnButtonHandsOverOrSaysTheLauncherIsMissing() {
        QStringList messages;
        QStringList started;
        TfrmMain::THooks hooks;
        hooks.Message = [&](const QString& AsText) { messages.append(AsText); };
        hooks.StartProgram = [&](const QString& AsProgram, const QStringList&) {
            started.append(AsProgram);
            return true;
        };
        // A value other than 0, so that the reset by the click is visible.
        iSelect = 1;
        TfrmMain window(VariantA(), hooks);
        window.show();
        QToolButton* select = window.findChild<QToolButton*>("dxBarLargeButtonSelect");
        QVERIFY(select);
        QFile::remove(LauncherPath());
        QTest::mouseClick(select, Qt::LeftButton);
        QCOMPARE(iSelect, 0);
        QCOMPARE(messages, QStringList{"file not exist!"});
        QVERIFY(started.isEmpty());
        // An empty file is enough, since the hook only records the path and runs nothing.
        QFile standIn(LauncherPath());
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.close();
        QTest::mouseClick(select, Qt::LeftButton);
        QCOMPARE(started, QStringList{LauncherPath()});
        QFile::remove(LauncherPath());
    }
};

QTEST_MAIN(TstStartupA)
#include "tst_startup_a.moc"
