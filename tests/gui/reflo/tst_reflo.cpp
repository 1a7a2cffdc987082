#include "tests/common/uStandIn.h"
#include "tests/unit/platform/uPtyPair.h"

#include "infra/uIniFile.h"
#include "plugin_platform/uQPlugins.h"
#include "plugin_serial_upgrade/uFrmReflo.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tool's language as the window sees it: Chinese (2052) or the built-in English, switched by the test.
class TTestLocalizer : public IQLocalizer {
public:
    // Set directly before a window is built; once a window listens, Switch() is the way to change
    // it, as a plain assignment tells nobody.
    int iLocale = 2052;
    int ActiveLocale() const override { return iLocale; }
    // There is one slot: a second registration replaces the first, and the returned id is 1 each
    // time.
    int AddListener(std::function<void()> AListener) override {
        FListener = std::move(AListener);
        return 1;
    }
    // Ignores the id and empties the slot, whoever registered last. After that Switch() changes
    // the number and calls nothing.
    void RemoveListener(int) override { FListener = nullptr; }
    // The number changes before the listener is called, so a listener that asks for ActiveLocale()
    // already gets the new language.
    void Switch(int AiLocale) {
        iLocale = AiLocale;
        if (FListener) FListener();
    }

private:
    std::function<void()> FListener;
};

} // namespace

// The serial upgrade window against the stand-in flash loader, a C program that buffers its output as
// the real loader does. The window's second is 50 ms here and its silence limit 10 of them.
class TstReflo : public QObject {
    Q_OBJECT

    QTemporaryDir FToolDir; // the tool's folder, with LoraReflo/STMFlashLoader
    // Firmware files live here, away from the tool's folder, whose modes matter to the window.
    QTemporaryDir FFwDir;
    // Path of app.hex, set once in initTestCase(). It is also what the replaced file dialog
    // answers.
    QString FsFirmware;
    // One entry per message box, as "title|text"; FQuestions uses the same form.
    QStringList FMessages;
    QStringList FPortsTested;
    // Empty means that the port test passes. Any other text is the failure, which the window is
    // expected to show word for word.
    QString FsPortFailure;
    QStringList FQuestions;
    // The answer given to the window's question: false keeps the window and its run, true stops
    // the run.
    bool FbAnswer = false;
    // Runs inside the Ask callback, while the window still waits for its answer, so that a test
    // can call back into the window at that moment.
    std::function<void()> FWhileAsking;
    TTestLocalizer FLocalizer; // outlives every window
    // Declared after the localizer and the folders, so it would be destroyed before them;
    // cleanup() normally empties it earlier.
    std::unique_ptr<TfrmReflo> form;

    // Both the object name and the widget type must match: findChild returns null otherwise, and
    // the helpers below use the result at once.
    template <class T> T* Find(const char* AsName) { return form->findChild<T*>(QLatin1String(AsName)); }
    QString Log() { return Find<QPlainTextEdit>("cxRichEditLog")->toPlainText(); }
    QString Status() { return Find<QLabel>("dxStatusBar1Text")->text(); }
    QString Detail() { return Find<QLabel>("dxStatusBar1Detail")->text(); }
    QPushButton* Start() { return Find<QPushButton>("cxButtonStartUp"); }
    // The same relative path that the window looks for under sHostFolder, so the folder and file
    // names here have to follow the window's.
    QString Loader() const { return FToolDir.filePath("LoraReflo/STMFlashLoader"); }

