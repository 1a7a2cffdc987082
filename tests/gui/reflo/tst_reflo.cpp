#include "tests/common/uStandIn.h"
#include "tests/unit/platform/uPtyPair.h"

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

// The serial upgrade window against the stand-in flash loader, a C program that buffers its output as
// the real loader does. The window's second is 50 ms here and its silence limit 10 of them.
class TstReflo : public QObject {
    Q_OBJECT

    QTemporaryDir FToolDir; // the tool's folder, with LoraReflo/STMFlashLoader
    QTemporaryDir FFwDir;
    QString FsFirmware;
    QStringList FMessages;
    QStringList FPortsTested;
    QString FsPortFailure;
    std::unique_ptr<TfrmReflo> form;

    template <class T> T* Find(const char* AsName) { return form->findChild<T*>(QLatin1String(AsName)); }
    QString Log() { return Find<QPlainTextEdit>("cxRichEditLog")->toPlainText(); }
    QString Status() { return Find<QLabel>("dxStatusBar1Text")->text(); }
    QString Loader() const { return FToolDir.filePath("LoraReflo/STMFlashLoader"); }

    void Create() {
        TRefloOptions options;
        options.sHostFolder = FToolDir.path();
        options.iTickMs = 50;
        options.iSilenceLimit = 10;
        options.iPortSettleMs = 0;
        options.TestPort = [this](const QString& AsPort) {
            FPortsTested << AsPort;
            return FsPortFailure;
        };
        options.Message = [this](const QString& AsTitle, const QString& AsText) {
            FMessages << AsTitle + "|" + AsText;
        };
        options.ChooseFile = [this](const QString&, const QString&) { return FsFirmware; };
        form = std::make_unique<TfrmReflo>(nullptr, nullptr, options);
        form->show();
    }
    void Fill(const QString& AsPort, const QString& AsModel, const QString& AsFile) {
        Find<QComboBox>("cxComboBoxComNo")->setEditText(AsPort);
        Find<QComboBox>("cxComboBoxChip")->setEditText(AsModel);
        Find<QLineEdit>("cxButtonEditFile")->setText(AsFile);
    }
    // Starts the loader and waits until it has ended and the window has judged it.
    void RunToEnd(TStandIn& AStandIn) {
        Find<QPushButton>("cxButtonStartUp")->click();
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
    void init() {
        FMessages.clear();
        FPortsTested.clear();
        FsPortFailure.clear();
        Create();
    }
    void cleanup() { form.reset(); }

    void startsWithTheStepsAndItsDefaults() {
        QCOMPARE(
            Log().split('\n'),
            (QStringList{"【升级步骤】", "1、按住[升级键], 给模块上电", "2、选串口号,产品型号,固件",
                         "3、点升级按钮,等待完成", "[Update Steps]", "1.Please push [Reload] and repower",
                         "2.Select serial port ,product model and FW path", "3.Push [Start Update] button"}));
        QCOMPARE(Status(), QString("Not Start"));
        QCOMPARE(form->windowTitle(), QString("FW Update"));
        QCOMPARE(Find<QComboBox>("cxComboBoxChip")->currentText(), QString("RN52"));
        QCOMPARE(Find<QLineEdit>("cxTextEditRunFrom")->text(), QString("8000"));
        // The run address lies beyond the right edge until the window is widened.
        QVERIFY(Find<QLineEdit>("cxTextEditRunFrom")->geometry().left() >= form->width());
        QCOMPARE(Find<QPlainTextEdit>("cxRichEditLog")->font().pointSize(), 10);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QDir().mkpath("screenshots");
        QVERIFY(form->grab().save("screenshots/reflo_start.png"));
        Find<QToolButton>("cxButtonEditFileButton")->click();
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->text(), FsFirmware);
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->toolTip(), FsFirmware);
    }

    void portListComesFromTheSystemAndTheSimulator() {
        QTemporaryDir ports;
        qputenv("ORVEX_PORTS_DIR", ports.path().toLocal8Bit());
        TPtyPair pty;
        const QString link = ports.filePath("modsim-1");
        QVERIFY(QFile::link(pty.SlavePath(), link));
        auto* combo = Find<QComboBox>("cxComboBoxComNo");
        combo->setEditText("typed by hand");
        QTest::mouseClick(combo, Qt::LeftButton);
        qunsetenv("ORVEX_PORTS_DIR");
        combo->hidePopup();
        QVERIFY(combo->findText(link) >= 0);
        QCOMPARE(combo->currentText(), QString("typed by hand"));
    }

    // Every value reaches the loader as one argument of its own, whatever it holds.
    void passesTheArgumentList_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("portArg");
        QTest::addColumn<QString>("chip");
        QTest::newRow("device path, RN53") << "/dev/ttyUSB0"
                                           << "RN53"
                                           << "/dev/ttyUSB0"
                                           << "STM32L0_x3_x2_x1_64K";
        QTest::newRow("COM name, RN52") << "COM12"
                                        << "RN52"
                                        << "12"
                                        << "STM8L_32K";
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
        const QString file = FFwDir.filePath("my fw \"v2\"; --a 0x0.hex");
        WriteAll(file, ":00000001FF\n");
        TStandIn standIn({"out Your code is running..."});
        Fill(port, model, file);
        RunToEnd(standIn);
        QCOMPARE(FPortsTested, QStringList{port});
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
        QTest::newRow("only the first COM") << "COMCOM3"
                                            << "COM3";
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("COM inside a device path") << "/dev/ttyCOM1"
                                                  << "/dev/ttyCOM1";
        QTest::newRow("COM inside a name") << "myCOMport"
                                           << "myCOMport";
        QTest::newRow("small letters") << "com7"
                                       << "com7";
    }
    void loaderPortKeepsAllButALeadingCOM() {
        QFETCH(QString, port);
        QFETCH(QString, loaderPort);
        QCOMPARE(LoaderPortOf(port), loaderPort);
    }

    void judgesTheLoaderOutput_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("input");
        const QString fail = "Update failure";
        QTest::newRow("file does not exist")
            << QStringList{"out Error: file does not exist", "exit 1"}
            << "固件文件不存在 \nError: file does not exist" << fail << QByteArray();
        QTest::newRow("cannot open file")
            << QStringList{"out Error: cannot open file app.hex", "exit 1"}
            << "固件文件打开失败 \nError: cannot open file app.hex" << fail << QByteArray();
        QTest::newRow("Cannot open the com port")
            << QStringList{"out Opening port", "out Error: Cannot open the com port, the port may be in use",
                           "out Press any key to continue", "read", "exit 1"}
            << ""
            << "Port Is Occupied" << QByteArray("\n");
        QTest::newRow("Unrecognized device...")
            << QStringList{"out Unrecognized device... Please, reset your device then restart upgrade"}
            << "未识别的模块，请确认模块是否进入升级模式 \nUnrecognized device... Please, reset your device "
               "then "
               "restart upgrade\n请重新给模块上电，并重新点击[开始升级] \nUnrecognized device... Please, "
               "reset "
               "your device then restart upgrade"
            << "Please reboot and try again" << QByteArray();
        QTest::newRow("read protected")
            << QStringList{"out Warning: The flash may be read protected"}
            << "升级中断，请重试 \nAbort failure,please try again" << fail << QByteArray();
        QTest::newRow("write protected")
            << QStringList{"out Error: some pages may be write protected"}
            << "校验失败，请重试 \nVerify failure,please try again" << fail << QByteArray();
        QTest::newRow("bad parameter and cannot open file")
            << QStringList{"out bad parameter: cannot open file x.hex"}
            << "固件文件打开失败 \nbad parameter: cannot open file x.hex\n软件传参错误 \nbad parameter: "
               "cannot open "
               "file x.hex"
            << fail << QByteArray();
        QTest::newRow("No response from the target")
            << QStringList{"out Connecting", "sleep 60",
                           "out No response from the target, the Boot loader can not "
                           "be started."}
            << "未检测到模块 \nNo response from the target, the Boot loader can not be started."
            << "Please reboot and try again" << QByteArray();
        QTest::newRow("Please, reset your device then restart upgrade")
            << QStringList{"out Please, reset your device then restart upgrade"}
            << "请重新给模块上电，并重新点击[开始升级] \nPlease, reset your device then restart upgrade"
            << "Please reboot and try again" << QByteArray();
        QStringList success;
        // On a pipe these lines would all come at the end, 900 ms later: past the silence limit.
        for (int i = 1; i <= 6; ++i)
            success << QString("out Downloading %1 of 6").arg(i) << "sleep 150";
        QTest::newRow("Your code is running... (lines 150 ms apart, silence limit 500 ms)")
            << (success << "out Your code is running...") << "升级成功 \nYour code is running..."
            << "Update success " << QByteArray();
        QTest::newRow("last line without line end")
            << QStringList{"out Flashing", "part Your code is running..."}
            << "升级成功 \nYour code is running..."
            << "Update success " << QByteArray();
        QTest::newRow("no phrase, exit status 3") << QStringList{"out something unexpected", "exit 3"}
                                                  << "升级程序已结束，没有给出结果（退出码 3）\nThe flash "
                                                     "loader ended without a result (exit status 3)"
                                                  << fail << QByteArray();
        QTest::newRow("silent loader ended")
            << QStringList{"out Connecting", "sleep 20000"}
            << "MaxTimeAfterLastOutput: 10   SinceLastOutput: 10\n"
               "升级程序已结束，没有给出结果（长时间无输出，已被结束）\n"
               "The flash loader ended without a result (ended after a silence)"
            << fail << QByteArray();
    }
    void judgesTheLoaderOutput() {
        QFETCH(QStringList, script);
        QFETCH(QString, log);
        QFETCH(QString, status);
        QFETCH(QByteArray, input);
        TStandIn standIn(script);
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        RunToEnd(standIn);
        QCOMPARE(Log(), log);
        QCOMPARE(Status(), status);
        QCOMPARE(standIn.Input(), input);
        QCOMPARE(TStandIn::LiveInGroup(standIn.Pid()), 0);
    }

    void refusesToStart_data() {
        QTest::addColumn<QString>("portFailure");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loaderRuns");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("message");
        QTest::newRow("port cannot be opened") << "/dev/ttyUSB0: Permission denied"
                                               << "app.hex" << true << "/dev/ttyUSB0: Permission denied"
                                               << "Port Is Occupied" << false;
        QTest::newRow("no file") << ""
                                 << "" << true << "固件文件不存在\nFile does not exist"
                                 << "Not Start" << false;
        QTest::newRow("missing file") << ""
                                      << "gone.hex" << true << "固件文件不存在\nFile does not exist"
                                      << "Not Start" << false;
        QTest::newRow("loader not executable") << ""
                                               << "app.hex" << false << ""
                                               << "Not Start" << true;
    }
    void refusesToStart() {
        QFETCH(QString, portFailure);
        QFETCH(QString, file);
        QFETCH(bool, loaderRuns);
        QFETCH(QString, log);
        QFETCH(QString, status);
        QFETCH(bool, message);
        TStandIn standIn({"out Your code is running..."});
        FsPortFailure = portFailure;
        QCOMPARE(::chmod(QFile::encodeName(Loader()).constData(), loaderRuns ? 0755 : 0400), 0);
        Fill("/dev/ttyUSB0", "RN52", file.isEmpty() ? QString() : FFwDir.filePath(file));
        Find<QPushButton>("cxButtonStartUp")->click();
        QTest::qWait(100);
        QCOMPARE(::chmod(QFile::encodeName(Loader()).constData(), 0755), 0);
        QCOMPARE(Log(), log);
        QCOMPARE(Status(), status);
        QCOMPARE(standIn.Pid(), pid_t(0));
        QCOMPARE(FMessages.size(), message ? 1 : 0);
        if (message) {
            QVERIFY(FMessages[0].startsWith("信息提示|"));
            QVERIFY2(FMessages[0].contains(Loader()) && FMessages[0].contains("STMFlashLoader") &&
                         FMessages[0].contains("chmod +x"),
                     qPrintable(FMessages[0]));
        }
    }

    // The loader runs with the user's rights: it is run only when it, its folder and the tool's folder belong
    // to this user or root, nobody else may write to them, and it is a regular file, not a link.
    void refusesALoaderOthersCouldChange_data() {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("named"); // relative to the tool's folder
        QTest::addColumn<QString>("reason");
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
        if (spoil.endsWith("nobody") && geteuid() != 0)
            QSKIP("only root can hand a file to another user here");
        QTemporaryDir tool;
        const QString loader = tool.filePath("LoraReflo/STMFlashLoader");
        QVERIFY(QDir().mkpath(tool.filePath("LoraReflo")));
        QVERIFY(QFile::copy(ORVEX_STANDIN_LOADER, loader));
        const auto mode = [](const QString& AsPath, mode_t AMode) {
            QCOMPARE(::chmod(QFile::encodeName(AsPath).constData(), AMode), 0);
        };
        mode(tool.path(), 0755);
        mode(tool.filePath("LoraReflo"), 0755);
        mode(loader, 0755);
        if (spoil == "loader 0757") mode(loader, 0757);
        if (spoil == "loader folder 0775") mode(tool.filePath("LoraReflo"), 0775);
        if (spoil == "tool folder 0757") mode(tool.path(), 0757);
        if (spoil == "loader link") {
            QVERIFY(QFile::remove(loader));
            QVERIFY(QFile::link(Loader(), loader));
        }
        if (spoil == "loader nobody")
            QCOMPARE(::chown(QFile::encodeName(loader).constData(), 65534, 65534), 0);
        TStandIn standIn({"out Your code is running..."});
        form.reset();
        TRefloOptions options;
        options.sHostFolder = tool.path();
        options.iPortSettleMs = 0;
        options.TestPort = [](const QString&) { return QString(); };
        options.Message = [this](const QString& AsTitle, const QString& AsText) {
            FMessages << AsTitle + "|" + AsText;
        };
        form = std::make_unique<TfrmReflo>(nullptr, nullptr, options);
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Find<QPushButton>("cxButtonStartUp")->click();
        QTRY_COMPARE(FMessages.size(), 1);
        const QString path = QDir::cleanPath(tool.filePath(named));
        QVERIFY2(FMessages[0].contains(path + ": " + reason) && FMessages[0].contains("chmod go-w"),
                 qPrintable(FMessages[0]));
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
        TStandIn standIn({"ignore-term", "out Connecting", "sleep 20000"});
        form.reset();
        TRefloOptions options;
        options.sHostFolder = FToolDir.path();
        options.iPortSettleMs = 0;
        options.iKillGraceMs = 1500;
        options.TestPort = [this](const QString& AsPort) {
            FPortsTested << AsPort;
            return QString();
        };
        form = std::make_unique<TfrmReflo>(nullptr, nullptr, options);
        form->show();
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Find<QPushButton>("cxButtonStartUp")->click();
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        const pid_t first = standIn.Pid();
        QTRY_VERIFY(TStandIn::IgnoresTerm(first));

        // The event loop's longest pause while the window closes, starts again and waits for the old loader.
        QElapsedTimer clock, beat;
        qint64 longest = 0;
        QTimer meter;
        meter.setInterval(5);
        QObject::connect(&meter, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        meter.start();
        beat.start();
        clock.start();
        QVERIFY(form->close());
        const qint64 closeMs = clock.elapsed();
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Runner()->IsRunning());
        QCOMPARE(TStandIn::LiveInGroup(first), 1); // told to end, and ignoring it

        standIn.SetScript({"out Your code is running..."});
        form->show();
        FPortsTested.clear();
        Find<QPushButton>("cxButtonStartUp")->click();
        QCOMPARE(Log(),
                 QString("正在等待上一个升级程序结束……\nWaiting for the previous flash loader to end..."));
        QVERIFY(FPortsTested.isEmpty()); // the old loader may still hold the port
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Update success "), 10000);
        const qint64 doneMs = clock.elapsed();
        meter.stop();
        QCOMPARE(TStandIn::LiveInGroup(first), 0);
        QVERIFY(standIn.Pid() != first);
        QCOMPARE(FPortsTested, QStringList{"/dev/ttyUSB0"});
        qInfo("closing took %lld ms; the second loader ran after %lld ms (grace 1500 ms); longest pause of "
              "the event loop %lld ms",
              closeMs, doneMs, longest);
        QVERIFY(closeMs < 100);
        QVERIFY(doneMs >= 1500);
        QVERIFY2(longest < 500, qPrintable(QString::number(longest))); // a wait for the grace would be 1500
    }

    void aNewStartEndsTheRunningLoaderFirst() {
        TStandIn standIn({"child", "out Connecting", "sleep 20000"});
        form = nullptr;
        TRefloOptions slow; // a silence limit the first loader does not reach
        slow.sHostFolder = FToolDir.path();
        slow.iPortSettleMs = 0;
        slow.TestPort = [](const QString&) { return QString(); };
        form = std::make_unique<TfrmReflo>(nullptr, nullptr, slow);
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        Find<QPushButton>("cxButtonStartUp")->click();
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        const pid_t first = standIn.Pid();
        QTRY_COMPARE(TStandIn::LiveInGroup(first), 2); // its child is started after its process id is written
        standIn.SetScript({"out Your code is running..."});
        RunToEnd(standIn);
        QVERIFY(standIn.Pid() != first);
        QCOMPARE(TStandIn::LiveInGroup(first), 0);
        QCOMPARE(Status(), QString("Update success "));
    }

    // Closing the window ends the loader and everything it started; the window is only hidden and shows
    // its log again.
    void closingEndsTheLoader() {
        TStandIn standIn({"child", "out Connecting", "sleep 20000"});
        Fill("/dev/ttyUSB0", "RN52", FsFirmware);
        form->Runner()->SetMaxTimeAfterLastOutput(0);
        Find<QPushButton>("cxButtonStartUp")->click();
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        QTRY_COMPARE(TStandIn::LiveInGroup(standIn.Pid()), 2);
        QCOMPARE(Status(), QString("Please wait patiently..."));
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Runner()->IsRunning());
        QTRY_COMPARE_WITH_TIMEOUT(TStandIn::LiveInGroup(standIn.Pid()), 0, 2000);
        form->show();
        QCOMPARE(Log(), QString("升级已中止（窗口已关闭）\nUpgrade stopped: the window was closed"));
        QCOMPARE(Status(), QString("Update failure"));
        QCOMPARE(Find<QLineEdit>("cxButtonEditFile")->text(), FsFirmware);
    }
};

QTEST_MAIN(TstReflo)
#include "tst_reflo.moc"
