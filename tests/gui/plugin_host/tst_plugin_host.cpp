#include "../../integration/common/uModsimProcess.h"
#include "../common/uWindowFixture.h"
#include "tests/common/uStandIn.h"
#include "tests/unit/link/uTestTrx.h"

#include "infra/uCommon.h"
#include "infra/uLogSinks.h"
#include "infra/uProcessSettings.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uPluginHost.h"
#include "workbench/variant_a/uVariantA.h"
#include "workbench/variant_b/uVariantB.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tool's folder with the given plug-in files copied into it.
struct TPluginFolder {
    // QTemporaryDir creates a folder only its owner can enter, so plug-ins in it meet the host's
    // rule on permissions until a case changes the mode. The folder is deleted together with this
    // object.
    QTemporaryDir Dir;
    explicit TPluginFolder(const QStringList& AFiles) {
        for (const QString& f : AFiles)
            QFile::copy(f, Dir.filePath(QFileInfo(f).fileName()));
    }
    QString Path() const { return Dir.path(); }
};

// The directories are string literals set by the build and joined to the file names at compile
// time.
const QString TestPopups = QStringLiteral(ORVEX_TEST_PLUGINS "/libTestPopups.so");
const QString NotAPlugin = QStringLiteral(ORVEX_TEST_PLUGINS "/libNotAPlugin.so");
const QString RefloPlugin = QStringLiteral(ORVEX_REFLO_PLUGIN);

// The device list's popup before the plug-ins add theirs.
void AddFixedItems(QMenu& AMenu) {
    for (const char* item : {"读取参数", "打开网页", "升级固件"})
        AMenu.addAction(QString::fromUtf8(item));
}

QStringList ItemTexts(const QMenu& AMenu) {
    QStringList texts;
    for (const QAction* a : AMenu.actions())
        texts << a->text();
    return texts;
}

} // namespace

// The plug-in host of both tools: the plug-ins of the tool's folder, the device popup's items, the
// requests of a popup form, and the serial upgrade form, against the simulated module.
class TstPluginHost : public QObject, public TWindowFixture {
    Q_OBJECT

    QWidget* UpgradeForm() { return window->findChild<QWidget*>("TfrmReflo"); }
    // The form is looked up anew on each call, so this also works after the window was created
    // again. It exists only once ActionReflo has shown it.
    template <class T> T* InForm(const char* AsName) { return UpgradeForm()->findChild<T*>(AsName); }

    // Answers the next message box with AButton, keeping its text (and a picture of it when named).
    void AnswerNextBox(QMessageBox::StandardButton AButton, QString* AsText, const QString& AsShot = {}) {
        // A message box blocks its caller in an event loop of its own, so the answer has to be
        // arranged before the action that raises it. The timer keeps firing inside that loop.
        // AsText is kept as a pointer and must outlive the box.
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // The timer is stopped before the click, so one call answers one box. It is deleted
            // later because this code runs in its own signal.
            poll->stop();
            poll->deleteLater();
            *AsText = box->text();
            if (!AsShot.isEmpty()) box->grab().save("screenshots/" + AsShot);
            box->button(AButton)->click();
        });
        poll->start();
    }

