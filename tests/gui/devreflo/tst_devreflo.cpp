// The firmware upgrade dialog in a test network, opened as the device list opens it, against simulated
// modules: its fields, the start button, a refused start and why, the path bar with its failure marks, two
// dialogs at once, the settings it keeps, Esc and the close button ending an attempt, and a thousand
// upgrades from the real main window's device list. Screenshots go to screenshots/ in the build folder.

#include "../../integration/common/uUpgradeFixture.h"
#include "../common/uWindowFixture.h"

#include "infra/uProcessSettings.h"
#include "reflash/uDevReflo.h"
#include "reflash/uIniReflo.h"
#include "reflash/uPathBar.h"
#include "workbench/uDeviceList.h"
#include "workbench/uOperationMode.h"
#include "workbench/variant_a/uVariantA.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

namespace {
const QString Sample = QStringLiteral(ORVEX_SOURCE_DIR "/tools/modsim/firmware/RN3X-A_V1.1.0.fw");
} // namespace

class TstDevReflo : public QObject, TUpgradeFixture, TWindowFixture {
    Q_OBJECT

    std::unique_ptr<QWidget> mainWindow;
    std::shared_ptr<ISubject_Reflo> server; // the main window's, made on first use

    template <class T> static T* Find(QWidget* ADialog, const char* AsName) {
        T* child = ADialog->findChild<T*>(QLatin1String(AsName));
        if (!child) qWarning("no control %s", AsName);
        return child;
    }
    static TPathBar* Bar(TFrmDevReflo* ADialog) { return Find<TPathBar>(ADialog, "RzPathBar1"); }
    static QPushButton* StartButton(TFrmDevReflo* ADialog) {
        return Find<QPushButton>(ADialog, "cxButtonStartUp");
    }
    static QLabel* StartHint(TFrmDevReflo* ADialog) { return Find<QLabel>(ADialog, "cxLabelStartHint"); }
    // Deleted objects go now, not when the event loop next gets to them.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static int ActiveTimers(QObject* AObject) {
        const QList<QTimer*> timers = AObject->findChildren<QTimer*>();
        return static_cast<int>(
            std::count_if(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); }));
    }

    TFrmDevReflo* Open(TDevice* ADev, TRefloTiming ATiming = ShortTiming()) {
        return OpenDeviceUpgrade(mainWindow.get(), server, ADev, log, ATiming);
    }
    static void Shot(QWidget* AWidget, const QString& AsName) {
        QDir().mkpath("screenshots");
        QVERIFY(AWidget->grab().save("screenshots/" + AsName));
    }

