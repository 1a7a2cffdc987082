// The window in network operation against simulated modules on another host of a private test network
// (scripts/testnet): the search, the device list, reading and saving over UDP, the search settings, and a
// tool started with --udp.
#include "../../integration/common/uRawUdp.h"
#include "../../integration/common/uTestNet.h"
#include "../common/uWindowFixture.h"

#include "infra/uCommon.h"
#include "infra/uIniFile.h"
#include "infra/uProcessSettings.h"
#include "infra/uResStrings.h"
#include "link/uUdpTrx.h"
#include "reflash/uDevReflo.h"
#include "workbench/uAppEntry.h"
#include "workbench/uBatchList.h"
#include "workbench/uDeviceList.h"
#include "workbench/uFrmView.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uOperationMode.h"
#include "workbench/uPluginHost.h"
#include "workbench/uPropertyInspector.h"
#include "workbench/uSearchMenu.h"
#include "workbench/uStatusMonitor.h"
#include "workbench/variant_a/uVariantA.h"
#include "workbench/variant_b/uVariantB.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace {
enum { colSel = 0, colIp = 1, colName = 2, colMac = 3, colVer = 4, colResult = 6 };

// What a plug-in hears of one module.
class TDev2DllProbe : public IQNotify {
public:
    QStringList Texts;
    void Notify(int, const TQParams& AParams, bool&) override { Texts.append(AParams.StringAt(0)); }
};
} // namespace

class TstNetwork : public QObject, public TWindowFixture {
    Q_OBJECT

    QStringList urls;
    QStringList messages;
    bool browserOpens = true;
    std::function<void(TUdpTrx*)> udpTrxCreated;
    std::unique_ptr<TModsimUdp> sim;

    TDeviceList* List() { return window->DeviceList(); }
    QTreeWidget* View() { return List()->ListView(); }
    TDevices* Devs() { return window->Actions()->Send()->GetDevices(); }
    TDevice* Current() { return window->Actions()->Send()->GetCurrentDev(); }

    // A fleet of simulated modules of the model on the modules' host, from the first module address on.
    void StartFleet(int AiModel, int AiCount, const QStringList& AExtra = {}) {
        sim = std::make_unique<TModsimUdp>(QStringList{"--model", QString::number(AiModel), "--fleet",
                                                       QString::number(AiCount), "--addr",
                                                       TestNet::ModuleIp()} +
                                               AExtra,
                                           AiCount);
        QVERIFY2(sim->Ok(), sim->Stderr().constData());
    }

    // The window in network operation, its search wait shortened.
    void OpenNetwork(const TVariant& AVariant, int AiModel) {
        TfrmMain::THooks hooks;
        hooks.OpenUrl = [this](const QString& AsUrl) {
            urls.append(AsUrl);
            return browserOpens;
        };
        hooks.Message = [this](const QString& AsText) { messages.append(AsText); };
        hooks.UdpTrxCreated = udpTrxCreated;
        Create(AVariant, AiModel, hooks);
        window->resize(1600, 780); // what a 1920-pixel screen gives the list (offscreen is smaller)
        List()->SetSearchWaitMs(50);
        Trigger("ActionUseUdp");
        QVERIFY(window->OperationMode()->IsNetwork());
    }

    void Search(int AiRows) {
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(List()->RowCount(), AiRows, 5000);
    }

    QPoint CellPos(int AiRow, int AiColumn) {
        const QRect row = View()->visualItemRect(View()->topLevelItem(AiRow));
        QHeaderView* header = View()->header();
        return {header->sectionViewportPosition(AiColumn) + header->sectionSize(AiColumn) / 2,
                row.center().y()};
    }
    void ClickCell(int AiRow, int AiColumn) {
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, CellPos(AiRow, AiColumn));
    }
    QMenu* RightClick(int AiRow) {
        const QPoint pos = CellPos(AiRow, colName);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, View()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(View()->viewport(), &event);
        return Find<QMenu>("dxBarPopupMenuLv");
    }
    QList<int> CheckedRows() {
        QList<int> rows;
        for (int i = 0; i < List()->RowCount(); ++i)
            if (List()->RowDevice(i)->DbChecked) rows.append(i);
        return rows;
    }
    QString RowMac(int AiRow) { return View()->topLevelItem(AiRow)->text(colMac); }
    QString RowText(int AiRow, int AiColumn) { return View()->topLevelItem(AiRow)->text(AiColumn); }
    // How the log names the module of a row: its MAC and address.
    QString RowName(int AiRow) { return RowMac(AiRow) + " " + RowText(AiRow, colIp); }
    int RowOfIp(const QString& AsIp) {
        for (int i = 0; i < List()->RowCount(); ++i)
            if (RowText(i, colIp) == AsIp) return i;
        return -1;
    }
    // The row is shown as a module that does not answer: greyed, and its tool tip says why.
    bool ShownUnreachable(int AiRow, const QString& AsWhy) {
        const QTreeWidgetItem* row = View()->topLevelItem(AiRow);
        return row->foreground(colIp).color() != View()->palette().color(QPalette::Text) &&
               row->foreground(colIp).style() != Qt::NoBrush && row->toolTip(colName).contains(AsWhy);
    }
    int SelectedRow() {
        const QList<QTreeWidgetItem*> selected = View()->selectedItems();
        return selected.isEmpty() ? -1 : View()->indexOfTopLevelItem(selected.first());
    }
    void WaitQueuesEmpty() {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < Devs()->Count(); ++i)
                    if (!Devs()->Items(i)->Queue().IsEmpty()) return false;
                return true;
            }(),
            20000);
    }
    bool SkipOutsideTheTestNetwork() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QTest::qSkip(qPrintable(reason), __FILE__, __LINE__);
        return reason.isEmpty();
    }
    // A fleet of AiModules, the window in network operation in English, and a search that lists them. False
    // when the test cannot go on (skipped outside the test network, or failed).
    bool ListFleet(int AiModules, const QStringList& AExtra = {}, const TVariant& AVariant = VariantA(),
                   int AiModel = 1) {
        if (!SkipOutsideTheTestNetwork()) return false;
        StartFleet(AiModel, AiModules, AExtra);
        if (QTest::currentTestFailed()) return false;
        OpenNetwork(AVariant, AiModel);
        window->Languages()->SelectLanguage(-1);
        Search(AiModules);
        return !QTest::currentTestFailed();
    }

