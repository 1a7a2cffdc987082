// The firmware upgrade dialog in a test network, opened as the device list opens it, against simulated
// modules: its fields, the start button, the path bar with its failure marks, two dialogs at once, and the
// settings it keeps. Screenshots go to screenshots/ in the build folder.

#include "../../integration/common/uUpgradeFixture.h"

#include "reflash/uDevReflo.h"
#include "reflash/uIniReflo.h"
#include "reflash/uPathBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString Sample = QStringLiteral(ORVEX_SOURCE_DIR "/tools/modsim/firmware/RN3X-A_V1.1.0.fw");
} // namespace

class TstDevReflo : public QObject, TUpgradeFixture {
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

        dialog->close(); // hidden, still the main window's; it no longer observes the server
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), mainWindow.get());
        QVERIFY(!server->ObserverDevIpExists(TestNet::ModuleIp()));
        QVERIFY(!server->GetbServerActive());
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

        // A new attempt clears the marks; a file of 3 bytes is refused at once, the button stays.
        const QString tiny = RawFile("tiny.bin", "R3X");
        Find<QLineEdit>(dialog, "cxButtonEditFile")->setText(tiny);
        QCOMPARE(gIniReflo->RefloPath(), tiny); // an existing file is remembered as it is typed
        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Bar(dialog)->ItemText(i), TRefloUpgrade::StepBaseText(i));
            QVERIFY(!Bar(dialog)->ItemFailed(i));
        }
        QVERIFY(StartButton(dialog)->isEnabled());
        Find<QLineEdit>(dialog, "cxButtonEditFile")->setText(dir.filePath("missing.bin"));
        QCOMPARE(Find<QLineEdit>(dialog, "cxButtonEditFile")->toolTip(),
                 QString("Please specify correct file"));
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