private slots:
    void initTestCase() {
        // Language and software settings left by an earlier run would change captions and the
        // preset port, so they go before any window is made.
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }
    // The locals of a case, its plug-in folder included, are gone by now. On Linux a loaded
    // library stays usable after its file is deleted, so the window can still close in order.
    void cleanup() {
        CloseWindow();
        // The next case must not be handed the path of a folder that no longer exists.
        pluginFolder.clear();
    }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    // One good plug-in lies beside two files that must be refused: a real library without plug-in
    // data, and a text file that merely has the suffix.
    void popupItemsFollowTheFixedItemsInFolderOrder() {
        TPluginFolder folder({TestPopups, NotAPlugin});
        WriteAll(folder.Dir.filePath("notes.so"), "not a library");
        QTemporaryDir markDir;
        const QString mark = markDir.filePath("ran");
        // Set before Start, because the library would read it in a static constructor, that is, as
        // soon as it is loaded. A file at this path afterwards proves that its code ran.
        qputenv("ORVEX_NOT_A_PLUGIN_MARK", mark.toLocal8Bit());
        QWidget mainWindow;
        auto sink = std::make_shared<TRecordingLogSink>();
        TRichEditCtrl mainLog(sink, QString());
        {
            TPluginHost host(&mainWindow, &mainLog, nullptr, {});
            host.Start(folder.Path());
            QMenu menu;
            AddFixedItems(menu);
            const QList<QAction*> items = host.AddPopupItems(&menu, [] { return nullptr; });
            // Five services or folders could be expected from a careless count, but "NoMessage"
            // gives no answer and "Sub" is a folder, so two items follow the fixed three. "Plain"
            // has no caption and shows its name.
            QCOMPARE(ItemTexts(menu),
                     (QStringList{"读取参数", "打开网页", "升级固件", "Probe module", "Plain"}));
            QCOMPARE(items.size(), 2);
            // Each item carries its place among the plug-in items, counted from 0 and without the
            // fixed ones.
            QCOMPARE(items[0]->data().toInt(), 0);
            QCOMPARE(items[1]->data().toInt(), 1);
            // A click without a device does nothing (no form comes up to wait for).
            items[0]->trigger();
        }
        qunsetenv("ORVEX_NOT_A_PLUGIN_MARK");
        const QStringList warnings = sink->Messages();
        // The good plug-in adds no warning. The other two come in the order of their names,
        // libNotAPlugin.so before notes.so.
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(warnings[0].contains("libNotAPlugin.so"), qPrintable(warnings.join('\n')));
        QVERIFY2(warnings[1].contains("notes.so"), qPrintable(warnings.join('\n')));
        QVERIFY2(!QFile::exists(mark), "the library that is no plug-in was run");

        // The next start without the plug-in's file: the popup keeps its fixed items only.
        QVERIFY(QFile::remove(folder.Dir.filePath("libTestPopups.so")));
        // The first host ended with the block above, so this one finds the folder as a restarted
        // tool would.
        TPluginHost next(&mainWindow, &mainLog, nullptr, {});
        next.Start(folder.Path());
        QMenu menu;
        AddFixedItems(menu);
        QVERIFY(next.AddPopupItems(&menu, [] { return nullptr; }).isEmpty());
        QCOMPARE(ItemTexts(menu), (QStringList{"读取参数", "打开网页", "升级固件"}));
    }

    // Plug-ins run with the user's rights: they load only from a folder, and a file, that belongs to this
    // user or root and that nobody else may write to, each itself and not a link. Anything else is named in
    // the log with the reason, and nothing of it is loaded.
    void pluginsLoadOnlyFromPlacesNobodyElseCanChange_data() {
        // "spoil" says what is changed and how, such as "file 0646". "named" picks the form of the
        // warning, and "reason" is the text expected inside its bracket.
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("named"); // "folder" or "file"
        QTest::addColumn<QString>("reason");
        QTest::newRow("kept: folder 0755, file 0644") << "" << true << ""
                                                      << "";
        QTest::newRow("folder writable by others") << "folder 0757" << false << "folder"
                                                   << "writable by others, mode 0757";
        QTest::newRow("folder writable by its group") << "folder 0775" << false << "folder"
                                                      << "writable by its group, mode 0775";
        QTest::newRow("folder is a link") << "folder link" << false << "folder"
                                          << "a symbolic link";
        // 65534 is the usual uid of the user nobody on Linux.
        QTest::newRow("folder of another user") << "folder nobody" << false << "folder"
                                                << "owned by uid 65534";
        QTest::newRow("file writable by others") << "file 0646" << false << "file"
                                                 << "writable by others, mode 0646";
        QTest::newRow("file is a link") << "file link" << false << "file"
                                        << "a symbolic link";
        QTest::newRow("file of another user") << "file nobody" << false << "file"
                                              << "owned by uid 65534";
    }
    void pluginsLoadOnlyFromPlacesNobodyElseCanChange() {
        QFETCH(QString, spoil);
        QFETCH(bool, loaded);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        // Handing a file to another user needs root, so these two rows are skipped in an ordinary
        // run.
        if (spoil.endsWith("nobody") && geteuid() != 0)
            QSKIP("only root can hand a file to another user here");
        QTemporaryDir base;
        // The tool folder lies one level below the temporary one, which leaves room beside it for
        // the link and the moved file.
        const QString real = base.filePath("tool");
        QVERIFY(QDir().mkdir(real));
        QVERIFY(QFile::copy(TestPopups, real + "/libTestPopups.so"));
        QString folder = real;
        QString file = real + "/libTestPopups.so";
        const auto mode = [](const QString& AsPath, mode_t AMode) {
            QCOMPARE(::chmod(QFile::encodeName(AsPath).constData(), AMode), 0);
        };
        // Modes are set outright, since those of a new folder and a copied file depend on the
        // umask and the source. Every row starts from the accepted state and spoils one thing.
        mode(real, 0755);
        mode(file, 0644);
        // 0757 gives write access to others but not to the group, 0775 to the group but not to
        // others, so each reason is tested alone.
        if (spoil == "folder 0757") mode(real, 0757);
        if (spoil == "folder 0775") mode(real, 0775);
        // The folder behind the link keeps its good mode and owner, which leaves the link itself
        // as the only reason to refuse. The host is then started with the link's path.
        if (spoil == "folder link") {
            folder = base.filePath("link");
            QVERIFY(QFile::link(real, folder));
            file = folder + "/libTestPopups.so";
        }
        if (spoil == "folder nobody") QCOMPARE(::chown(QFile::encodeName(real).constData(), 65534, 65534), 0);
        if (spoil == "file 0646") mode(file, 0646);
        // The plug-in moves out of the folder and a link takes its name; the file it points to is
        // still a good one.
        if (spoil == "file link") {
            QVERIFY(QFile::rename(file, base.filePath("elsewhere.so")));
            QVERIFY(QFile::link(base.filePath("elsewhere.so"), file));
        }
        if (spoil == "file nobody") QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

        QWidget mainWindow;
        auto sink = std::make_shared<TRecordingLogSink>();
        TRichEditCtrl mainLog(sink, QString());
        TPluginHost host(&mainWindow, &mainLog, nullptr, {});
        host.Start(folder);
        QMenu menu;
        // Two items, "Probe" and "Plain", show that the plug-in was loaded and registered.
        QCOMPARE(host.AddPopupItems(&menu, [] { return nullptr; }).size(), loaded ? 2 : 0);
        QCOMPARE(host.Manager()->Modules().isEmpty(), !loaded);
        const QStringList warnings = sink->Messages();
        if (loaded) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
            return;
        }
        // A refused folder gives one warning for the folder and none for the file in it.
        QCOMPARE(warnings.size(), 1);
        // For "folder 0757" the warning begins "No plug-ins loaded from <folder> (the folder is
        // writable by others, mode 0757". Only the beginning is compared, so advice after the
        // reason may differ.
        const QString expected = named == "folder" ? "No plug-ins loaded from " + folder + " (the folder is "
                                                   : "Plug-in not loaded: " + file + " (";
        QVERIFY2(warnings[0].startsWith(expected + reason), qPrintable(warnings[0]));
    }

    // The window says it in its own log: a tool folder others may write to gives no upgrade window.
    void aToolFolderOthersMayWriteLoadsNothing() {
        TPluginFolder folder({RefloPlugin});
        // 0777 opens the folder to the group and to others at once, so the message has to name
        // both in a single reason.
        QCOMPARE(::chmod(QFile::encodeName(folder.Path()).constData(), 0777), 0);
        pluginFolder = folder.Path();
        Create(VariantA(), 1);
        QVERIFY2(
            LogText().contains("No plug-ins loaded from " + folder.Path() +
                               " (the folder is writable by its group and by others, mode 0777; chmod go-w)"),
            qPrintable(LogText()));
        // Without the plug-in the action finds no service to show, and no upgrade window may
        // appear.
        Trigger("ActionReflo");
        QVERIFY(!window->findChild<QWidget*>("TfrmReflo"));
        Shot("plugin_folder_refused.png");
    }

    // A plug-in's request names its module by the notification's name in network operation; in serial
    // operation it goes to the serial device whatever the name.
    void requestsFindTheirDevice_data() {
        // "sent" is written as the device's MAC, a colon and the text; "logged" is the line in the
        // main log. An empty string means nothing arrived there.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("transceiver");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("logged");
        // This is the second device in the list, so a host that just took the first would send to
        // the wrong MAC and fail the row.
        const QString b = "Dll2Dev/AABBCCDDEEFF";
        QTest::newRow("network: Str to the named module")
            << b << false << true << QStringList{"Str", "AT+VER\r\n"} << "AABBCCDDEEFF:AT+VER\r\n"
            << "";
        QTest::newRow("network: Log") << b << false << true << QStringList{"Log", "hello"} << ""
                                      << "hello";
        // The name differs from the first device's MAC, 0011223344AB, in its last digit only.
        QTest::newRow("network: unknown module")
            << "Dll2Dev/0011223344AC" << false << true << QStringList{"Log", "hello"} << ""
            << "";
        // Eleven digits, which are the beginning of a known MAC: a match on part of the name would
        // wrongly find the first device.
        QTest::newRow("network: name one short of a MAC")
            << "Dll2Dev/0011223344A" << false << true << QStringList{"Log", "hello"} << ""
            << "";
        // No device has this MAC. In serial operation the request goes to the first device of the
        // list, hence 0011223344AB.
        QTest::newRow("serial: any MAC means the serial device")
            << "Dll2Dev/FFFFFFFFFFFF" << true << true << QStringList{"Str", "AT\r\n"} << "0011223344AB:AT\r\n"
            << "";
        QTest::newRow("serial: a name without MAC")
            << "anything" << true << true << QStringList{"Log", "hi"} << ""
            << "hi";
        // A request needs both a kind and a text; with the kind alone nothing is sent or logged.
        QTest::newRow("one parameter only") << b << false << true << QStringList{"Str"} << ""
                                            << "";
        QTest::newRow("another kind") << b << false << true << QStringList{"Beep", "x"} << ""
                                      << "";
        QTest::newRow("no transceiver") << b << false << false << QStringList{"Log", "hello"} << ""
                                        << "";
    }
    void requestsFindTheirDevice() {
        QFETCH(QString, name);
        QFETCH(bool, serial);
        QFETCH(bool, transceiver);
        QFETCH(QStringList, params);
        QFETCH(QString, sent);
        QFETCH(QString, logged);
        TTestTrx trx;
        // The order matters: the serial rows expect the device added first.
        trx.Devices()->Add()->DsMac = "0011223344AB";
        trx.Devices()->Add()->DsMac = "AABBCCDDEEFF";
        QStringList sends;
        trx.OnSend = [&](TDevice* ADev, const QString& AsText) { sends << ADev->DsMac + ":" + AsText; };
        QWidget mainWindow;
        auto sink = std::make_shared<TRecordingLogSink>();
        TRichEditCtrl mainLog(sink, QString());
        TPluginHost::THooks hooks;
        // The hook returns null in the "no transceiver" row, and then even a Log request has no
        // effect. The return type is spelled out so that the test transceiver is passed on as the
        // interface.
        hooks.CurrentSend = [&]() -> ISend* { return transceiver ? &trx : nullptr; };
        hooks.SerialOperation = [&] { return serial; };
        TPluginHost host(&mainWindow, &mainLog, nullptr, hooks);
        // Both parameters get the same name, so the host can tell kind from text only by position.
        TQParams request;
        for (const QString& p : params)
            request.AddString("p", p);
        bool fireNext = true;
        // Notify gets an id and no name, so the MAC can be found only by way of the name
        // registered for that id.
        host.Notify(host.Manager()->NotifyManager()->IdByName(name), request, fireNext);
        // Handling a request, or ignoring it, must not keep it from other receivers.
        QVERIFY(fireNext);
        QCOMPARE(sends.join('|'), sent);
        QCOMPARE(sink->Messages().join('|'), logged);
        if (!logged.isEmpty()) QCOMPARE(sink->Entries()[0].LineType, TeLineType::ltHint);
    }

    // While the popup form is open its requests reach the module and the log, and the module's answers
    // reach the form; after it closed, the same requests do nothing.
    void popupFormRequestsWorkOnlyWhileItIsOpen() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        TPluginFolder folder({TestPopups});
        pluginFolder = folder.Path();
        Open(VariantA(), 1, sim.Port());
        // The AT command sent by the form further down needs a module that is already in
        // configuration mode.
        EnterConfigMode();
        TDevice* dev = window->Actions()->Send()->GetCurrentDev();
        // Fixed values make the SetMessage text compared below predictable, whatever the simulator
        // reports.
        dev->DsMac = "0011223344AB";
        dev->DsIp = "10.0.0.7";
        dev->DsName = "node";
        dev->DsVer = "V1.0.5";
        QMenu menu;
        AddFixedItems(menu);
        const QList<QAction*> items = window->PluginHost()->AddPopupItems(&menu, [dev] { return dev; });
        QCOMPARE(items.size(), 2);

        QDialog* form = nullptr;
        int notifyIdWhileOpen = -1;
        // Triggering the item blocks until the form has closed, so everything done with the open
        // form is queued here first and runs in the form's own event loop.
        QTimer::singleShot(0, this, [&] {
            form = window->findChild<QDialog*>("frmProbe");
            // The early return leaves form null, which the check after the trigger reports.
            if (!form) return;
            // Noted while the form is open, because the id is back at -1 once it has closed.
            notifyIdWhileOpen = dev->NotifyId;
            form->findChild<QPushButton*>("btnLog")->click();
            form->findChild<QPushButton*>("btnStr")->click();
            (void)QTest::qWaitFor(
                [&] { return form->findChild<QLabel*>("lblReceived")->text().contains("OK"); }, 5000);
            // This click ends the form's event loop and lets the trigger below return.
            form->findChild<QPushButton*>("btnClose")->click();
        });
        items[0]->trigger(); // returns when the form has closed
        QVERIFY(form);
        QVERIFY(notifyIdWhileOpen >= 0);
        // -1 means no form listens to this device any more.
        QCOMPARE(dev->NotifyId, -1);
        // The order of the parameters is part of the check. BindIP comes last and is empty here.
        QCOMPARE(form->property("setMessage").toString(),
                 QString("@=SetMessage;IP=10.0.0.7;Name=node;MAC=0011223344AB;Ver=V1.0.5;BindIP="));
        QVERIFY2(form->findChild<QLabel*>("lblReceived")->text().contains("+VER:"),
                 qPrintable(form->findChild<QLabel*>("lblReceived")->text()));
        QTRY_COMPARE(LogText().count("a line from the probe"), 1);
        QTRY_COMPARE(LogText().count("AT+VER"), 1);

        // The closed form still exists, and its hidden buttons can still be clicked from code. The
        // requests are really made, and it is the host that must ignore them.
        form->findChild<QPushButton*>("btnLog")->click();
        form->findChild<QPushButton*>("btnStr")->click();
        // Nothing can be waited for when nothing should happen, so a late line gets 300 ms to show
        // up before the counts are compared again.
        QTest::qWait(300);
        QCOMPARE(LogText().count("a line from the probe"), 1);
        QCOMPARE(LogText().count("AT+VER"), 1);

        // Without the upgrade plug-in the upgrade action does nothing: the port stays open.
        Trigger("ActionReflo");
        QVERIFY(window->Actions()->IsActive());
    }

    // "手动固件升级" lets the port go and shows the upgrade window, which follows the tool's language and
    // upgrades through the flash loader of the tool's folder.
    void serialUpgradeClosesThePortAndShowsTheForm() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        TPluginFolder folder({RefloPlugin});
        pluginFolder = folder.Path();
        Open(VariantA(), 1, sim.Port());
        Trigger("ActionReflo");
        // The flash loader needs the serial port for itself, so the tool must have closed it
        // before the form is used.
        QVERIFY(!window->Actions()->IsActive());
        // The tool's button has to offer opening again, in step with the closed port.
        QCOMPARE(Find<QToolButton>("dxBarLargeButtonUart")->defaultAction(), Find<QAction>("ActionUartOpen"));
        auto* form = window->findChild<QWidget*>("TfrmReflo");
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QVERIFY(!LogText().contains("Plug-in not loaded"));

        // Index 0 brings the Chinese texts and -1 the English ones. The form is already open, so
        // it has to change its captions in place.
        window->Languages()->SelectLanguage(0);
        QCOMPARE(form->windowTitle(), QString("固件升级"));
        QCOMPARE(form->findChild<QLabel*>("cxLabelComNo")->text(), QString("串口号:"));
        window->Languages()->SelectLanguage(-1);
        QCOMPARE(form->windowTitle(), QString("FW Update"));
        QCOMPARE(form->findChild<QPushButton*>("cxButtonStartUp")->text(), QString("Start Update"));

        TStandIn standIn(
            {"out STMicroelectronics flash loader", "out Downloading...", "out Your code is running..."});
        QTemporaryDir fw;
        const QString file = fw.filePath("app.hex");
        // The single line is the end-of-file record of the Intel HEX format: a well-formed file
        // that holds no data.
        WriteAll(file, ":00000001FF\n");
        // The tool's port and its model are the window's.
        QCOMPARE(form->findChild<QComboBox*>("cxComboBoxComNo")->currentText(), sim.Port());
        QCOMPARE(form->findChild<QComboBox*>("cxComboBoxChip")->currentText(), QString("RN34"));
        form->findChild<QLineEdit*>("cxButtonEditFile")->setText(file);
        form->resize(700, 420);
        form->findChild<QPushButton*>("cxButtonStartUp")->click();
        // The status text ends with a blank, while the same words in the log do not; both are
        // compared exactly.
        QTRY_COMPARE_WITH_TIMEOUT(form->findChild<QLabel*>("dxStatusBar1Text")->text(),
                                  QString("Update success "), 5000);
        QCOMPARE(
            form->findChild<QPlainTextEdit*>("cxRichEditLog")->toPlainText(),
            QString(
                "STMicroelectronics flash loader\nDownloading...\nYour code is running...\nUpdate success"));
        // The port reaches the loader as its third argument, counted here from 0.
        QCOMPARE(standIn.Arguments().at(2), sim.Port());
        QDir().mkpath("screenshots");
        QVERIFY(form->grab().save("screenshots/reflo_success.png"));
    }

    // The tool does not end a flash loader unasked: its close asks through the upgrade window, No keeps
    // both windows and the run, Yes ends the loader and everything it started.
    void closingTheToolDuringAnUpgradeAsksFirst() {
        TModsimProcess sim({"--model", "1"});
        QVERIFY(sim.Ok());
        TPluginFolder folder({RefloPlugin});
        pluginFolder = folder.Path();
        Open(VariantA(), 1, sim.Port());
        Trigger("ActionReflo");
        QVERIFY(UpgradeForm());
        TStandIn standIn({"child", "out Downloading...", "sleep 20000"});
        QTemporaryDir fw;
        WriteAll(fw.filePath("app.hex"), ":00000001FF\n");
        InForm<QLineEdit>("cxButtonEditFile")->setText(fw.filePath("app.hex"));
        InForm<QPushButton>("cxButtonStartUp")->click();
        QTRY_VERIFY_WITH_TIMEOUT(standIn.Pid() > 0, 5000);
        QTRY_COMPARE(TStandIn::LiveInGroup(standIn.Pid()), 2);
        QTRY_VERIFY(InForm<QPlainTextEdit>("cxRichEditLog")->toPlainText().contains("Downloading..."));

        QDir().mkpath("screenshots");
        QString asked;
        AnswerNextBox(QMessageBox::No, &asked, "reflo_close_question.png");
        // close returns false when the window refuses to close, which is what No has to cause.
        QVERIFY(!window->close());
        QCOMPARE(asked, QString("An upgrade is running. Stop it?"));
        QVERIFY(window->isVisible());
        QVERIFY(UpgradeForm()->isVisible());
        QCOMPARE(TStandIn::LiveInGroup(standIn.Pid()), 2);
        // The start button stays disabled, since the run that was kept would otherwise get a
        // second one beside it.
        QVERIFY(!InForm<QPushButton>("cxButtonStartUp")->isEnabled());

        // Cleared so that the second compare cannot pass on the text kept from the first question.
        asked.clear();
        AnswerNextBox(QMessageBox::Yes, &asked);
        QVERIFY(window->close());
        QCOMPARE(asked, QString("An upgrade is running. Stop it?"));
        // The closed form still exists and can be read; its last line has to say why the output
        // stops.
        QVERIFY(InForm<QPlainTextEdit>("cxRichEditLog")
                    ->toPlainText()
                    .endsWith("Downloading...\nUpgrade stopped: the flash loader was ended"));
        // Zero means the child is gone as well. The processes may end a little after the window
        // has closed, so the count is polled for up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(TStandIn::LiveInGroup(standIn.Pid()), 0, 5000);
    }

    // The window takes the tool's port and the tool's model, in both variants, as long as its user has not
    // chosen another in this session.
    void portAndModelComeFromTheTool_data() {
        QTest::addColumn<bool>("variantB");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("model");
        QTest::newRow("RN52-A") << false << 2 << "RN52";
        QTest::newRow("RN34-B") << true << 3 << "RN34";
        QTest::newRow("RN52-B") << true << 4 << "RN52";
        // With no model chosen the upgrade window falls back to RN52.
        QTest::newRow("LoRa-A, no model chosen") << false << 0 << "RN52";
    }
    void portAndModelComeFromTheTool() {
        QFETCH(bool, variantB);
        QFETCH(int, index);
        QFETCH(QString, model);
        TPluginFolder folder({RefloPlugin});
        pluginFolder = folder.Path();
        // Create is used instead of Open, as no port is needed: the upgrade window only has to
        // take over the name in the box.
        Create(variantB ? VariantB() : VariantA(), index);
        Find<QComboBox>("dxBarComboCommName")->setEditText("/dev/ttyUSB7");
        Trigger("ActionReflo");
        QCOMPARE(InForm<QComboBox>("cxComboBoxComNo")->currentText(), QString("/dev/ttyUSB7"));
        QCOMPARE(InForm<QComboBox>("cxComboBoxChip")->currentText(), model);

        // From here on the port counts as chosen by the user. The tool then changes to
        // /dev/ttyUSB8, but the reopened window must keep /dev/ttyS1. The model was not touched
        // and still comes from the tool.
        InForm<QComboBox>("cxComboBoxComNo")->setEditText("/dev/ttyS1"); // the user's choice
        UpgradeForm()->close();
        Find<QComboBox>("dxBarComboCommName")->setEditText("/dev/ttyUSB8");
        Trigger("ActionReflo");
        QCOMPARE(InForm<QComboBox>("cxComboBoxComNo")->currentText(), QString("/dev/ttyS1"));
        QCOMPARE(InForm<QComboBox>("cxComboBoxChip")->currentText(), model);
    }

    // The firmware path lives in the tool's Cfg.ini: written by the window, kept by the tool's own save as
    // it ends (before its windows go), and back in the window at the next start.
    void firmwarePathSurvivesARestartOfTheTool() {
        const QString cfg = QDir::current().filePath("Cfg.ini");
        // The window and the explicit save below must use the same file, or the case would prove
        // nothing about keeping the path.
        QCOMPARE(GetCfgIniPath(), cfg);
        TPluginFolder folder({RefloPlugin});
        pluginFolder = folder.Path();
        Create(VariantA(), 2);
        Trigger("ActionReflo");
        // The blank in the file name checks that the path comes back from the settings file
        // unchanged.
        const QString path = folder.Dir.filePath("fw v2.hex");
        InForm<QLineEdit>("cxButtonEditFile")->setText(path);
        // The tool's end: its settings first, then its windows; then the next start.
        QVERIFY(SaveAndFreeProcessSettings(cfg));
        CloseWindow();
        // The settings must exist again before the next window is created, and cleanupTestCase
        // expects them too when it saves them at the end.
        CreateProcessSettings(cfg);
        Create(VariantA(), 2);
        Trigger("ActionReflo");
        QCOMPARE(InForm<QLineEdit>("cxButtonEditFile")->text(), path);
    }
};

QTEST_MAIN(TstPluginHost)
#include "tst_plugin_host.moc"