private slots:
    void initTestCase() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
        QVERIFY(dir.isValid());
    }
    void init() {
        gIniReflo = std::make_unique<TIniReflo>(); // a fresh Cfg.ini: MAC not verified
        gIniReflo->SetRefloPath(Sample);
        log = std::make_shared<TRecordingLogSink>();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(900, 600);
        mainWindow->show();
    }
    void cleanup() {
        CloseWindow();
        mainWindow.reset(); // the dialogs with it
        server.reset();
        gIniReflo.reset();
        ResetFixture();
    }

    void openedFromTheDeviceListItUpgradesTheModule() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp()});
        QVERIFY(sim.Ok());
        Search(1);
        TFrmDevReflo* dialog = Open(found[0]);
        QVERIFY(server); // made on first use, its log on the main log
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), mainWindow.get());
        QCOMPARE(dialog->windowTitle(), QString("Firmware upgrade"));
        QCOMPARE(Find<QLineEdit>(dialog, "cxTextEditDevMac")->text(), found[0]->DsMac);
        QCOMPARE(Find<QLineEdit>(dialog, "cxTextEditDevIp")->text(), TestNet::ModuleIp());
        QComboBox* loIp = Find<QComboBox>(dialog, "cxComboBoxLoIp");
        QCOMPARE(loIp->currentText(), TestNet::ToolIp());
        QCOMPARE(loIp->count(), 0);
        QTest::mouseClick(loIp->lineEdit(), Qt::LeftButton); // a press lists the host's addresses
        QCOMPARE(loIp->count(), 1);
        QCOMPARE(loIp->itemText(0), TestNet::ToolIp());
        QCOMPARE(loIp->currentText(), TestNet::ToolIp());
        QCOMPARE(Find<QLineEdit>(dialog, "cxButtonEditFile")->text(), Sample);
        QVERIFY(Find<QCheckBox>(dialog, "cxCheckBoxNoChkMac")->isChecked());
        QCOMPARE(Bar(dialog)->ItemText(0), QString("1. Enter upgrade state"));
        QCOMPARE(Bar(dialog)->ItemText(2), QString("3. Transfer the file"));
        QVERIFY(StartButton(dialog)->isEnabled());

        // Typed with blanks and in lower case: shown in upper case, blanks dropped at the start.
        QLineEdit* mac = Find<QLineEdit>(dialog, "cxTextEditDevMac");
        mac->clear();
        QString spaced;
        for (int i = 0; i < 12; i += 2)
            spaced += found[0]->DsMac.mid(i, 2).toLower() + ' ';
        QTest::keyClicks(mac, spaced.trimmed());
        QCOMPARE(mac->text(), spaced.trimmed().toUpper());
        Find<QCheckBox>(dialog, "cxCheckBoxNoChkMac")->setChecked(false); // and verified

        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        QVERIFY(!StartButton(dialog)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(Bar(dialog)->ItemText(2), QString("3. Transfer the file(success)"), 10000);
        QCOMPARE(Bar(dialog)->ItemText(0), QString("1. Enter upgrade state(success)"));
        QCOMPARE(Bar(dialog)->ItemText(1), QString("2. Verify upgrade info(success)"));
        QVERIFY(!Bar(dialog)->ItemFailed(2));
        QVERIFY(StartButton(dialog)->isEnabled());
        Shot(dialog, "devreflo_success.png");
        QCOMPARE(Version(found[0]), QString("V1.1.0"));
        // The inputs are kept for Cfg.ini: the MAC without blanks, the box's state.
        QCOMPARE(gIniReflo->RefloDevMac(), found[0]->DsMac);
        QCOMPARE(gIniReflo->RefloDevIp(), TestNet::ModuleIp());
        QCOMPARE(gIniReflo->RefloLoIp(), TestNet::ToolIp());
        QCOMPARE(gIniReflo->RefloPath(), Sample);
        QVERIFY(!gIniReflo->RefloChkMac());
        QVERIFY(log->Messages().join('\n').contains("firmware upgrade success"));

        QPointer<TFrmDevReflo> closed = dialog;
        dialog->close(); // it no longer observes the server, and it is freed
        QVERIFY(!server->ObserverDevIpExists(TestNet::ModuleIp()));
        QVERIFY(!server->GetbServerActive());
        QTRY_VERIFY(!closed);
    }

    void aFailureShowsItsMarkAndTheButtonComesBack() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "no-fetch"});
        QVERIFY(sim.Ok());
        Search(1);
        TFrmDevReflo* dialog = Open(found[0], {TRefloTiming::DefaultStepSeconds, 50});
        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        // Mid-upgrade: step 1 done, step 2 counting down for the read request that never comes.
        QTRY_VERIFY_WITH_TIMEOUT(Bar(dialog)->ItemText(1).contains("s,Please wait a moment)"), 5000);
        QTRY_VERIFY(Bar(dialog)->ItemText(1).startsWith("2. Verify upgrade info(2"));
        QCOMPARE(Bar(dialog)->ItemText(0), QString("1. Enter upgrade state(success)"));
        QVERIFY(!StartButton(dialog)->isEnabled());
        Shot(dialog, "devreflo_counting_down.png");
        QTRY_COMPARE_WITH_TIMEOUT(Bar(dialog)->ItemText(1),
                                  QString("2. Verify upgrade info(Timeout30s,failure)"), 5000);
        QVERIFY(Bar(dialog)->ItemFailed(1));
        QVERIFY(!Bar(dialog)->ItemFailed(0));
        QVERIFY(StartButton(dialog)->isEnabled());
        Shot(dialog, "devreflo_failed.png");

        // A new attempt clears the marks; a file of only the tag is refused at once and says why beside the
        // button, which stays.
        const QString tagOnly = RawFile("tag-only.bin", "R3XA");
        Find<QLineEdit>(dialog, "cxButtonEditFile")->setText(tagOnly);
        QCOMPARE(gIniReflo->RefloPath(), tagOnly); // an existing file is remembered as it is typed
        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Bar(dialog)->ItemText(i), TRefloUpgrade::StepBaseText(i));
            QVERIFY(!Bar(dialog)->ItemFailed(i));
        }
        QVERIFY(StartButton(dialog)->isEnabled());
        const QString why = tagOnly + " holds only the 4-byte firmware tag: there is nothing to send";
        QCOMPARE(StartHint(dialog)->toolTip(), why);
        QVERIFY(StartHint(dialog)->text().endsWith("there is nothing to send"));
        QVERIFY(StartHint(dialog)->isVisible());
        Shot(dialog, "devreflo_refused.png");
        // The next start that begins clears it.
        Find<QLineEdit>(dialog, "cxButtonEditFile")->setText(Sample);
        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        QVERIFY(!StartButton(dialog)->isEnabled());
        QCOMPARE(StartHint(dialog)->text(), QString());
        Find<QLineEdit>(dialog, "cxButtonEditFile")->setText(dir.filePath("missing.bin"));
        QCOMPARE(Find<QLineEdit>(dialog, "cxButtonEditFile")->toolTip(),
                 QString("Please specify correct file"));
    }

    // Esc and the close button end the attempt at once: the module's requests reach nobody, the server stops,
    // a new dialog for the module starts straight away, and the closed dialog is freed.
    void escAndTheCloseButtonEndTheAttempt_data() {
        QTest::addColumn<bool>("esc");
        QTest::newRow("Esc") << true;
        QTest::newRow("close button") << false;
    }
    void escAndTheCloseButtonEndTheAttempt() {
        QFETCH(bool, esc);
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "silent"});
        QVERIFY(sim.Ok());
        Search(1);
        QPointer<TFrmDevReflo> first = Open(found[0]);
        QTest::mouseClick(StartButton(first), Qt::LeftButton);
        QVERIFY(first->GetbEnable());
        QVERIFY(server->ObserverDevIpExists(TestNet::ModuleIp()));
        if (esc)
            QTest::keyClick(first, Qt::Key_Escape);
        else
            first->close();                                         // what the title bar's close button does
        QVERIFY(!server->ObserverDevIpExists(TestNet::ModuleIp())); // before the event loop runs again
        QVERIFY(!server->GetbServerActive());
        QTRY_VERIFY(!first);

        TFrmDevReflo* second = Open(found[0]);
        QTest::mouseClick(StartButton(second), Qt::LeftButton);
        QVERIFY(second->GetbEnable());
        QCOMPARE(StartHint(second)->text(), QString());
        second->close();
    }

    // From the real window: a thousand upgrades of a module one after another (each started, and ended by
    // Esc, the close button or a refusal), then the window closed with one still running. Nothing stays
    // behind: no dialog, no running timer, no observer, no listening server.
    void aThousandUpgradesFromTheWindowLeaveNothingBehind() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "silent"});
        QVERIFY(sim.Ok());
        CreateProcessSettings(dir.filePath("Cfg.ini"));
        const auto freeSettings =
            qScopeGuard([this] { SaveAndFreeProcessSettings(dir.filePath("Cfg.ini")); });
        gIniReflo->SetRefloPath(Sample);
        Create(VariantA(), 1);
        window->DeviceList()->SetSearchWaitMs(50);
        Trigger("ActionUseUdp");
        QVERIFY(window->OperationMode()->IsNetwork());
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(window->DeviceList()->RowCount(), 1, 5000);
        const int timersBefore = ActiveTimers(window.get());
        QTreeWidget* view = window->DeviceList()->ListView();
        const QPoint row = view->visualItemRect(view->topLevelItem(0)).center();
        const auto openFromThePopup = [&]() -> TFrmDevReflo* {
            if (!window->DeviceList()->ShowPopup(row)) return nullptr;
            TWindowFixture::Find<QAction>("dxBarLargeButtonLvReflo")->trigger();
            window->DeviceList()->PopupMenu()->hide();
            const QList<TFrmDevReflo*> open = window->findChildren<TFrmDevReflo*>();
            return open.size() == 1 ? open.front() : nullptr;
        };
        for (int i = 0; i < 1000; ++i) {
            TFrmDevReflo* dialog = openFromThePopup();
            QVERIFY2(dialog, qPrintable(QString("round %1").arg(i)));
            if (i % 3 == 2) Find<QLineEdit>(dialog, "cxButtonEditFile")->setText(dir.filePath("missing.bin"));
            QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
            QCOMPARE(dialog->GetbEnable(), i % 3 != 2);
            if (i % 3 == 0)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            Flush();
            if (i % 100 == 0) QCoreApplication::processEvents(); // the log view and the module catch up
        }
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 0);
        QCOMPARE(ActiveTimers(window.get()), timersBefore);

        // Closing the window ends a running upgrade too.
        TFrmDevReflo* last = openFromThePopup();
        QVERIFY(last);
        QTest::mouseClick(StartButton(last), Qt::LeftButton);
        QVERIFY(last->GetbEnable());
        window->close();
        Flush();
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 0);
        QCOMPARE(ActiveTimers(window.get()), timersBefore);
        QUdpSocket port67; // the server stopped with its last upgrade
        QVERIFY(port67.bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));
    }

    void twoDialogsUpgradeTwoModulesAtOnce() {
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        Search(2);
        const QString fileA = FirmwareFile("a.fw", "R3XA", "V1.1.0");
        const QString fileB = FirmwareFile("b.fw", "R3XA", "V1.3.0", 4000);
        TFrmDevReflo* a = Open(found[0], TRefloTiming{});
        TFrmDevReflo* b = Open(found[1], TRefloTiming{});
        // The file comes from the "..." button's file dialog.
        QString asked;
        for (auto [dialog, file] : {std::pair{a, fileA}, std::pair{b, fileB}}) {
            dialog->SetHooks({[&asked, file = file](QWidget*, const QString& AsFilter) {
                asked = AsFilter;
                return file;
            }});
            QTest::mouseClick(Find<QToolButton>(dialog, "cxButtonEditFileButton"), Qt::LeftButton);
            QCOMPARE(Find<QLineEdit>(dialog, "cxButtonEditFile")->text(), file);
        }
        QCOMPARE(asked, TFrmDevReflo::FileFilter);
        // A cancelled file dialog leaves the path as it was.
        a->SetHooks({[](QWidget*, const QString&) { return QString(); }});
        QTest::mouseClick(Find<QToolButton>(a, "cxButtonEditFileButton"), Qt::LeftButton);
        QCOMPARE(Find<QLineEdit>(a, "cxButtonEditFile")->text(), fileA);
        QVERIFY(Find<QCheckBox>(a, "cxCheckBoxNoChkMac")->isChecked());
        QTest::mouseClick(StartButton(a), Qt::LeftButton);
        QTest::mouseClick(StartButton(b), Qt::LeftButton);
        // A third dialog for the first module's address is refused while the first runs.
        TFrmDevReflo* third = Open(found[0]);
        QTest::mouseClick(StartButton(third), Qt::LeftButton);
        QVERIFY(StartButton(third)->isEnabled());
        QVERIFY(!third->GetbEnable());
        QTRY_VERIFY_WITH_TIMEOUT(StartButton(a)->isEnabled() && StartButton(b)->isEnabled(), 15000);
        QCOMPARE(Bar(a)->ItemText(2), QString("3. Transfer the file(success)"));
        QCOMPARE(Bar(b)->ItemText(2), QString("3. Transfer the file(success)"));
        Shot(b, "devreflo_second_module.png");
        QCOMPARE(Version(found[0]), QString("V1.1.0"));
        QCOMPARE(Version(found[1]), QString("V1.3.0"));
    }
};

QTEST_MAIN(TstDevReflo)
#include "tst_devreflo.moc"