private slots:
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }
    void init() {
        urls.clear();
        messages.clear();
        browserOpens = true;
        udpTrxCreated = {};
    }
    void cleanup() {
        CloseWindow();
        sim.reset();
        bDebug = false;
    }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    // A port outside 1..65535 is no port: the default one is searched, not the number cut to 16 bits.
    void searchPortText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("default") << "48899" << 48899;
        QTest::newRow("other") << "50000" << 50000;
        QTest::newRow("blanks") << " 1024 " << 1024;
        QTest::newRow("largest") << "65535" << 65535;
        QTest::newRow("too large") << "70000" << 48899;
        QTest::newRow("zero") << "0" << 48899;
        QTest::newRow("negative") << "-1" << 48899;
        QTest::newRow("text") << "port" << 48899;
        QTest::newRow("empty") << "" << 48899;
    }
    void searchPortText() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(int(SearchPortFromText(text)), port);
    }

    // The search lists every module once, in the order the answers came; a second search adds nothing.
    void searchFillsTheListInAnswerOrder() {
        if (!SkipOutsideTheTestNetwork()) return;
        StartFleet(1, 10);
        OpenNetwork(VariantA(), 1);
        QVERIFY(Find<QGroupBox>("cxGroupBoxDevs")->isVisible());
        QTRY_VERIFY(Find<QToolButton>("dxBarLargeButtonSearch")->isVisible()); // the bar lays out later
        QTRY_VERIFY(!Find<QToolButton>("dxBarLargeButtonUart")->isVisible());
        QVERIFY(!Find<QAction>("ActionUartQuery")->isVisible());
        QVERIFY(!Find<QWidget>("RzToolbarPfm")->isVisible());
        Search(10);
        QStringList answered;
        static const QRegularExpression peer(QStringLiteral("<- (\\d+\\.\\d+\\.\\d+\\.\\d+):"));
        for (const QString& line : LogText().split('\n'))
            if (const QRegularExpressionMatch m = peer.match(line);
                m.hasMatch() && !answered.contains(m.captured(1)))
                answered.append(m.captured(1));
        QStringList rows, macs;
        for (int i = 0; i < List()->RowCount(); ++i) {
            rows.append(View()->topLevelItem(i)->text(colIp));
            macs.append(RowMac(i));
            QCOMPARE(List()->RowDevice(i), Devs()->Items(i));
        }
        QCOMPARE(rows, answered);
        for (int i = 0; i < 10; ++i)
            QVERIFY(macs.contains(sim->Mac(i)));
        QVERIFY(CheckedRows().isEmpty());

        Trigger("ActionSearch");
        QTest::qWait(300);
        QCOMPARE(List()->RowCount(), 10);
        QCOMPARE(Devs()->Count(), 10);
        QVERIFY(Find<QAction>("ActionSearch")->isEnabled());
        Shot("network_ten_rows.png");
    }

    void checkMarksAndClicks() {
        if (!ListFleet(10)) return;
        auto* toolbar = Find<QWidget>("RzToolbarPfm");
        auto* caption = window->BatchList()->SelectedDevsHint();

        QTest::mouseClick(Find<QPushButton>("cxButton8"), Qt::LeftButton); // select all
        QCOMPARE(CheckedRows().size(), 10);
        QVERIFY(toolbar->isVisible());
        QCOMPARE(caption->text(), QStringLiteral("Devices Selected number : 10  [ %1 .. %2 ],%3")
                                      .arg(RowMac(0), RowMac(9), GetResText("resSelectedEffect")));
        Shot("network_all_checked.png");
        QTest::mouseClick(Find<QPushButton>("cxButton4"), Qt::LeftButton); // invert
        QVERIFY(CheckedRows().isEmpty());
        QVERIFY(!toolbar->isVisible());

        // Column 0 toggles the mark and reads nothing; another column reads the device.
        ClickCell(5, colSel);
        QCOMPARE(CheckedRows(), QList<int>{5});
        QVERIFY(toolbar->isVisible());
        QVERIFY(!LogText().contains("AT+VER"));
        ClickCell(5, colSel);
        QVERIFY(CheckedRows().isEmpty());
        ClickCell(6, colIp);
        QCOMPARE(Current(), List()->RowDevice(6));
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("Query success-%1-[PWR]").arg(RowName(6))),
                                 10000);
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V1.0.5"));
        QVERIFY(CheckedRows().isEmpty());

        // With auto single a click on any column leaves exactly that row checked and reads it.
        QTest::mouseClick(Find<QPushButton>("cxButton8"), Qt::LeftButton);
        Find<QCheckBox>("cxCheckBoxAutoSingle")->setChecked(true);
        ClickCell(3, colSel);
        QCOMPARE(CheckedRows(), QList<int>{3});
        QVERIFY(!List()->RowDevice(3)->Queue().IsEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("Query success-%1-[PWR]").arg(RowName(3))),
                                 10000);
        QCOMPARE(caption->text(), QStringLiteral("Devices Selected number : 1  [ %1 ],%2")
                                      .arg(RowMac(3), GetResText("resSelectedEffect")));
    }

    void findAndFindNext() {
        if (!ListFleet(10)) return;
        auto* find = Find<QLineEdit>("cxTextEditPos");
        QCOMPARE(find->text(), QString("Find device ..."));
        // A lower-case text finds the row whose MAC holds it in upper case.
        find->setText(RowMac(7).right(6).toLower());
        QCOMPARE(SelectedRow(), 7);
        // Every row holds the address's first part: Enter walks to the last row and stays there.
        find->setText(TestNet::ModuleIp().section('.', 0, 1));
        QCOMPARE(SelectedRow(), 0);
        for (int i = 1; i < 10; ++i) {
            QTest::keyClick(find, Qt::Key_Return);
            QCOMPARE(SelectedRow(), i);
        }
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(SelectedRow(), 9);
        QTest::mouseClick(Find<QToolButton>("cxButtonFindNext"), Qt::LeftButton);
        QCOMPARE(SelectedRow(), 9);
        // Nothing matches: the selection stays; an empty text does nothing.
        find->setText("no such device");
        QCOMPARE(SelectedRow(), -1);
        View()->setCurrentItem(View()->topLevelItem(4));
        find->clear();
        QCOMPARE(SelectedRow(), 4);
    }

    void popupReadsOpensTheWebPageAndHandsOverTheUpgrade() {
        if (!ListFleet(10)) return;
        QMenu* popup = RightClick(2);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(Find<QAction>("dxBarSeparator_PmLvTitle")->text(), RowMac(2));
        QStringList items;
        for (QAction* a : popup->actions())
            if (!a->objectName().isEmpty()) items.append(a->objectName());
        QCOMPARE(items,
                 (QStringList{"dxBarSeparator_PmLvTitle", "dxBarLargeButtonLvQuery", "dxBarLargeButtonLvWeb",
                              "dxBarLargeButtonLvReflo", "dxBarLargeButtonLvRefresh"}));
        QCOMPARE(List()->PopupDevice(), List()->RowDevice(2));
        Trigger("dxBarLargeButtonLvQuery");
        popup->hide();
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("Query success-%1-[PWR]").arg(RowName(2))),
                                 10000);
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V1.0.5"));
        QCOMPARE(Current(), List()->RowDevice(2));

        Trigger("dxBarLargeButtonLvWeb");
        const QString page = "http://" + View()->topLevelItem(2)->text(colIp);
        QCOMPARE(urls, QStringList{page});
        QVERIFY(messages.isEmpty());
        browserOpens = false; // no browser: a message names the address to open by hand
        Trigger("dxBarLargeButtonLvWeb");
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("No web browser could be started") && messages[0].contains(page),
                 qPrintable(messages[0]));

        Trigger("dxBarLargeButtonLvReflo"); // the upgrade dialog, filled for the module
        QTRY_VERIFY(window->findChild<TFrmDevReflo*>());
        auto* dialog = window->findChild<TFrmDevReflo*>();
        QCOMPARE(dialog->findChild<QLineEdit*>("cxTextEditDevMac")->text(), RowMac(2));
        dialog->close();
        QList<TDevice*> upgraded;
        List()->SetOpenUpgrade([&](TDevice* ADev) { upgraded.append(ADev); });
        Trigger("dxBarLargeButtonLvReflo");
        QCOMPARE(upgraded, QList<TDevice*>{List()->RowDevice(2)});
    }

    // A module whose address changed answers from both: two rows with one MAC. Every action of the popup
    // (read, web page, upgrade, a plug-in's form and its requests) acts on the row that was clicked: here
    // the later one, which a lookup by MAC would never find.
    void popupActsOnTheClickedRowWhenTwoShareAMac() {
        if (!SkipOutsideTheTestNetwork()) return;
        const QString mac = "02000A0900AA";
        TModsimUdp first({"--model", "1", "--addr", TestNet::ModuleIp(0), "--mac", mac});
        TModsimUdp second({"--model", "1", "--addr", TestNet::ModuleIp(1), "--mac", mac});
        QVERIFY(first.Ok() && second.Ok());
        QTemporaryDir plugins;
        QVERIFY(QFile::copy(ORVEX_TEST_POPUPS, plugins.filePath("libTestPopups.so")));
        pluginFolder = plugins.path();
        OpenNetwork(VariantA(), 1);
        Search(2);
        QCOMPARE(RowMac(0), mac);
        QCOMPARE(RowMac(1), mac);
        const int row = 1;
        const QString ip = View()->topLevelItem(row)->text(colIp);
        const QString sentToRow = "-> " + ip + ":48899";
        const QString sentToOther = "-> " + View()->topLevelItem(0)->text(colIp) + ":48899";

        QMenu* popup = RightClick(row);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(List()->PopupDevice(), List()->RowDevice(row));
        Trigger("dxBarLargeButtonLvQuery");
        popup->hide();
        WaitQueuesEmpty();
        QCOMPARE(Current(), List()->RowDevice(row));
        // The log names the module by MAC and address: the row read, not the other with its MAC.
        QCOMPARE(LogText().count(QStringLiteral("Query success-%1-[").arg(RowName(row))), 14);
        QCOMPARE(LogText().count(QStringLiteral("Query success-%1-[").arg(RowName(0))), 0);
        QVERIFY(LogText().contains(sentToRow));
        QVERIFY(!LogText().contains(sentToOther));

        Trigger("dxBarLargeButtonLvWeb");
        QCOMPARE(urls, QStringList{"http://" + ip});

        Trigger("dxBarLargeButtonLvReflo");
        QTRY_VERIFY(window->findChild<TFrmDevReflo*>());
        auto* dialog = window->findChild<TFrmDevReflo*>();
        QCOMPARE(dialog->findChild<QLineEdit*>("cxTextEditDevIp")->text(), ip);
        dialog->close();

        // The plug-in's form gets the row's module, and its request goes to that module alone.
        QAction* probe = popup->findChild<QAction*>("dxBarButtonPlugin0");
        QVERIFY(probe);
        QString setMessage;
        QTimer::singleShot(0, this, [&] {
            auto* form = window->findChild<QDialog*>("frmProbe");
            if (!form) return;
            setMessage = form->property("setMessage").toString();
            form->findChild<QPushButton*>("btnStr")->click();
            (void)QTest::qWaitFor(
                [&] { return form->findChild<QLabel*>("lblReceived")->text().contains("+VER:"); }, 5000);
            form->findChild<QPushButton*>("btnClose")->click();
        });
        const int versionsBefore = LogText().count("AT+VER");
        probe->trigger(); // returns when the form has closed
        QVERIFY2(setMessage.contains(";IP=" + ip + ";"), qPrintable(setMessage));
        QCOMPARE(LogText().count("AT+VER"), versionsBefore + 1);
        QVERIFY(!LogText().contains(sentToOther));
    }

    // Sixteen thousand modules answer (one address, as many ports): the list takes the first 4,096 (the
    // default cap, Search/MaxDevices in Cfg.ini), says so once, and the window answers all along.
    void sixteenThousandAnswersFillTheListUpToTheCap() {
        if (!SkipOutsideTheTestNetwork()) return;
        TRawUdp modules(TestNet::HostPids().value(0));
        QVERIFY2(modules.Ok(), qPrintable(modules.Error()));
        OpenNetwork(VariantA(), 1);
        Trigger("ActionSearch"); // binds the search port; nobody answers yet
        const int answers = 16000;
        int sent = 0;
        QTimer sender;
        sender.setInterval(1);
        connect(&sender, &QTimer::timeout, [&] {
            // The receive queue is kept short, and the answers not yet listed fewer than the window puts
            // aside, so no answer is lost and each is taken as it comes (on a busy machine too).
            const auto behind = [&] {
                return Devs()->Count() < DefaultMaxDevices && sent - Devs()->Count() >= 1024;
            };
            while (sent < answers && TRawUdp::ReceiveQueueBytes(48899) < 256 * 1024 && !behind())
                for (int i = 0; i < 64 && sent < answers; ++i, ++sent)
                    modules.Send(TestNet::ModuleIp(), quint16(20000 + sent), TestNet::ToolIp(), 48899,
                                 QStringLiteral("%1,%2,RN3X-A,V1.0.5")
                                     .arg(TestNet::ModuleIp())
                                     .arg(0x020000000000LL + sent, 12, 16, QLatin1Char('0'))
                                     .toUpper()
                                     .toLatin1());
        });
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer beat;
        beat.setInterval(5);
        connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        beat.start();
        sender.start();
        QTRY_VERIFY_WITH_TIMEOUT(sent == answers && TRawUdp::ReceiveQueueBytes(48899) == 0, 120000);
        const qint64 took = clock.elapsed();
        QTest::qWait(50);
        beat.stop();
        qInfo("%d answers taken in %lld ms; the longest the window went without handling an event: %lld ms",
              answers, took, longest);
        QCOMPARE(List()->RowCount(), DefaultMaxDevices);
        QCOMPARE(Devs()->Count(), DefaultMaxDevices);
        QCOMPARE(LogText().count("The device list is full (4096 devices)"), 1);
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
        Shot("network_capped_list.png");
        // The find box over the whole list: a text no row holds is looked for in every row as it is typed.
        QElapsedTimer find;
        find.start();
        Find<QLineEdit>("cxTextEditPos")->setText("no such module");
        const qint64 findMs = find.elapsed();
        qInfo("a find that misses over %d rows: %lld ms", List()->RowCount(), findMs);
        QVERIFY2(findMs < 200, qPrintable(QString::number(findMs)));
    }

    // Search/MaxDevices in Cfg.ini caps the list: five modules answer, three are listed, and each search
    // that finds the list full says so once. The tool keeps the key as it was written.
    void deviceCapFromCfgIni() {
        if (!SkipOutsideTheTestNetwork()) return;
        const QString cfg = QDir::current().filePath("Cfg.ini");
        SaveAndFreeProcessSettings(cfg);
        {
            TIniFile ini(cfg);
            ini.WriteInteger("Search", "MaxDevices", 3);
            QVERIFY(ini.UpdateFile());
        }
        CreateProcessSettings(cfg);
        StartFleet(1, 5);
        OpenNetwork(VariantA(), 1);
        Search(3);
        Trigger("ActionSearch");
        QTest::qWait(300);
        QCOMPARE(List()->RowCount(), 3);
        QCOMPARE(LogText().count("The device list is full (3 devices)"), 2);
        CloseWindow();
        SaveAndFreeProcessSettings(cfg);
        QCOMPARE(TIniFile(cfg).ReadInteger("Search", "MaxDevices", 0), 3);
        QFile::remove(cfg);
        CreateProcessSettings(cfg);
    }

    // A module reporting its status: once the grid is shown (as the inspector would), the current device's
    // reports appear in it, an unknown code is logged, and a read running meanwhile is not disturbed.
    void statusReportsReachTheGrid() {
        if (!ListFleet(1, {"--status-every", "40"})) return;
        TStatusMonitor* grid = window->StatusMonitor();
        QVERIFY(!grid->isVisible());
        grid->setVisible(true);
        grid->Category()->setExpanded(true);
        ClickCell(0, colName); // reads the module and makes it the current device
        WaitQueuesEmpty();
        QCOMPARE(LogText().count(QStringLiteral("Query success-%1-[").arg(RowName(0))), 14);
        QTRY_VERIFY_WITH_TIMEOUT(!grid->RowValue(0x04).isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(grid->RowValue(0x00) == QString("overflow"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("收到未知CAN状态上报, CMD:5, Value:3735928559"), 5000);
        QVERIFY(!LogText().contains("Query fail"));
        Shot("network_status_grid.png");
    }

    // Reports flowing from two modules, row 0 the current one. The log holds no report's raw bytes; with
    // debug on, one readable line per report of the current module (or the warning of a code nobody knows)
    // and none of the other's. Plug-ins hear every report. Enter in the inspector's find box inspects the
    // grid it found; made visible and expanded there, the grid shares the height with the panel, follows
    // the language, and a buffer whose overflow reports stopped shows normal.
    void statusReportsInTheLogAndTheInspector() {
        if (!ListFleet(2, {"--status-every", "30"})) return;
        TStatusMonitor* grid = window->StatusMonitor();
        QCOMPARE(grid->Category()->text(0), QString("Status Monitor"));
        TDev2DllProbe probe[2];
        IQNotifyManager* notify = window->PluginHost()->Manager()->NotifyManager();
        for (int i = 0; i < 2; ++i)
            notify->Subscribe(notify->IdByName(RowMac(i) + "/Dev2Dll"), &probe[i]);
        ClickCell(0, colName);
        WaitQueuesEmpty();
        QTRY_VERIFY_WITH_TIMEOUT(probe[0].Texts.size() >= 10 && probe[1].Texts.size() >= 10, 5000);
        QVERIFY2(probe[0].Texts.contains("AA 00 04 00 00 00 FF 55"), qPrintable(probe[0].Texts.join(" | ")));
        QVERIFY(!LogText().contains(QChar(0xFFFD)));
        QVERIFY(!LogText().contains("Status report of"));

        Find<QPlainTextEdit>("cxRichEditSend")->setPlainText("debug=on");
        QVERIFY(bDebug);
        const auto lines = [&](const QString& AsWhat) { return LogText().count(AsWhat); };
        const QString ofCurrent = "Status report of " + RowName(0) + ":";
        const QString unknown = "收到未知CAN状态上报";
        const qsizetype relayedBefore = probe[0].Texts.size();
        const qsizetype linesBefore = lines(ofCurrent) + lines(unknown);
        QTRY_VERIFY_WITH_TIMEOUT(lines(ofCurrent + " code 04, value 255") > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(probe[0].Texts.size() >= relayedBefore + 20, 5000);
        // The handler logs and relays in one call: as many lines as reports, each once.
        QCOMPARE(lines(ofCurrent) + lines(unknown) - linesBefore, probe[0].Texts.size() - relayedBefore);
        QVERIFY(!LogText().contains("Status report of " + RowName(1)));
        QVERIFY(!LogText().contains("AA 00 04"));
        QVERIFY(!LogText().contains(QChar(0xFFFD)));
        for (int i = 0; i < 2; ++i)
            notify->Unsubscribe(notify->IdByName(RowMac(i) + "/Dev2Dll"), &probe[i]);

        // Something else inspected, then the grid typed and entered.
        window->ShowUiInspector();
        TfrmView* view = window->UiInspector();
        view->Inspect(0);
        QCOMPARE(view->Inspector()->Object(), static_cast<QObject*>(window.get()));
        view->FindEdit()->setText("cxverticalgrid");
        QTest::keyClick(view->FindEdit(), Qt::Key_Return);
        QCOMPARE(view->Inspector()->Object(), static_cast<QObject*>(grid));
        TPropertyModel* model = view->Inspector()->Model();
        QVERIFY(model->WriteValue(model->RowOf("visible"), true));
        QTRY_VERIFY(grid->isVisible());
        view->hide();

        grid->CacheTimer()->setInterval(60); // the module's overflow reports come every 270 ms
        const QSize windowSize = window->size();
        grid->Category()->setExpanded(true);
        auto* panel = Find<QScrollArea>("scrollPanel");
        for (int i = 0; i < 3; ++i) { // the layouts, inside out
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // Laid out: the room is shared, not made by a taller window; the grid has a few rows at least, and
        // the panel what it wants when that leaves them.
        const auto panelWhole = [&] {
            const int wants = panel->widget()->sizeHint().height();
            const int room = panel->height() + grid->height();
            return grid->height() >= 4 * TStatusMonitor::RowHeight &&
                   (wants > room - 4 * TStatusMonitor::RowHeight ||
                    (panel->height() >= wants && panel->verticalScrollBar()->maximum() == 0));
        };
        QTRY_VERIFY2(panelWhole(), qPrintable(QStringLiteral("panel %1 of %2, grid %3")
                                                  .arg(panel->height())
                                                  .arg(panel->widget()->sizeHint().height())
                                                  .arg(grid->height())));
        QCOMPARE(window->size(), windowSize);
        QTRY_VERIFY_WITH_TIMEOUT(!grid->RowValue(0x04).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(grid->RowValue(0x00), QString("normal"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(grid->RowValue(0x00), QString("overflow"), 5000);
        Shot("network_status_expanded.png");
    }

    // A device outside the subnet of the address it was found on is not used: the warning names it.
    void unusableDeviceIsRefusedWithTheWarning() {
        if (!ListFleet(2)) return;
        List()->SetLocalAddrSource([] {
            TLocalAddr own;
            own.sIp = TestNet::ToolIp();
            own.iPrefixLength = 32; // a point-to-point address: no module lies in its subnet
            return std::vector<TLocalAddr>{own};
        });
        QTest::mouseClick(Find<QPushButton>("cxButton8"), Qt::LeftButton);
        QVERIFY(CheckedRows().isEmpty());
        const QString warning =
            GetResText("resDevDiffNetwork") +
            QStringLiteral(":\n[%1,%2,%3]")
                .arg(View()->topLevelItem(0)->text(colIp), View()->topLevelItem(0)->text(colName), RowMac(0));
        QVERIFY2(LogText().contains(warning), qPrintable(LogText().right(600)));
        QVERIFY(!List()->RowDevice(0)->PingReply);
        QVERIFY(!RightClick(0)->isVisible());
        ClickCell(1, colName);
        QVERIFY(List()->RowDevice(1)->Queue().IsEmpty());
        List()->SetLocalAddrSource({}); // the real addresses: the modules share the tool's subnet
        ClickCell(1, colSel);
        QCOMPARE(CheckedRows(), QList<int>{1});
        QVERIFY(List()->RowDevice(1)->PingReply);
    }

    void clearListEmptiesRowsRegistryAndCurrentDevice() {
        if (!ListFleet(10)) return;
        ClickCell(4, colSel);
        QVERIFY(Current());
        QTest::mouseClick(Find<QPushButton>("cxButtonClearLvDevs"), Qt::LeftButton);
        QCOMPARE(List()->RowCount(), 0);
        QCOMPARE(Devs()->Count(), 0);
        QVERIFY(!Current());
        QVERIFY(!Find<QWidget>("RzToolbarPfm")->isVisible());
        Search(10); // the modules are found again as new devices
    }

    // Save-all writes to the checked devices, or to the current one while none is checked; a busy device is
    // refused on its own.
    void saveAllGoesToTheCheckedDevicesOrTheCurrentOne() {
        QTemporaryDir states;
        if (!ListFleet(5, {"--state", states.path(), "--latency", "30"})) return;
        ClickCell(0, colName); // read: fills the panel, becomes the current device
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("Query success-%1-[PWR]").arg(RowName(0))),
                                 10000);
        WaitQueuesEmpty();
        Find<QLineEdit>("cxtxtdtCH")->setText("17");
        ClickCell(1, colSel);
        ClickCell(3, colSel);
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton); // both still busy
        QCOMPARE(LogText().count("Please wait a moment !"), 2);
        for (int row : {1, 3})
            QTRY_VERIFY_WITH_TIMEOUT(
                LogText().contains(QStringLiteral("Set success-%1-[Z]").arg(RowName(row))), 20000);
        WaitQueuesEmpty();
        const auto savedCh = [&](int AiRow) {
            QFile f(states.filePath(RowMac(AiRow) + ".json"));
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("\"CH\": \"17\"");
        };
        QVERIFY(savedCh(1));
        QVERIFY(savedCh(3));
        QVERIFY(!savedCh(0));
        QCOMPARE(LogText().count("Set success-" + RowName(1) + "-[CH]"), 1);

        // None checked: the current device, the row last clicked, is written.
        ClickCell(1, colSel);
        ClickCell(3, colSel);
        ClickCell(4, colSel);
        ClickCell(4, colSel);
        QVERIFY(CheckedRows().isEmpty());
        QCOMPARE(Current(), List()->RowDevice(4));
        QVERIFY(Find<QWidget>("RzToolbarPfm")->isVisible()); // the command bar serves the current module
        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("Set success-%1-[Z]").arg(RowName(4))),
                                 20000);
        WaitQueuesEmpty();
        QVERIFY(savedCh(4));
        for (int row : {0, 2})
            QVERIFY(!savedCh(row));
    }

    // Save-all and factory reset on several modules end with one summary line, each row shows its result
    // (a failed one says why in its tool tip), "Check failed" checks exactly the failed rows, and the reset
    // asks with the number of modules. The counts under the list follow.
    void batchEndsWithASummaryAndMarksEachRow() {
        udpTrxCreated = [](TUdpTrx* ATrx) { ATrx->SetQueueParams(300, 1); };
        if (!ListFleet(4)) return;
        const QString ip = TestNet::ModuleIp(4);
        // Found by the search, takes every command, answers none.
        TModsimUdp deaf({"--model", "1", "--addr", ip, "--drop-every", "1"});
        QVERIFY(deaf.Ok());
        Search(5);
        const int deafRow = RowOfIp(ip);
        QVERIFY(deafRow >= 0);
        const int readRow = deafRow == 0 ? 1 : 0;
        ClickCell(readRow, colName);
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains(QStringLiteral("Query success-%1-[PWR]").arg(RowName(readRow))), 10000);
        WaitQueuesEmpty();
        QTest::mouseClick(Find<QPushButton>("cxButton8"), Qt::LeftButton);
        QCOMPARE(CheckedRows().size(), 5);
        QCOMPARE(Find<QLabel>("lblDevCounts")->text(), QString("5 listed, 5 checked"));
        QVERIFY(!Find<QPushButton>("cxButtonCheckFailed")->isEnabled());

        QTest::mouseClick(Find<QPushButton>("btnSet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Saved to 4 of 5 modules; failed: 1 (time-out on WMODE)"),
                                 20000);
        QCOMPARE(LogText().count("Saved to "), 1);
        for (int row = 0; row < 5; ++row)
            QCOMPARE(RowText(row, colResult), QString(row == deafRow ? "failure" : "success"));
        QCOMPARE(View()->topLevelItem(deafRow)->toolTip(colResult), QString("time-out on WMODE"));
        Shot("network_batch_result.png");

        QTest::mouseClick(Find<QPushButton>("cxButtonCheckFailed"), Qt::LeftButton);
        QCOMPARE(CheckedRows(), QList<int>{deafRow});
        QCOMPARE(Find<QLabel>("lblDevCounts")->text(), QString("5 listed, 1 checked"));

        confirmAnswer = true;
        QTest::mouseClick(Find<QPushButton>("ButtonRecover"), Qt::LeftButton);
        QVERIFY2(!confirmations.isEmpty() && confirmations.last().contains("Modules to reset: 1."),
                 qPrintable(confirmations.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains("Factory reset on 0 of 1 modules; failed: 1 (time-out on RELD)"), 20000);
        QCOMPARE(RowText(readRow, colResult), QString("success")); // another command's mark stays
    }

    // The word and port of the search drop-down reach the transceiver and the Search settings at once; the
    // local address combo lists this computer's addresses and is kept in SoftCfg.ini.
    void searchSettings() {
        if (!SkipOutsideTheTestNetwork()) return;
        StartFleet(1, 3);
        OpenNetwork(VariantA(), 1);
        List()->SetSearchWaitMs(1000); // every answer is in before the search is judged
        auto* word = Find<QLineEdit>("dxBarEditSearchWord");
        auto* port = Find<QLineEdit>("dxBarEditSearchPort");
        QCOMPARE(word->text(), DefaultSearchWord);
        QCOMPARE(port->text(), QString("48899"));
        word->setText("Nobody.Find");
        QCOMPARE(gIniSearch->SearchWord(), QString("Nobody.Find"));
        Trigger("ActionSearch");
        QTest::qWait(300);
        QCOMPARE(List()->RowCount(), 0);
        // A search nobody answered says so, once per local address searched.
        const QString nobody = "No module answered 'Nobody.Find' on port 48899 from " + TestNet::ToolIp();
        QCOMPARE(LogText().count(nobody), 1);
        // A port that is no port shows the port searched once the search runs.
        port->setText("70000");
        QCOMPARE(gIniSearch->SearchPort(), 48899);
        word->setText(DefaultSearchWord);
        Search(3);
        QCOMPARE(port->text(), QString("48899"));
        QCOMPARE(LogText().count("No module answered"), 1);

        auto* loIp = Find<QComboBox>("dxBarComboLoIp");
        QVERIFY(!loIp->isVisible());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(loIp, &press);
        QVERIFY(loIp->findText(TestNet::ToolIp()) >= 0);
        loIp->setEditText(TestNet::ToolIp());
        CloseWindow();
        QCOMPARE(TIniFile("SoftCfg.ini").ReadString("Combos", "dxBarComboLoIp", ""), TestNet::ToolIp());
    }

    // A search updates the row of a module already listed: its new version after an upgrade, its new address
    // after it moved (one row, whose tool tip says where it answered before). When another module takes
    // that address over, the module is found at its next address; each row stays with its module.
    void searchKeepsTheRowsTrue() {
        if (!SkipOutsideTheTestNetwork()) return;
        const QString mac = "02000A0900B1", other = "02000A0900B0";
        const auto start = [&](const QStringList& AArgs, int AiModules = 1) {
            sim.reset(); // the last one has let its address go
            sim = std::make_unique<TModsimUdp>(QStringList{"--model", "1"} + AArgs, AiModules);
            QVERIFY2(sim->Ok(), sim->Stderr().constData());
        };
        start({"--addr", TestNet::ModuleIp(0), "--mac", mac, "--version", "V1.0.5"});
        OpenNetwork(VariantA(), 1);
        Search(1);
        TDevice* dev = List()->RowDevice(0);
        QCOMPARE(RowText(0, colVer), QString("V1.0.5"));

        start({"--addr", TestNet::ModuleIp(0), "--mac", mac, "--version", "V1.1.0"}); // upgraded
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(RowText(0, colVer), QString("V1.1.0"), 5000);
        QCOMPARE(List()->RowCount(), 1);

        start({"--addr", TestNet::ModuleIp(3), "--mac", mac}); // moved
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(RowText(0, colIp), TestNet::ModuleIp(3), 5000);
        QCOMPARE(List()->RowCount(), 1);
        QCOMPARE(List()->RowDevice(0), dev);
        QTRY_VERIFY(dev->Reachable());
        QVERIFY2(
            View()->topLevelItem(0)->toolTip(colIp).contains("Moved: answered from " + TestNet::ModuleIp(0)),
            qPrintable(View()->topLevelItem(0)->toolTip(colIp)));
        QVERIFY(LogText().contains(mac + " moved: it answers from " + TestNet::ModuleIp(3)));
        ClickCell(0, colName); // read at the new address
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText().contains("Query success-" + mac + " " + TestNet::ModuleIp(3) + "-[PWR]"), 10000);
        WaitQueuesEmpty();
        ClickCell(0, colSel);
        QCOMPARE(CheckedRows(), QList<int>{0});

        // Another module answers from that address now: the row says so and is refused, but its mark can
        // be taken off.
        start({"--addr", TestNet::ModuleIp(3), "--mac", other});
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(List()->RowCount(), 2, 5000);
        QCOMPARE(dev->Reach, TReach::rhAddressTaken);
        QVERIFY(ShownUnreachable(0, other + " answers from " + TestNet::ModuleIp(3) + ":48899 now"));
        const int sent = LogText().count("-> " + TestNet::ModuleIp(3) + ":48899");
        ClickCell(0, colName);
        QVERIFY(LogText().contains(RowName(0) + ": " + other + " answers from this address now"));
        QVERIFY(dev->Queue().IsEmpty());
        ClickCell(0, colSel);
        QVERIFY(CheckedRows().isEmpty());
        ClickCell(0, colSel);
        QVERIFY(CheckedRows().isEmpty());
        QCOMPARE(LogText().count("-> " + TestNet::ModuleIp(3) + ":48899"), sent);
        Shot("network_address_taken.png");

        // Ours answers from the next address: found again there.
        start({"--addr", TestNet::ModuleIp(3), "--mac", other, "--fleet", "2"}, 2);
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(RowText(0, colIp), TestNet::ModuleIp(4), 5000);
        QTRY_VERIFY(dev->Reachable());
        QCOMPARE(List()->RowCount(), 2);
        QCOMPARE(RowMac(1), other);
        QCOMPARE(RowText(1, colIp), TestNet::ModuleIp(3));
        Shot("network_rows_stay_true.png");
    }

    // A module that stops answering is marked at the next search; "Refresh" asks that module alone and
    // clears the mark once it answers; a read that times out marks it too.
    void silentModuleIsMarkedUntilItAnswers() {
        udpTrxCreated = [](TUdpTrx* ATrx) { ATrx->SetQueueParams(300, 1); };
        if (!ListFleet(2)) return;
        const QString ip = TestNet::ModuleIp(2);
        auto lone = std::make_unique<TModsimUdp>(QStringList{"--model", "1", "--addr", ip});
        QVERIFY(lone->Ok());
        Search(3);
        const int row = RowOfIp(ip);
        QVERIFY(row >= 0);
        QTRY_VERIFY(List()->RowDevice(row)->Reachable());
        QVERIFY(!ShownUnreachable(row, "Unreachable"));

        lone.reset();
        Trigger("ActionSearch");
        QVERIFY(ShownUnreachable(row, "Unreachable: no answer to the last search"));
        for (int i = 0; i < 3; ++i)
            if (i != row) QTRY_VERIFY(List()->RowDevice(i)->Reachable());
        Shot("network_unreachable_row.png");

        QMenu* popup = RightClick(row);
        QTRY_VERIFY(popup->isVisible());
        Trigger("dxBarLargeButtonLvRefresh");
        popup->hide();
        QVERIFY(ShownUnreachable(row, "no answer to the last search"));
        QVERIFY(LogText().contains("-> " + ip + ":48899")); // the refresh went to the module alone

        lone = std::make_unique<TModsimUdp>(QStringList{"--model", "1", "--addr", ip}); // back
        QVERIFY(lone->Ok());
        popup = RightClick(row);
        QTRY_VERIFY(popup->isVisible());
        Trigger("dxBarLargeButtonLvRefresh");
        popup->hide();
        QTRY_VERIFY_WITH_TIMEOUT(List()->RowDevice(row)->Reachable(), 5000);
        QVERIFY(View()->topLevelItem(row)->toolTip(colName).isEmpty());
        QCOMPARE(List()->RowCount(), 3);

        lone.reset();
        ClickCell(row, colName);
        QTRY_VERIFY_WITH_TIMEOUT(ShownUnreachable(row, "Unreachable: no answer to the last command"), 10000);
        QVERIFY(LogText().contains(GetResText("resRequestTimedOut") + "-" + RowName(row) + "-["));
    }

    void variantBReadsItsModel() {
        if (!ListFleet(3, {}, VariantB(), 3)) return;
        ClickCell(1, colName);
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(QStringLiteral("Query success-%1-[MCU]").arg(RowName(1))),
                                 10000);
        QVERIFY(!LogText().contains("[WMODE]"));
        QCOMPARE(Find<QLabel>("cxlblVerValue")->text(), QString("V2.1.3"));
    }

    // Orvex-LoRa-A 1 --udp: network operation from the start, with a search.
    void udpArgumentStartsInNetworkOperation() {
        if (!SkipOutsideTheTestNetwork()) return;
        StartFleet(1, 10);
        QFile::remove(GetCfgIniPath());
        int rows = -1;
        bool network = false;
        bool paneWide = false;
        TEntryHooks hooks;
        hooks.Window.Message = [](const QString&) {};
        hooks.WindowCreated = [](TfrmMain& AWindow) {
            AWindow.DeviceList()->SetSearchWaitMs(50);
            AWindow.resize(1600, 780); // what a 1920-pixel screen gives it (offscreen is smaller)
        };
        hooks.RunLoop = [&](TfrmMain& AWindow) {
            (void)QTest::qWaitFor([&] { return AWindow.DeviceList()->RowCount() == 10; }, 5000);
            rows = AWindow.DeviceList()->RowCount();
            network = AWindow.OperationMode()->IsNetwork() &&
                      AWindow.findChild<QGroupBox*>("cxGroupBoxDevs")->isVisible();
            // The pane opened wide enough for every column.
            const QTreeWidget* view = AWindow.DeviceList()->ListView();
            paneWide =
                QTest::qWaitFor([&] { return view->header()->length() <= view->viewport()->width(); }, 2000);
            return 0;
        };
        QCOMPARE(RunConfigToolWith({"Orvex-LoRa-A", "1", "--udp"}, VariantA(), hooks), 0);
        QCOMPARE(rows, 10);
        QVERIFY(network);
        QVERIFY(paneWide);
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }

    // Two hundred and fifty modules answer at once: the list fills while the window keeps answering. Ten of
    // them stop answering: the next search marks their rows and no other.
    void twoHundredFiftyModulesFillTheListWithoutFreezing() {
        if (!SkipOutsideTheTestNetwork()) return;
        StartFleet(1, 240);
        TModsimUdp ten({"--model", "1", "--fleet", "10", "--addr", TestNet::ModuleIp(240)}, 10);
        QVERIFY(ten.Ok());
        OpenNetwork(VariantA(), 1);
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer beat;
        beat.setInterval(5);
        connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        beat.start();
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(List()->RowCount(), 250, 10000);
        const qint64 filled = clock.elapsed();
        beat.stop();
        qInfo("250 rows after %lld ms; the longest the window went without handling an event: %lld ms",
              filled, longest);
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
        QTest::mouseClick(Find<QPushButton>("cxButton8"), Qt::LeftButton);
        QCOMPARE(CheckedRows().size(), 250);

        QVERIFY(ten.Stop());
        List()->SetSearchWaitMs(1000);
        Trigger("ActionSearch");
        const auto silent = [&] {
            QStringList ips;
            for (int i = 0; i < List()->RowCount(); ++i)
                if (!List()->RowDevice(i)->Reachable()) ips.append(RowText(i, colIp));
            return ips;
        };
        QTRY_COMPARE_WITH_TIMEOUT(silent().size(), 10, 10000);
        for (const QString& ip : silent())
            QVERIFY2(QHostAddress(ip).toIPv4Address() >= QHostAddress(TestNet::ModuleIp(240)).toIPv4Address(),
                     qPrintable(ip));
        QCOMPARE(List()->RowCount(), 250);
        View()->scrollToItem(View()->topLevelItem(RowOfIp(silent().first())),
                             QAbstractItemView::PositionAtCenter);
        Shot("network_250_rows.png");
    }
};

QTEST_MAIN(TstNetwork)
#include "tst_network.moc"