    // The options of the tests: message boxes, questions, the file dialog and the port test recorded.
    TRefloOptions Options() {
        // The callbacks capture this object and read its members when they are called, not when
        // the options are made. A test may therefore change the answers after the window exists.
        TRefloOptions options;
        options.sHostFolder = FToolDir.path();
        options.iTickMs = 50;
        // Counted in ticks: 10 ticks of 50 ms end a loader after 500 ms without output. A script
        // pausing 150 ms between lines stays below that, one that sleeps 20000 ms does not.
        options.iSilenceLimit = 10;
        options.iPortSettleMs = 0;
        // Records the port before answering, so FPortsTested also shows a test that failed, and
        // shows by its absence that no test was made.
        options.TestPort = [this](const QString& AsPort) {
            FPortsTested << AsPort;
            return FsPortFailure;
        };
        options.Message = [this](const QString& AsTitle, const QString& AsText) {
            FMessages << AsTitle + "|" + AsText;
        };
        options.Ask = [this](const QString& AsTitle, const QString& AsText) {
            // Recorded before the hook runs, so a second question raised from inside the hook
            // would show up as a further entry.
            FQuestions << AsTitle + "|" + AsText;
            if (FWhileAsking) FWhileAsking();
            return FbAnswer;
        };
        options.ChooseFile = [this](const QString&, const QString&) { return FsFirmware; };
        return options;
    }
    // The old window is destroyed before the new one is built; a plain assignment would build the
    // new one first. With the localizer's single slot, a listener removed late would take the new
    // window's listener with it.
    void Create(TRefloOptions AOptions, IQLocalizer* ALocalizer = nullptr) {
        form.reset();
        form = std::make_unique<TfrmReflo>(nullptr, ALocalizer, AOptions);
        form->show();
    }
    void Create() { Create(Options()); }
    // setEditText writes into the edit field without needing a list entry, so a port or model that
    // the lists do not hold can be given as well.
    void Fill(const QString& AsPort, const QString& AsModel, const QString& AsFile) {
        Find<QComboBox>("cxComboBoxComNo")->setEditText(AsPort);
        Find<QComboBox>("cxComboBoxChip")->setEditText(AsModel);
        Find<QLineEdit>("cxButtonEditFile")->setText(AsFile);
    }
    // Starts the loader and waits until it has ended and the window has judged it.
    void RunToEnd(TStandIn& AStandIn) {
        Find<QPushButton>("cxButtonStartUp")->click();
        // The pid is awaited first, because a runner that has not started yet also counts as not
        // running and the next wait would pass too early. On a timeout these macros leave this
        // helper alone; the calling test goes on to its comparisons.
        QTRY_VERIFY_WITH_TIMEOUT(AStandIn.Pid() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Runner()->IsRunning(), 5000);
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(FToolDir.filePath("LoraReflo")));
        QVERIFY(QFile::copy(ORVEX_STANDIN_LOADER, Loader()));
        // Only its owner may change what the window runs, whatever the umask.
        QCOMPARE(::chmod(QFile::encodeName(FToolDir.filePath("LoraReflo")).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(Loader()).constData(), 0755), 0);
        FsFirmware = FFwDir.filePath("app.hex");
        WriteAll(FsFirmware, ":00000001FF\n");
    }
    // Records and answers are reset before the window is built, so nothing from the previous test
    // can reach it. The localizer is not reset here: this window is built without one and speaks
    // the built-in English, and the language test sets its own start value.
    void init() {
        FMessages.clear();
        FPortsTested.clear();
        FsPortFailure.clear();
        FQuestions.clear();
        FbAnswer = false;
        FWhileAsking = nullptr;
        Create();
    }
    void cleanup() { form.reset(); }

    void startsWithTheStepsAndItsDefaults() {
        QCOMPARE(Log().split('\n'), (QStringList{"[Update Steps]", "1.Please push [Reload] and repower",
                                                 "2.Select serial port ,product model and FW path",
                                                 "3.Push [Start Update] button"}));
        QCOMPARE(Status(), QString("Not Start"));
        // The detail is empty until there is a failure or a refusal to explain.
        QCOMPARE(Detail(), QString());
        QCOMPARE(form->windowTitle(), QString("FW Update"));
        QCOMPARE(Find<QComboBox>("cxComboBoxChip")->currentText(), QString("RN52"));
        QCOMPARE(Find<QLineEdit>("cxTextEditRunFrom")->text(), QString("8000"));
        // The run address lies beyond the right edge until the window is widened.
        QVERIFY(Find<QLineEdit>("cxTextEditRunFrom")->geometry().left() >= form->width());
        QCOMPARE(Find<QPlainTextEdit>("cxRichEditLog")->font().pointSize(), 10);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Saving a picture does not create folders, so the folder is made first, relative to the
        // working directory. Later tests save their pictures into the same folder.
        QDir().mkpath("screenshots");
        QVERIFY(form->grab().save("screenshots/reflo_start.png"));
        // The button asks the ChooseFile callback, which answers with FsFirmware. The path goes to
        // the tooltip as well, where a long one can be read in full.
        Find<QToolButton>("cxButtonEditFileButton")->click();
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->text(), FsFirmware);
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->toolTip(), FsFirmware);
    }

    void portListComesFromTheSystemAndTheSimulator() {
        QTemporaryDir ports;
        // Points the port search at a folder of the test's own, so the result does not depend on
        // the devices of the machine.
        qputenv("ORVEX_PORTS_DIR", ports.path().toLocal8Bit());
        TPtyPair pty;
        const QString link = ports.filePath("modsim-1");
        // A link to the slave end of a pseudo terminal stands for a simulated port; the list must
        // offer it under the link's name, not under its target's.
        QVERIFY(QFile::link(pty.SlavePath(), link));
        auto* combo = Find<QComboBox>("cxComboBoxComNo");
        combo->setEditText("typed by hand");
        // The press on the box is what refills the list, so the folder set above has to be in
        // place by now.
        QTest::mouseClick(combo, Qt::LeftButton);
        // Removed before the first check, because a failing check leaves the function and would
        // let the variable leak into later tests. The list must have been filled during the click
        // for the search below to succeed.
        qunsetenv("ORVEX_PORTS_DIR");
        combo->hidePopup();
        QVERIFY(combo->findText(link) >= 0);
        // Refilling the list must not replace what the user typed.
        QCOMPARE(combo->currentText(), QString("typed by hand"));
    }

    // Every value reaches the loader as one argument of its own, whatever it holds.
    void passesTheArgumentList_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("portArg");
        QTest::addColumn<QString>("chip");
        // A known model label is turned into the loader's chip name, while a device path goes
        // through unchanged.
        QTest::newRow("device path, RN53") << "/dev/ttyUSB0"
                                           << "RN53"
                                           << "/dev/ttyUSB0"
                                           << "STM32L0_x3_x2_x1_64K";
        // The prefix is cut for the loader, so "COM12" becomes "12".
        QTest::newRow("COM name, RN52") << "COM12"
                                        << "RN52"
                                        << "12"
                                        << "STM8L_32K";
        // A model text that is no known label is handed on as the chip name itself.
        QTest::newRow("typed chip name") << "/dev/ttyUSB0"
                                         << "STM8L_64K"
                                         << "/dev/ttyUSB0"
                                         << "STM8L_64K";
    }
    void passesTheArgumentList() {
        QFETCH(QString, port);
        QFETCH(QString, model);
        QFETCH(QString, portArg);
        QFETCH(QString, chip);
        // Blanks, quotes, a semicolon and something that looks like an option, all in one file
        // name. If the arguments were joined into a command line and split again, "--a" and
        // "0x0.hex" would come out as arguments of their own.
        const QString file = FFwDir.filePath("my fw \"v2\"; --a 0x0.hex");
        WriteAll(file, ":00000001FF\n");
        TStandIn standIn({"out Your code is running..."});
        Fill(port, model, file);
        RunToEnd(standIn);
        // The port test gets the name as the user typed it, "COM12"; the shortened form is for the
        // loader alone.
        QCOMPARE(FPortsTested, QStringList{port});
        // The list is compared in full and in order. The last value comes from the run address
        // field: its default "8000" is passed as "0x8000".
        QCOMPARE(standIn.Arguments(),
                 (QStringList{"-c",   "--pn", portArg, "--br", "115200", "--db", "8",    "--pr",
                              "EVEN", "--sb", "1",     "--ec", "OFF",    "--to", "3000", "-i",
                              chip,   "-d",   "--fn",  file,   "--v",    "-r",   "--a",  "0x8000"}));
    }

    // Only a leading "COM" goes, as the loader takes a Windows port number; any other name is left whole.
    void loaderPortKeepsAllButALeadingCOM_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("loaderPort");
        QTest::newRow("COM7") << "COM7"
                              << "7";
        QTest::newRow("COM12") << "COM12"
                               << "12";
        // The prefix is removed once, not repeatedly: "COMCOM3" gives "COM3", not "3".
        QTest::newRow("only the first COM") << "COMCOM3"
                                            << "COM3";
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("COM inside a device path") << "/dev/ttyCOM1"
                                                  << "/dev/ttyCOM1";
        QTest::newRow("COM inside a name") << "myCOMport"
                                           << "myCOMport";
        // The comparison respects case, so "com7" is passed on whole.
        QTest::newRow("small letters") << "com7"
                                       << "com7";
    }
    void loaderPortKeepsAllButALeadingCOM() {
        QFETCH(QString, port);
        QFETCH(QString, loaderPort);
        QCOMPARE(LoaderPortOf(port), loaderPort);
    }

    // Every line of the loader reaches the log as it comes; a phrase adds its explanation below the line and
    // sets the status, and the line that told of a failure stands beside the status.
    void judgesTheLoaderOutput_data() {
        // Script words as the rows use them: "out" writes a line, "part" writes text without a
        // line end, "read" waits for a line of input, "sleep" pauses for milliseconds, and "exit"
        // ends with that status.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("input");
        const QString fail = "Update failure";
        QTest::newRow("file does not exist") << QStringList{"out Error: file does not exist", "exit 1"}
                                             << "Error: file does not exist\nThe firmware file does not exist"
                                             << fail << "Error: file does not exist" << QByteArray();
        QTest::newRow("cannot open file")
            << QStringList{"out Error: cannot open file app.hex", "exit 1"}
            << "Error: cannot open file app.hex\nThe firmware file cannot be opened" << fail
            << "Error: cannot open file app.hex" << QByteArray();
        // The loader waits for a key here, and the window must answer with an empty line, which is
        // why the expected input is one line end. Without that answer the script would hang at
        // "read" until the silence limit. The status alone tells what happened; no explanation
        // line is added to the log.
        QTest::newRow("Cannot open the com port: the empty answer, no explanation")
            << QStringList{"out Opening port", "out Error: Cannot open the com port, the port may be in use",
                           "out Press any key to continue", "read", "exit 1"}
            << "Opening port\nError: Cannot open the com port, the port may be in use\nPress any key to "
               "continue"
            << "Port Is Occupied"
            << "Error: Cannot open the com port, the port may be in use" << QByteArray("\n");
        // Both phrases add their explanation below the single loader line, but there is one
        // status, and the detail holds the raw line once.
        QTest::newRow("two phrases in one line, in table order")
            << QStringList{"out Unrecognized device... Please, reset your device then restart upgrade"}
            << "Unrecognized device... Please, reset your device then restart upgrade\n"
               "Unrecognized module: check that it is in upgrade mode\n"
               "Power the module up again, then press [Start Update] again"
            << "Please reboot and try again"
            << "Unrecognized device... Please, reset your device then restart upgrade" << QByteArray();
        QTest::newRow("read protected")
            << QStringList{"out Warning: The flash may be read protected"}
            << "Warning: The flash may be read protected\nAbort failure,please try again" << fail
            << "Warning: The flash may be read protected" << QByteArray();
        QTest::newRow("write protected")
            << QStringList{"out Error: some pages may be write protected"}
            << "Error: some pages may be write protected\nVerify failure,please try again" << fail
            << "Error: some pages may be write protected" << QByteArray();
        // The explanations follow the order of the window's table, not of the line: "bad
        // parameter" comes first in the output, yet its explanation comes second.
        QTest::newRow("bad parameter and cannot open file")
            << QStringList{"out bad parameter: cannot open file x.hex"}
            << "bad parameter: cannot open file x.hex\nThe firmware file cannot be opened\n"
               "The flash loader was given a wrong parameter"
            << fail << "bad parameter: cannot open file x.hex" << QByteArray();
        // The pause is a little longer than one 50 ms tick and far below the 500 ms limit, so the
        // two lines arrive apart while the run goes on.
        QTest::newRow("No response from the target")
            << QStringList{"out Connecting", "sleep 60",
                           "out No response from the target, the Boot loader can not be started."}
            << "Connecting\nNo response from the target, the Boot loader can not be started.\nNo module "
               "answered"
            << "Please reboot and try again"
            << "No response from the target, the Boot loader can not be started." << QByteArray();
        QTest::newRow("Please, reset your device then restart upgrade")
            << QStringList{"out Please, reset your device then restart upgrade"}
            << "Please, reset your device then restart upgrade\n"
               "Power the module up again, then press [Start Update] again"
            << "Please reboot and try again"
            << "Please, reset your device then restart upgrade" << QByteArray();
        QStringList success;
        // On a pipe these lines would all come at the end, 900 ms later: past the silence limit.
        for (int i = 1; i <= 6; ++i)
            success << QString("out Downloading %1 of 6").arg(i) << "sleep 150";
        QStringList successLog;
        for (int i = 1; i <= 6; ++i)
            successLog << QString("Downloading %1 of 6").arg(i);
        // The six pauses add up to 900 ms, but each is 3 ticks long, so the silence count never
        // reaches 10 as long as the lines arrive singly. The success status ends in a blank that
        // the log line does not have; both are compared exactly.
        QTest::newRow("Your code is running... (lines 150 ms apart, silence limit 500 ms)")
            << (success << "out Your code is running...")
            << (successLog << "Your code is running..."
                           << "Update success")
                   .join('\n')
            << "Update success "
            << "" << QByteArray();
        // Text left without a line end when the loader exits must still be logged and judged, or a
        // successful run would count as one without a result.
        QTest::newRow("last line without line end")
            << QStringList{"out Flashing", "part Your code is running..."}
            << "Flashing\nYour code is running...\nUpdate success"
            << "Update success "
            << "" << QByteArray();
        // With no known phrase the run counts as failed, and the exit status is given in the log
        // and in the detail.
        QTest::newRow("no phrase, exit status 3")
            << QStringList{"out something unexpected", "exit 3"}
            << "something unexpected\nThe flash loader ended without a result (exit status 3)" << fail
            << "exit status 3" << QByteArray();
        // The script would sleep for 20 s, but after 10 silent ticks the window ends the loader
        // itself. The counter line shows the limit beside the count reached, and the reason takes
        // the place of an exit status.
        QTest::newRow("silent loader ended")
            << QStringList{"out Connecting", "sleep 20000"}
            << "Connecting\nMaxTimeAfterLastOutput: 10   SinceLastOutput: 10\n"
               "The flash loader ended without a result (ended after a silence)"
            << fail << "ended after a silence" << QByteArray();
    }
    void judgesTheLoaderOutput() {
        QFETCH(QStringList, script);
        QFETCH(QString, log);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QByteArray, input);
        TStandIn standIn(script);
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        RunToEnd(standIn);
        // Compared as a whole: the update steps shown at first must be gone, and nothing may
        // follow the verdict.
        QCOMPARE(Log(), log);
        QCOMPARE(Status(), status);
        QCOMPARE(Detail(), detail);
        QCOMPARE(standIn.Input(), input);
        // No process of the loader's group may be left once the window has given its verdict.
        QCOMPARE(TStandIn::LiveInGroup(standIn.Pid()), 0);
        QVERIFY(Start()->isEnabled());
        // The picture is taken for this row alone. The text must equal the row's name above; after
        // a renaming the test would still pass but take no picture.
        if (QTest::currentDataTag() ==
            QLatin1String("Cannot open the com port: the empty answer, no explanation")) {
            form->resize(700, 420);
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QVERIFY(form->grab().save("screenshots/reflo_failure.png"));
        }
    }

    // The lines arrive while the loader runs, before any verdict, with what a terminal would act on
    // (escape sequences, bells) written out instead.
    void progressLinesReachTheLogWhileTheLoaderRuns() {
        // The "read" holds the loader after its fourth line, so the live state can be examined for
        // as long as needed. That line carries an escape sequence, a bell and 400 letters, to be
        // written out and cut short.
        TStandIn standIn({"out STMicroelectronics flash loader", "out Opening port /dev/ttyUSB0",
                          "out Downloading: 25%", QString("out \x1b[31mred\x07 ") + QString(400, 'x'), "read",
                          "out Your code is running..."});
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Start()->click();
        QTRY_VERIFY_WITH_TIMEOUT(Log().contains("Downloading: 25%"), 5000);
        QVERIFY(form->Runner()->IsRunning());
        QCOMPARE(Status(), QString("Please wait patiently..."));
        const QStringList lines = Log().split('\n');
        QCOMPARE(lines.mid(0, 3), (QStringList{"STMicroelectronics flash loader", "Opening port /dev/ttyUSB0",
                                               "Downloading: 25%"}));
        // The fourth line may arrive later than the third, so it is awaited separately.
        QTRY_COMPARE(Log().split('\n').size(), 4);
        const QString shown = Log().split('\n').last();
        // The control characters appear as visible text, and the cut end is marked by a single
        // ellipsis character, U+2026.
        QVERIFY2(shown.startsWith("\\x1b[31mred\\x07 xxx") && shown.endsWith(QChar(0x2026)),
                 qPrintable(shown));
        // LoaderLineShownMax characters and the ellipsis. The written-out form counts towards the
        // limit: the one escape character takes four places as "\x1b".
        QCOMPARE(shown.size(), LoaderLineShownMax + 1);
        form->resize(700, 420);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->grab().save("screenshots/reflo_running.png"));

        // Releases the waiting script. The line sent is shown in the log too, as the "go" checked
        // below.
        QVERIFY(form->Runner()->SendLine("go"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Update success "), 5000);
        QVERIFY(Log().endsWith("\ngo\nYour code is running...\nUpdate success"));
    }

    void refusesToStart_data() {
        // The file column is a name inside the firmware folder, or empty for an empty field.
        // loaderRuns tells whether the loader has its execute bit, and message whether a message
        // box is expected.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("portFailure");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loaderRuns");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("message");
        QTest::newRow("no port chosen") << ""
                                        << ""
                                        << "app.hex" << true << "Choose a serial port"
                                        << "Not Start"
                                        << "Choose a serial port" << false;
        // Blanks count as no port at all, so the port test is not even called.
        QTest::newRow("blanks for a port") << "  "
                                           << ""
                                           << "app.hex" << true << "Choose a serial port"
                                           << "Not Start"
                                           << "Choose a serial port" << false;
        // The text of the port test is shown unchanged, in the log and as the detail.
        QTest::newRow("port cannot be opened") << "/dev/ttyUSB0"
                                               << "/dev/ttyUSB0: Permission denied"
                                               << "app.hex" << true << "/dev/ttyUSB0: Permission denied"
                                               << "Port Is Occupied"
                                               << "/dev/ttyUSB0: Permission denied" << false;
        QTest::newRow("no file") << "/dev/ttyUSB0"
                                 << ""
                                 << "" << true << "File does not exist"
                                 << "Not Start"
                                 << "" << false;
        // No such file is ever written to the firmware folder.
        QTest::newRow("missing file") << "/dev/ttyUSB0"
                                      << ""
                                      << "gone.hex" << true << "File does not exist"
                                      << "Not Start"
                                      << "" << false;
        // This refusal goes to a message box and leaves the log empty; the update steps are
        // cleared by the press all the same.
        QTest::newRow("loader not executable") << "/dev/ttyUSB0"
                                               << ""
                                               << "app.hex" << false << ""
                                               << "Not Start"
                                               << "" << true;
    }
    void refusesToStart() {
        QFETCH(QString, port);
        QFETCH(QString, portFailure);
        QFETCH(QString, file);
        QFETCH(bool, loaderRuns);
        QFETCH(QString, log);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(bool, message);
        TStandIn standIn({"out Your code is running..."});
        FsPortFailure = portFailure;
        // 0400 leaves no execute bit for anyone, which keeps root from running the file as well.
        QCOMPARE(::chmod(QFile::encodeName(Loader()).constData(), loaderRuns ? 0755 : 0400), 0);
        Fill(port, "RN52", file.isEmpty() ? QString() : FFwDir.filePath(file));
        Start()->click();
        // Gives a loader that was started by mistake the time to show its pid; checked at once,
        // the pid would be 0 either way.
        QTest::qWait(100);
        // Put back before the first comparison, because a failing one leaves the function and
        // later tests need a loader that runs.
        QCOMPARE(::chmod(QFile::encodeName(Loader()).constData(), 0755), 0);
        QCOMPARE(Log(), log);
        QCOMPARE(Status(), status);
        QCOMPARE(Detail(), detail);
        QCOMPARE(standIn.Pid(), pid_t(0));
        // The port is tested before the file and the loader are looked at: rows refused for those
        // reasons have a recorded port test, and only an empty or blank port has none.
        QCOMPARE(FPortsTested.isEmpty(), port.trimmed().isEmpty());
        QVERIFY(Start()->isEnabled()); // a refused start is no run
        QCOMPARE(FMessages.size(), message ? 1 : 0);
        if (message) {
            QVERIFY(FMessages[0].startsWith("Information tips|"));
            // The message must name the full path and the command that mends the mode, so the user
            // can act on it.
            QVERIFY2(FMessages[0].contains(Loader()) && FMessages[0].contains("STMFlashLoader") &&
                         FMessages[0].contains("chmod +x"),
                     qPrintable(FMessages[0]));
        }
    }

    // The loader runs with the user's rights: it is run only when it, its folder and the tool's folder belong
    // to this user or root, nobody else may write to them, and it is a regular file, not a link.
    void refusesALoaderOthersCouldChange_data() {
        // The text in this column selects the step below that spoils the folder, by exact
        // comparison. A row with an unknown text would leave the loader acceptable and then fail
        // for want of a message.
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("named"); // relative to the tool's folder
        QTest::addColumn<QString>("reason");
        // In 0757 the group digit 5 has no write bit and the last digit 7 has one, so "others"
        // must be named. In 0775 further down it is the other way round, and the group is named.
        QTest::newRow("loader writable by others") << "loader 0757"
                                                   << "LoraReflo/STMFlashLoader"
                                                   << "writable by others, mode 0757";
        QTest::newRow("loader folder writable by its group") << "loader folder 0775"
                                                             << "LoraReflo"
                                                             << "writable by its group, mode 0775";
        QTest::newRow("tool folder writable by others") << "tool folder 0757"
                                                        << ""
                                                        << "writable by others, mode 0757";
        QTest::newRow("loader is a link") << "loader link"
                                          << "LoraReflo/STMFlashLoader"
                                          << "a symbolic link";
        QTest::newRow("loader of another user") << "loader nobody"
                                                << "LoraReflo/STMFlashLoader"
                                                << "owned by uid 65534";
    }
    void refusesALoaderOthersCouldChange() {
        QFETCH(QString, spoil);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        // Handing a file to another user needs root. The skip concerns this row; the remaining
        // rows still run.
        if (spoil.endsWith("nobody") && geteuid() != 0)
            QSKIP("only root can hand a file to another user here");
        // A tool folder of its own, so that the shared loader is never spoiled for the other
        // tests.
        QTemporaryDir tool;
        const QString loader = tool.filePath("LoraReflo/STMFlashLoader");
        QVERIFY(QDir().mkpath(tool.filePath("LoraReflo")));
        QVERIFY(QFile::copy(ORVEX_STANDIN_LOADER, loader));
        // A failing comparison leaves this lambda, not the test, which then goes on.
        const auto mode = [](const QString& AsPath, mode_t AMode) {
            QCOMPARE(::chmod(QFile::encodeName(AsPath).constData(), AMode), 0);
        };
        // All three start from an acceptable mode, whatever the umask made of them. The one
        // spoiled afterwards is then the only reason to refuse, and the message can be checked for
        // exactly that path.
        mode(tool.path(), 0755);
        mode(tool.filePath("LoraReflo"), 0755);
        mode(loader, 0755);
        if (spoil == "loader 0757") mode(loader, 0757);
        if (spoil == "loader folder 0775") mode(tool.filePath("LoraReflo"), 0775);
        if (spoil == "tool folder 0757") mode(tool.path(), 0757);
        if (spoil == "loader link") {
            QVERIFY(QFile::remove(loader));
            // The target is the shared loader, which passes every check, so the link itself has to
            // be the cause of the refusal.
            QVERIFY(QFile::link(Loader(), loader));
        }
        if (spoil == "loader nobody")
            QCOMPARE(::chown(QFile::encodeName(loader).constData(), 65534, 65534), 0);
        TStandIn standIn({"out Your code is running..."});
        form.reset();
        TRefloOptions options;
        options.sHostFolder = tool.path();
        options.iPortSettleMs = 0;
        // The port test passes, so the refusal cannot come from the port.
        options.TestPort = [](const QString&) { return QString(); };
        options.Message = [this](const QString& AsTitle, const QString& AsText) {
            FMessages << AsTitle + "|" + AsText;
        };
        form = std::make_unique<TfrmReflo>(nullptr, nullptr, options);
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Find<QPushButton>("cxButtonStartUp")->click();
        QTRY_COMPARE(FMessages.size(), 1);
        // cleanPath drops any slash at the end, which matters for the tool folder's row, where the
        // relative name is empty.
        const QString path = QDir::cleanPath(tool.filePath(named));
        QVERIFY2(FMessages[0].contains(path + ": " + reason) && FMessages[0].contains("chmod go-w"),
                 qPrintable(FMessages[0]));
        // Time for a loader started in spite of the message to show its pid.
        QTest::qWait(100);
        QCOMPARE(standIn.Pid(), pid_t(0));
        QCOMPARE(Status(), QString("Not Start"));
        if (QTest::currentDataTag() == QLatin1String("loader writable by others")) {
            // What the technician sees: the window's message box with this text.
            QMessageBox box(QMessageBox::Information, FMessages[0].section('|', 0, 0),
                            FMessages[0].section('|', 1));
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QDir().mkpath("screenshots");
            QVERIFY(box.grab().save("screenshots/reflo_loader_refused.png"));
        }
    }

    // A loader that ignores being told to end (or hangs as it lets the port go) never holds up the window:
    // closing returns at once, a new start waits for the old loader without blocking and then runs, and the
    // old one is killed once its grace period is over.
    void aLoaderThatWillNotEndNeverHoldsUpTheWindow() {
        // The first loader ignores the request to end and would then sleep for 20 s, so nothing
        // but a kill ends it within this test.
        TStandIn standIn({"ignore-term", "out Connecting", "sleep 20000"});
        TRefloOptions options = Options();
        options.iTickMs = TConsoleRunner::DefaultTickMs; // no silence limit within the test
        options.iSilenceLimit = FlashLoaderSilenceLimit;
        // Long enough to tell a window that waits in the background from one that blocks: a
        // blocked event loop would show a pause of about this length.
        options.iKillGraceMs = 1500;
        Create(options);
        FbAnswer = true;
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Start()->click();
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        const pid_t first = standIn.Pid();
        QTRY_VERIFY(TStandIn::IgnoresTerm(first));

        // The event loop's longest pause while the window closes, starts again and waits for the old loader.
        QElapsedTimer clock, beat;
        qint64 longest = 0;
        QTimer meter;
        meter.setInterval(5);
        // The timer should fire every 5 ms. While the event loop is blocked it cannot, so the time
        // since the last beat shows the length of the blockage.
        QObject::connect(&meter, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        meter.start();
        // Started before the event loop runs again, so the first timer call already finds a
        // running clock.
        beat.start();
        clock.start();
        QVERIFY(form->close());
        const qint64 closeMs = clock.elapsed();
        QVERIFY(!form->isVisible());
        // The window counts the run as over although the process still lives, as the next check
        // shows.
        QVERIFY(!form->Runner()->IsRunning());
        QCOMPARE(TStandIn::LiveInGroup(first), 1); // told to end, and ignoring it

        // Meant for the second loader; the first has its script already and goes on sleeping.
        standIn.SetScript({"out Your code is running..."});
        form->show();
        FPortsTested.clear();
        QVERIFY(Start()->isEnabled());
        Start()->click();
        QCOMPARE(Log(), QString("Waiting for the previous flash loader to end..."));
        QVERIFY(!Start()->isEnabled());
        QVERIFY(FPortsTested.isEmpty()); // the old loader may still hold the port
        // Success can come from the second loader alone, since the first script never prints that
        // phrase.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Update success "), 10000);
        const qint64 doneMs = clock.elapsed();
        meter.stop();
        QCOMPARE(TStandIn::LiveInGroup(first), 0);
        // A new process did the work, not the old one carrying on.
        QVERIFY(standIn.Pid() != first);
        // One entry since the list was cleared: the port was tested once, after the check above
        // had found it untouched during the wait.
        QCOMPARE(FPortsTested, QStringList{"/dev/ttyUSB0"});
        qInfo("closing took %lld ms; the second loader ran after %lld ms (grace 1500 ms); longest pause of "
              "the event loop %lld ms",
              closeMs, doneMs, longest);
        QVERIFY(closeMs < 100);
        // The clock started just before the close, so a finish earlier than the grace period would
        // mean that the old loader was not given its time.
        QVERIFY(doneMs >= 1500);
        QVERIFY2(longest < 500, qPrintable(QString::number(longest))); // a wait for the grace would be 1500
    }

    // One run at a time: a double click starts one loader, and Start stays disabled (its presses and the
    // click it would get from the keyboard do nothing) until the loader has ended.
    void aSecondPressDuringARunStartsNothing() {
        // The "read" keeps the loader running until the test sends a line, so the further presses
        // surely fall into the run.
        TStandIn standIn({"out Connecting", "read", "out Your code is running..."});
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        // A double click as the window gets it: press, release, double-click press, release.
        QTest::mouseClick(Start(), Qt::LeftButton);
        QTest::mouseDClick(Start(), Qt::LeftButton);
        QTest::mouseRelease(Start(), Qt::LeftButton);
        QVERIFY(!Start()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        const pid_t first = standIn.Pid();
        QTRY_VERIFY(Log().contains("Connecting"));
        QTest::mouseClick(Start(), Qt::LeftButton);
        // Shows the button pressed and releases it a moment later, as a keyboard click does; the
        // wait below gives that time to happen.
        Start()->animateClick();
        QTest::qWait(100);
        // A second loader would have reported another pid.
        QCOMPARE(standIn.Pid(), first);
        QCOMPARE(TStandIn::LiveInGroup(first), 1);
        QCOMPARE(FPortsTested, QStringList{"/dev/ttyUSB0"});
        QCOMPARE(Status(), QString("Please wait patiently..."));

        QVERIFY(form->Runner()->SendLine("go"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Update success "), 5000);
        QTRY_VERIFY(Start()->isEnabled());
        QCOMPARE(Log(), QString("Connecting\ngo\nYour code is running...\nUpdate success"));
    }

    // Closing the window while the loader runs asks first. No keeps the window and the run; Yes ends the
    // loader and everything it started, and the log says so. The tool's question while the window's is up
    // is answered "stay". The window is only hidden and shows its log again.
    void closingDuringARunAsksFirst() {
        TStandIn standIn({"child", "out Connecting", "sleep 20000"});
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        // 0 turns the silence limit off; otherwise the sleeping loader would be ended after 500
        // ms, before the questions are through.
        form->Runner()->SetMaxTimeAfterLastOutput(0);
        Start()->click();
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        QTRY_COMPARE(TStandIn::LiveInGroup(standIn.Pid()), 2);
        QTRY_COMPARE(Log(), QString("Connecting"));
        QCOMPARE(Status(), QString("Please wait patiently..."));

        // Starts as true, so the check below also fails if the hook never ran.
        bool toolMayClose = true;
        // Asks on the tool's behalf while the window's own question is still open. The answer must
        // be "stay" without a second question, which the single recorded entry confirms.
        FWhileAsking = [&] { toolMayClose = form->QueryClose(); };
        FbAnswer = false;
        QVERIFY(!form->close());
        QCOMPARE(FQuestions, QStringList{"FW Update|An upgrade is running. Stop it?"});
        QVERIFY(!toolMayClose);
        QVERIFY(form->isVisible());
        QVERIFY(form->Runner()->IsRunning());
        QVERIFY(!Start()->isEnabled());
        // A refused close leaves the loader and its child untouched.
        QCOMPARE(TStandIn::LiveInGroup(standIn.Pid()), 2);

        FWhileAsking = nullptr;
        FbAnswer = true;
        QVERIFY(form->close());
        QCOMPARE(FQuestions.size(), 2);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Runner()->IsRunning());
        // close() returns without waiting for the processes, so their end is awaited here.
        QTRY_COMPARE_WITH_TIMEOUT(TStandIn::LiveInGroup(standIn.Pid()), 0, 5000);
        form->show();
        QCOMPARE(Log(), QString("Connecting\nUpgrade stopped: the flash loader was ended"));
        QCOMPARE(Status(), QString("Update failure"));
        QVERIFY(Start()->isEnabled());
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->text(), FsFirmware);

        // With nothing running the window closes unasked.
        QVERIFY(form->close());
        QCOMPARE(FQuestions.size(), 2);
    }

    // The tool's port and model fill the fields its user has not chosen in this session.
    void hostValuesFillWhatTheUserHasNotChosen_data() {
        QTest::addColumn<QString>("toolModel");
        QTest::addColumn<QString>("model");
        // A tool label can stand for several models; the first of them is taken, here "RN34" for
        // "RN3X-A".
        QTest::newRow("variant A, first model") << "RN3X-A "
                                                << "RN34";
        QTest::newRow("variant A, RN52") << "RN52-A"
                                         << "RN52";
        // The blank at the end belongs to the label and must not hinder the match.
        QTest::newRow("variant B, RN34") << "RN34-B "
                                         << "RN34";
        QTest::newRow("variant B, RN52") << "RN52-B"
                                         << "RN52";
        QTest::newRow("no model chosen in the tool") << ""
                                                     << "RN52";
        // An unknown label, like an empty one, leaves the window's default model in place.
        QTest::newRow("a label the window does not know") << "RN99-C"
                                                          << "RN52";
    }
    void hostValuesFillWhatTheUserHasNotChosen() {
        QFETCH(QString, toolModel);
        QFETCH(QString, model);
        auto* port = Find<QComboBox>("cxComboBoxComNo");
        auto* chip = Find<QComboBox>("cxComboBoxChip");
        form->TakeHostValues("/dev/ttyUSB3", toolModel);
        QCOMPARE(port->currentText(), QString("/dev/ttyUSB3"));
        QCOMPARE(chip->currentText(), model);
        // Still the tool's: the next show takes the tool's new port.
        form->TakeHostValues("/dev/ttyUSB4", toolModel);
        QCOMPARE(port->currentText(), QString("/dev/ttyUSB4"));

        // Chosen by the user: kept, the port list refilled by a press or not.
        QTest::keyClicks(port->lineEdit(), "1");
        chip->setCurrentText("RN53");
        // The press refills the port list; that must neither change the typed port nor make the
        // field the tool's again.
        QTest::mouseClick(port, Qt::LeftButton);
        port->hidePopup();
        form->TakeHostValues("/dev/ttyUSB5", "RN34-B");
        QCOMPARE(port->currentText(), QString("/dev/ttyUSB41"));
        QCOMPARE(chip->currentText(), QString("RN53"));
    }

    // The firmware path is kept in the tool's settings file, beside the tool's own sections, and comes back
    // with the window; a file that cannot be written is said in the log.
    void firmwarePathIsKeptInTheToolsSettings() {
        QTemporaryDir dir;
        const QString cfg = dir.filePath("Cfg.ini");
        // A section of the tool's own, to show later that saving the path leaves it alone.
        WriteAll(cfg, "[System]\r\nSelect=2\r\n");
        TRefloOptions options = Options();
        options.sSettingsFile = cfg;
        Create(options);
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->text(), QString());
        Find<QToolButton>("cxButtonEditFileButton")->click();
        // Choosing a file saves the path at once; no close is needed for it.
        QCOMPARE(TIniFile(cfg).ReadString("UartReflo", "FwPath", ""), FsFirmware);
        Find<QLineEdit>("cxButtonEditFile")->setText(FFwDir.filePath("typed.hex"));
        form->close(); // what was typed is kept too
        Create(options);
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->text(), FFwDir.filePath("typed.hex"));
        // The tool's value has survived two saves of the firmware path.
        QCOMPARE(TIniFile(cfg).ReadInteger("System", "Select", 0), 2);

        // The folder does not exist, so the settings file cannot be created and the save must
        // fail.
        options.sSettingsFile = dir.filePath("no such folder/Cfg.ini");
        Create(options);
        Find<QToolButton>("cxButtonEditFileButton")->click();
        QVERIFY2(Log().contains("Settings not saved: " + options.sSettingsFile), qPrintable(Log()));
    }

    // The window speaks the tool's language and switches with it: captions, status, the steps while the log
    // holds nothing else, the explanations and the question; what a run logged stays as it was.
    void followsTheToolsLanguage() {
        TTestLocalizer& localizer = FLocalizer;
        // Set without a notice, as the window that will listen does not exist yet.
        localizer.iLocale = 2052;
        Create(Options(), &localizer);
        form->Runner()->SetMaxTimeAfterLastOutput(0); // the loader below stays until it is stopped
        QCOMPARE(form->windowTitle(), QString("固件升级"));
        QCOMPARE(Log(), QString("【升级步骤】\n1、按住[升级键], "
                                "给模块上电\n2、选串口号,产品型号,固件\n3、点升级按钮,等待完成"));
        QCOMPARE(Status(), QString("未开始"));
        QCOMPARE(Start()->text(), QString("开始升级"));
        localizer.Switch(0);
        QCOMPARE(form->windowTitle(), QString("FW Update"));
        QVERIFY(Log().startsWith("[Update Steps]\n"));
        QCOMPARE(Status(), QString("Not Start"));
        localizer.Switch(2052);

        Fill("", "RN52", FsFirmware);
        Start()->click();
        QCOMPARE(Log(), QString("请选择串口"));
        TStandIn standIn({"out No response from the target", "sleep 20000"});
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Start()->click();
        // The status changes as soon as the phrase arrives; the loader is still asleep at that
        // point.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("模块无回应,请重新上电"), 5000);
        QCOMPARE(Log(), QString("No response from the target\n未检测到模块"));
        QCOMPARE(Detail(), QString("No response from the target"));
        form->resize(700, 420);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->grab().save("screenshots/reflo_chinese.png"));
        // The loader still runs, so closing asks the question first, in Chinese, and this answer
        // stops the run.
        FbAnswer = true;
        QVERIFY(form->close());
        QCOMPARE(FQuestions, QStringList{"固件升级|正在升级，要停止吗？"});
        localizer.Switch(0);
        QCOMPARE(Status(), QString("Update failure"));
        // The status has gone over to English, while the lines logged during the run keep the
        // language in which they were written.
        QCOMPARE(Log(), QString("No response from the target\n未检测到模块\n升级已停止：升级程序已被结束"));
    }
};

// Supplies main() with a Qt application and runs the private slots. The moc output is included
// below it because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TstReflo)
#include "tst_reflo.moc"
