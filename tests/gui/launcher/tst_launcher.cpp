/*
 * Runs the launcher inside the test process and checks which program it would start, what the
 * window shows and what the ini file holds afterwards. Most tests pass RunLauncherWith a set of
 * hooks: StartProgram records instead of starting, Message collects or fails, and RunLoop plays
 * the user on the open window, returning nonzero when a step went wrong. The ini file, the globals
 * iHomeSelect and bAutoSelect and the stub tools on disk are shared by the tests, so init() puts
 * them back to a known state before each one. One test runs without hooks and starts a real shell
 * script as the tool.
 */
#include "infra/uCommon.h"
#include "infra/uIniFile.h"
#include "launcher/uIniHomepage.h"
#include "launcher/uLauncherEntry.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QtTest>

// The launcher's decisions: which command line starts which tool at once, when the window asks, what the
// window starts, and what its Cfg.ini holds afterwards. A stand-in records the tool starts.
class TstLauncher : public QObject {
    Q_OBJECT

    static void WriteCfg(const QString& AsSelect, const QString& AsAuto) {
        // An empty argument leaves its key out of the file, which is a different case from storing
        // "0": the table has rows for both.
        TIniFile ini(GetCfgIniPath());
        if (!AsSelect.isEmpty()) ini.WriteString("System", "Select", AsSelect);
        if (!AsAuto.isEmpty()) ini.WriteString("System", "AutoSelect", AsAuto);
        QVERIFY(ini.UpdateFile());
    }

    // A stand-in tool beside the launcher: a shell script, executable unless told otherwise.
    static void MakeTool(const QString& AsRelPath, const QByteArray& AScript = "#!/bin/sh\n",
                         bool AbExecutable = true) {
        // The relative path is appended as it is, so GetAppPath() has to end in a separator.
        const QString path = GetAppPath() + AsRelPath;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Truncate matters when a test replaces the stub that init() made: no tail of the longer
        // script may remain.
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(AScript);
        script.close();
        // setPermissions replaces the whole set of bits, so the result depends neither on the
        // umask nor on the mode of a file that was there before. Without ExeOwner the stub exists
        // but cannot be run.
        QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (AbExecutable) p |= QFileDevice::ExeOwner;
        QVERIFY(script.setPermissions(p));
    }

    // Takes the whole folders, and with them whatever a started script wrote there, such as
    // started.txt.
    static void RemoveTools() {
        QDir(GetAppPath() + "LoRa-A").removeRecursively();
        QDir(GetAppPath() + "LoRa-B").removeRecursively();
    }

    // Where a user clicks a check box or radio button: on its mark, not in the empty rest of its cell.
    static void ClickIndicator(QWidget* AButton) {
        // Stops here on null, which is what findChild gives for an unknown object name.
        QVERIFY(AButton);
        // Six pixels from the left edge at half height lies on the mark. The centre of a wide
        // button could fall on empty space that does not react.
        QTest::mouseClick(AButton, Qt::LeftButton, {}, QPoint(6, AButton->height() / 2));
    }

private slots:
    // Qt Test calls this before each test function and before each data row. The two globals
    // outlive a launcher run, so a row must not inherit the choice of the row before it: "1 with
    // blanks" expects a saved Select of 0, the value set here. The ini file goes for the same
    // reason.
    void init() {
        QFile::remove(GetCfgIniPath());
        iHomeSelect = 0;
        bAutoSelect = false;
        RemoveTools();
        MakeTool("LoRa-A/Orvex-LoRa-A");
        MakeTool("LoRa-B/Orvex-LoRa-B");
    }

    // init() leaves fresh stubs behind for each test, so they are removed once more after the last
    // one.
    void cleanupTestCase() { RemoveTools(); }

