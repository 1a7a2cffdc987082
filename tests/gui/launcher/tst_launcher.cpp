#include "infra/uCommon.h"
#include "infra/uIniFile.h"
#include "launcher/uIniHomepage.h"
#include "launcher/uLauncherEntry.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// The launcher's decisions: which command line starts which tool at once, when the window asks, what the
// window starts, and what its Cfg.ini holds afterwards. A stand-in records the tool starts.
class TstLauncher : public QObject {
    Q_OBJECT

    static void WriteCfg(const QString& AsSelect, const QString& AsAuto) {
        TIniFile ini(GetCfgIniPath());
        if (!AsSelect.isEmpty()) ini.WriteString("System", "Select", AsSelect);
        if (!AsAuto.isEmpty()) ini.WriteString("System", "AutoSelect", AsAuto);
        QVERIFY(ini.UpdateFile());
    }

    // Where a user clicks a check box or radio button: on its mark, not in the empty rest of its cell.
    static void ClickIndicator(QWidget* AButton) {
        QVERIFY(AButton);
        QTest::mouseClick(AButton, Qt::LeftButton, {}, QPoint(6, AButton->height() / 2));
    }

private slots:
    void init() {
        QFile::remove(GetCfgIniPath());
        iHomeSelect = 0;
        bAutoSelect = false;
    }

    void startTable_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("storedSelect"); // empty: no key
        QTest::addColumn<QString>("storedAuto");
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("click"); // radio button clicked in the window, 0: none
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("ok"); // "确 定", else the window is closed from its title bar
        QTest::addColumn<QString>("started");
        QTest::addColumn<int>("savedSelect");
        QTest::addColumn<QString>("savedAuto");

        const QString a = "LoRa-A/Orvex-LoRa-A ";
        const QString b = "LoRa-B/Orvex-LoRa-B ";
        QTest::newRow("0 shows the window despite AutoSelect")
            << QStringList{"0"} << "3"
            << "1" << true << 0 << false << false << "" << 1 << "1";
        QTest::newRow("7 shows the window") << QStringList{"7"} << ""
                                            << "" << true << 0 << false << false << "" << 1 << "0";
        QTest::newRow("not a number shows the window") << QStringList{"x"} << ""
                                                       << "" << true << 0 << false << false << "" << 1 << "0";
        QTest::newRow("2 starts variant A, settings kept")
            << QStringList{"2"} << "4"
            << "1" << false << 0 << false << false << a + "2" << 4 << "1";
        QTest::newRow("1 with blanks") << QStringList{" 1 "} << ""
                                       << "" << false << 0 << false << false << a + "1" << 0 << "0";
        QTest::newRow("none, AutoSelect on Select 3")
            << QStringList{} << "3"
            << "1" << false << 0 << false << false << b + "3" << 3 << "1";
        QTest::newRow("none, AutoSelect on Select 0x4")
            << QStringList{} << "0x4"
            << "1" << false << 0 << false << false << b + "4" << 4 << "1";
        QTest::newRow("none, AutoSelect on Select 0") << QStringList{} << "0"
                                                      << "1" << true << 0 << false << false << "" << 1 << "1";
        QTest::newRow("none, AutoSelect off Select 3")
            << QStringList{} << "3"
            << "0" << true << 0 << false << false << "" << 1 << "0";
        QTest::newRow("none, nothing stored") << QStringList{} << ""
                                              << "" << true << 0 << false << false << "" << 1 << "0";
        QTest::newRow("4 ticked and OK") << QStringList{} << ""
                                         << "" << true << 4 << true << true << b + "4" << 4 << "1";
        QTest::newRow("OK unticked turns AutoSelect off")
            << QStringList{"0"} << "3"
            << "1" << true << 0 << false << true << a + "1" << 1 << "0";
        QTest::newRow("2 then closed keeps AutoSelect")
            << QStringList{"0"} << "4"
            << "1" << true << 2 << true << false << "" << 2 << "1";
    }

    void startTable() {
        QFETCH(QStringList, args);
        QFETCH(QString, storedSelect);
        QFETCH(QString, storedAuto);
        QFETCH(bool, window);
        QFETCH(int, click);
        QFETCH(bool, tick);
        QFETCH(bool, ok);
        QFETCH(QString, started);
        QFETCH(int, savedSelect);
        QFETCH(QString, savedAuto);
        WriteCfg(storedSelect, storedAuto);

        QStringList starts;
        bool shown = false;
        TLauncherHooks hooks;
        hooks.StartProgram = [&](const QString& AsProgram, const QStringList& AArgs) {
            starts.append(AsProgram + " " + AArgs.join(' '));
            return false; // a failed start is not reported: the launcher ends all the same
        };
        hooks.RunLoop = [&](TFrmmain& AWindow) {
            shown = AWindow.isVisible();
            auto* first = AWindow.findChild<QRadioButton*>("RadioButton1");
            if (!first || !first->isChecked()) return 1;
            if (click) ClickIndicator(AWindow.findChild<QRadioButton*>(QString("RadioButton%1").arg(click)));
            if (tick) ClickIndicator(AWindow.findChild<QCheckBox*>("cxCheckBoxAuto"));
            if (ok)
                QTest::mouseClick(AWindow.findChild<QPushButton*>("cxButton1"), Qt::LeftButton);
            else
                AWindow.close();
            return AWindow.isVisible() ? 2 : 0;
        };
        QCOMPARE(RunLauncherWith(QStringList{"Orvex_LoRa"} + args, hooks), 0);
        QCOMPARE(shown, window);
        QCOMPARE(starts, started.isEmpty() ? QStringList{} : QStringList{GetAppPath() + started});

        const TIniFile ini(GetCfgIniPath());
        QCOMPARE(ini.Keys("System"), (QStringList{"Select", "AutoSelect"}));
        QCOMPARE(ini.ReadString("System", "Select", ""), QString::number(savedSelect));
        QCOMPARE(ini.ReadString("System", "AutoSelect", ""), savedAuto);
    }

    // The real start: the tool's path beside the launcher, the model as argument, the tool's folder as
    // working directory, whatever the launcher's own.
    void startsToolFromItsFolder() {
        const QString folder = GetAppPath() + "LoRa-B";
        QVERIFY(QDir().mkpath(folder));
        const QString tool = folder + "/Orvex-LoRa-B";
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho \"$(pwd) $*\" > started.tmp && mv started.tmp started.txt\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        const QString savedCwd = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());

        QCOMPARE(RunLauncherWith({"Orvex_LoRa", "4"}), 0);
        QDir::setCurrent(savedCwd);
        QFile out(folder + "/started.txt");
        QTRY_VERIFY_WITH_TIMEOUT(out.exists(), 10000);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(out.readAll()).trimmed(),
                 QFileInfo(folder).canonicalFilePath() + " 4");
        out.close();
        QVERIFY(QDir(folder).removeRecursively());
    }

    void screenshot() {
        TFrmmain window([](const QString&, const QStringList&) { return true; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), "Orvex-LoRa");
        QCOMPARE(window.findChild<QLabel*>("cxLabelTitle")->text(), " 请选择产品型号");
        QCOMPARE(window.findChild<QPushButton*>("cxButton1")->text(), "确 定");
        QVERIFY(!window.findChild<QCheckBox*>("cxCheckBoxAuto")->isChecked());
        QVERIFY(QDir().mkpath("screenshots"));
        QVERIFY(window.grab().save("screenshots/launcher.png"));
    }
};

QTEST_MAIN(TstLauncher)
#include "tst_launcher.moc"