    // Each row must stream its values in the order and with the types of the columns below.
    // startTable() fetches them by column name, so a new column needs a value in all rows and a
    // QFETCH there.
    void startTable_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("storedSelect"); // empty: no key
        QTest::addColumn<QString>("storedAuto");
        QTest::addColumn<bool>("window");
        // Rows that expect no window carry 0 here as a filler; the comparison sits in the RunLoop
        // hook.
        QTest::addColumn<int>("shownModel"); // the radio button checked when the window opens
        QTest::addColumn<bool>("shownAuto"); // the automatic-choice box when the window opens
        QTest::addColumn<int>("click");      // radio button clicked in the window, 0: none
        // A tick is one click on the box, so it toggles: on a box that opens checked it clears the
        // mark.
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("ok"); // "确 定", else the window is closed from its title bar
        QTest::addColumn<QString>("started");
        QTest::addColumn<int>("savedSelect");
        QTest::addColumn<QString>("savedAuto");

        // The trailing blank joins program and argument the way the StartProgram hook records
        // them: a + "2" gives "LoRa-A/Orvex-LoRa-A 2". In these rows models 1 and 2 belong to the
        // first tool, 3 and 4 to the second.
        const QString a = "LoRa-A/Orvex-LoRa-A ";
        const QString b = "LoRa-B/Orvex-LoRa-B ";
        // args, stored Select, stored AutoSelect, window, shown model, shown box, click, tick, OK,
        // started, saved Select, saved AutoSelect
        QTest::newRow("0 shows the window despite AutoSelect, closing keeps both")
            << QStringList{"0"} << "3"
            << "1" << true << 3 << true << 0 << false << false << "" << 3 << "1";
        // A number that names no model is treated like 0. With nothing stored the window opens on
        // model 1, and closing it writes both keys, 1 and 0, though neither existed before.
        QTest::newRow("7 shows the window")
            << QStringList{"7"} << ""
            << "" << true << 1 << false << 0 << false << false << "" << 1 << "0";
        QTest::newRow("not a number shows the window")
            << QStringList{"x"} << ""
            << "" << true << 1 << false << 0 << false << false << "" << 1 << "0";
        // The model from the command line wins over the stored 4 for this start but is not saved:
        // Select stays 4.
        QTest::newRow("2 starts variant A, settings kept")
            << QStringList{"2"} << "4"
            << "1" << false << 0 << false << 0 << false << false << a + "2" << 4 << "1";
        // Blanks around the number are ignored. With no window involved the missing keys are saved
        // as 0 and 0, whereas the rows that open the window save model 1.
        QTest::newRow("1 with blanks")
            << QStringList{" 1 "} << ""
            << "" << false << 0 << false << 0 << false << false << a + "1" << 0 << "0";
        QTest::newRow("none, AutoSelect on Select 3")
            << QStringList{} << "3"
            << "1" << false << 0 << false << 0 << false << false << b + "3" << 3 << "1";
        // A hexadecimal Select is understood and written back in decimal, so "0x4" becomes "4".
        QTest::newRow("none, AutoSelect on Select 0x4")
            << QStringList{} << "0x4"
            << "1" << false << 0 << false << 0 << false << false << b + "4" << 4 << "1";
        // AutoSelect is on, but 0 names no model to start, so the window opens on model 1 with the
        // box still ticked, and closing it saves 1.
        QTest::newRow("none, AutoSelect on Select 0")
            << QStringList{} << "0"
            << "1" << true << 1 << true << 0 << false << false << "" << 1 << "1";
        // With AutoSelect off the stored model is merely the one checked when the window opens.
        QTest::newRow("none, AutoSelect off Select 3")
            << QStringList{} << "3"
            << "0" << true << 3 << false << 0 << false << false << "" << 3 << "0";
        QTest::newRow("none, nothing stored")
            << QStringList{} << ""
            << "" << true << 1 << false << 0 << false << false << "" << 1 << "0";
        QTest::newRow("4 ticked and OK")
            << QStringList{} << ""
            << "" << true << 1 << false << 4 << true << true << b + "4" << 4 << "1";
        // The box opens ticked, so the click clears it, and OK stores the cleared state.
        QTest::newRow("OK unticked turns AutoSelect off")
            << QStringList{"0"} << "3"
            << "1" << true << 3 << true << 0 << true << true << b + "3" << 3 << "0";
        // Shows the difference between the two controls: the model clicked is saved even when the
        // window is closed without OK, but the box, unticked by the click, keeps its stored 1.
        QTest::newRow("2 then closed keeps AutoSelect")
            << QStringList{"0"} << "4"
            << "1" << true << 4 << true << 2 << true << false << "" << 2 << "1";
    }

    void startTable() {
        QFETCH(QStringList, args);
        QFETCH(QString, storedSelect);
        QFETCH(QString, storedAuto);
        QFETCH(bool, window);
        QFETCH(int, shownModel);
        QFETCH(bool, shownAuto);
        QFETCH(int, click);
        QFETCH(bool, tick);
        QFETCH(bool, ok);
        QFETCH(QString, started);
        QFETCH(int, savedSelect);
        QFETCH(QString, savedAuto);
        WriteCfg(storedSelect, storedAuto);

        // A list rather than a flag, so that a tool started twice is noticed.
        QStringList starts;
        bool shown = false;
        TLauncherHooks hooks;
        hooks.StartProgram = [&](const QString& AsProgram, const QStringList& AArgs) {
            starts.append(AsProgram + " " + AArgs.join(' '));
            return true;
        };
        // QFAIL returns from the lambda alone but marks the test as failed, so a message in any
        // row of the table counts as an error.
        hooks.Message = [](const QString& AsText) { QFAIL(qPrintable("unexpected message: " + AsText)); };
        // Acts as the user while the window is open. The return code tells the step that went
        // wrong: 1 for the wrong model checked, 3 for the wrong state of the box, 2 for a window
        // still open at the end.
        hooks.RunLoop = [&](TFrmmain& AWindow) {
            shown = AWindow.isVisible();
            auto* checked = AWindow.findChild<QRadioButton*>(QString("RadioButton%1").arg(shownModel));
            if (!checked || !checked->isChecked()) return 1;
            if (AWindow.findChild<QCheckBox*>("cxCheckBoxAuto")->isChecked() != shownAuto) return 3;
            // The model is clicked before the box and before OK, since OK acts on what is chosen
            // at that moment.
            if (click) ClickIndicator(AWindow.findChild<QRadioButton*>(QString("RadioButton%1").arg(click)));
            if (tick) ClickIndicator(AWindow.findChild<QCheckBox*>("cxCheckBoxAuto"));
            if (ok)
                QTest::mouseClick(AWindow.findChild<QPushButton*>("cxButton1"), Qt::LeftButton);
            else
                AWindow.close();
            return AWindow.isVisible() ? 2 : 0;
        };
        // The first element takes the place of the program name, as in argv; the row's arguments
        // follow it.
        QCOMPARE(RunLauncherWith(QStringList{"Orvex_LoRa"} + args, hooks), 0);
        // shown stays false when the loop hook was not called, which is what the rows with a
        // direct start expect.
        QCOMPARE(shown, window);
        QCOMPARE(starts, started.isEmpty() ? QStringList{} : QStringList{GetAppPath() + started});

        // Opened anew after the run, so the values come from the file and not from the launcher's
        // memory.
        const TIniFile ini(GetCfgIniPath());
        // Both keys must be there, in this order, and no others, even in rows that stored nothing.
        QCOMPARE(ini.Keys("System"), (QStringList{"Select", "AutoSelect"}));
        // Compared as text, which is what catches a "0x4" that was not rewritten as "4".
        QCOMPARE(ini.ReadString("System", "Select", ""), QString::number(savedSelect));
        QCOMPARE(ini.ReadString("System", "AutoSelect", ""), savedAuto);
    }

    // A tool that cannot be run: the user is told which program and why, and the window opens to choose
    // again; closing it leaves the settings as they were.
    void unstartableToolIsReportedAndTheWindowOpens_data() {
        // The text in "why" is looked for inside the message, so the rest of the wording may
        // change freely.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("language");
        QTest::newRow("missing") << false << "does not exist"
                                 << "en";
        QTest::newRow("not executable") << true << "not executable"
                                        << "en";
        // A Chinese system gets the message in Chinese, like the window.
        QTest::newRow("missing, Chinese") << false << "无法启动"
                                          << "zh_CN";
    }

    void unstartableToolIsReportedAndTheWindowOpens() {
        QFETCH(bool, present);
        QFETCH(QString, why);
        QFETCH(QString, language);
        // The default locale belongs to the whole process. The guard puts it back even when a
        // check below returns early, so the later tests are not left in Chinese.
        const QLocale before;
        QLocale::setDefault(QLocale(language));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        // init() has just made both tools; without this the "missing" rows would find one.
        RemoveTools();
        if (present) MakeTool("LoRa-B/Orvex-LoRa-B", "#!/bin/sh\n", false);
        // Model 3 with AutoSelect on makes the launcher try the second tool at once, without any
        // argument.
        WriteCfg("3", "1");
        QStringList messages;
        int starts = 0;
        bool shown = false;
        TLauncherHooks hooks;
        // Would report success, so the count proves that the launcher found the tool unusable
        // before trying to start it.
        hooks.StartProgram = [&](const QString&, const QStringList&) { return ++starts, true; };
        hooks.Message = [&](const QString& AsText) { messages << AsText; };
        hooks.RunLoop = [&](TFrmmain& AWindow) {
            shown = AWindow.isVisible();
            // "确 定" on the same model says so again and keeps the window open.
            QTest::mouseClick(AWindow.findChild<QPushButton*>("cxButton1"), Qt::LeftButton);
            const bool stillOpen = AWindow.isVisible();
            AWindow.close();
            return stillOpen ? 0 : 1;
        };
        QCOMPARE(RunLauncherWith({"Orvex_LoRa"}, hooks), 0);
        QVERIFY(shown);
        QCOMPARE(starts, 0);
        // One message from the automatic start and one from the click on OK.
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[0].contains(QDir::cleanPath(GetAppPath() + "LoRa-B/Orvex-LoRa-B")),
                 qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(why), qPrintable(messages[0]));
        const TIniFile ini(GetCfgIniPath());
        QCOMPARE(ini.ReadString("System", "Select", ""), QString("3"));
        QCOMPARE(ini.ReadString("System", "AutoSelect", ""), QString("1"));
    }

    // The real start: the tool's path beside the launcher, the model as argument, the tool's folder as
    // working directory, whatever the launcher's own.
    void startsToolFromItsFolder() {
        const QString folder = GetAppPath() + "LoRa-B";
        // The script writes to a relative name, so the place of the file itself shows the working
        // directory. The rename at the end makes started.txt appear complete, so the test cannot
        // read it half written.
        MakeTool("LoRa-B/Orvex-LoRa-B",
                 "#!/bin/sh\necho \"$(pwd) $*\" > started.tmp && mv started.tmp started.txt\n");
        const QString savedCwd = QDir::currentPath();
        // Moves the launcher away from the tool's folder: a tool that merely inherited the
        // directory would write its file elsewhere and the wait below would time out.
        QDir::setCurrent(QDir::tempPath());

        QCOMPARE(RunLauncherWith({"Orvex_LoRa", "4"}), 0);
        QDir::setCurrent(savedCwd);
        QFile out(folder + "/started.txt");
        // The tool runs as a process of its own, so its file may appear after RunLauncherWith has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(out.exists(), 10000);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Symbolic links are resolved to match the directory the script reports; trimmed() drops
        // the newline of echo. The expected text is the folder, a blank and "4".
        QCOMPARE(QString::fromLocal8Bit(out.readAll()).trimmed(),
                 QFileInfo(folder).canonicalFilePath() + " 4");
        out.close();
        QVERIFY(QDir(folder).removeRecursively());
    }

    void screenshot() {
        TFrmmain window([](const QString&, const QStringList&) { return true; });
        iHomeSelect = 0;
        bAutoSelect = false;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), "Orvex-LoRa");
        // The leading blank is part of the label's text.
        QCOMPARE(window.findChild<QLabel*>("cxLabelTitle")->text(), " 请选择产品型号");
        QCOMPARE(window.findChild<QPushButton*>("cxButton1")->text(), "确 定");
        QVERIFY(!window.findChild<QCheckBox*>("cxCheckBoxAuto")->isChecked());
        // Relative to the working directory, which startsToolFromItsFolder() changes for a while
        // and sets back.
        QVERIFY(QDir().mkpath("screenshots"));
        QVERIFY(window.grab().save("screenshots/launcher.png"));
    }
};

QTEST_MAIN(TstLauncher)
#include "tst_launcher.moc"
