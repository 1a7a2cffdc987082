// The firmware upgrade dialog in a test network, opened as the device list opens it, against simulated
// modules: its fields and title, the start button (a double click starts one attempt), a refused start and
// why, the path bar with its failure marks, a tag mismatch, a module that loses the first upgrade-mode
// packet, two dialogs at once and where they open, the settings it keeps, Esc and the close button asking
// before they end an attempt, and a thousand upgrades from the real main window's device list. Screenshots
// go to screenshots/ in the build folder.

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
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

namespace {
const QString Sample = QStringLiteral(ORVEX_SOURCE_DIR "/tools/modsim/firmware/RN3X-A_V1.1.0.fw");

// Answers every question box that shows while it lives with one button, and keeps what each asked.
class TBoxAnswerer {
public:
    explicit TBoxAnswerer(QMessageBox::StandardButton AButton) {
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this, AButton] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == FLast) return;
            FLast = box;
            Asked.append(box->text());
            box->button(AButton)->click();
        });
        FTimer.start();
    }
    QStringList Asked;

private:
    QTimer FTimer;
    QPointer<QMessageBox> FLast; // answered already, still going
};

int Count(const QByteArray& AText, const QByteArray& AWhat) {
    return static_cast<int>(AText.count(AWhat));
}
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
    // The dialogs as they lie on the screen, each under a strip with its title (the window frame's).
    static void ShotTogether(const QList<QWidget*>& AWindows, const QString& AsName) {
        constexpr int TitleHeight = 22;
        QRect all;
        for (QWidget* w : AWindows)
            all |= QRect(w->pos(), w->size() + QSize(0, TitleHeight));
        QImage image(all.size(), QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        QPainter painter(&image);
        for (QWidget* w : AWindows) {
            const QPoint at = w->pos() - all.topLeft();
            painter.fillRect(QRect(at, QSize(w->width(), TitleHeight)), QColor(60, 90, 140));
            painter.setPen(Qt::white);
            painter.drawText(QRect(at + QPoint(6, 0), QSize(w->width() - 6, TitleHeight)), Qt::AlignVCenter,
                             w->windowTitle());
            painter.drawPixmap(at + QPoint(0, TitleHeight), w->grab());
        }
        painter.end();
        QDir().mkpath("screenshots");
        QVERIFY(image.save("screenshots/" + AsName));
    }
    static QString Title(TDevice* ADev) {
        return "Firmware upgrade \u2014 " + ADev->DsMac + ' ' + ADev->BindPeerIP();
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
        QCOMPARE(dialog->windowTitle(), Title(found[0]));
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

    // Esc and the close button ask first while an attempt runs, once. No keeps it running; yes ends it at
    // once: the module's requests reach nobody, the server stops, a new dialog for the module starts straight
    // away, and the closed dialog is freed.
    void escAndTheCloseButtonAskThenEndTheAttempt_data() {
        QTest::addColumn<bool>("esc");
        QTest::newRow("Esc") << true;
        QTest::newRow("close button") << false;
    }
    void escAndTheCloseButtonAskThenEndTheAttempt() {
        QFETCH(bool, esc);
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "silent"});
        QVERIFY(sim.Ok());
        Search(1);
        QPointer<TFrmDevReflo> first = Open(found[0]);
        const auto closeIt = [&] {
            if (esc)
                QTest::keyClick(first, Qt::Key_Escape);
            else
                first->close(); // what the title bar's close button does
        };
        QTest::mouseClick(StartButton(first), Qt::LeftButton);
        QVERIFY(first->GetbEnable());
        QVERIFY(server->ObserverDevIpExists(TestNet::ModuleIp()));
        const QString question = "The firmware upgrade of " + found[0]->DsMac + ' ' + TestNet::ModuleIp() +
                                 " is running: closing ends it. Close anyway?";
        {
            TBoxAnswerer no(QMessageBox::No);
            closeIt();
            QCOMPARE(no.Asked, QStringList{question});
        }
        QVERIFY(first && first->isVisible());
        QVERIFY(first->GetbEnable());
        QVERIFY(server->ObserverDevIpExists(TestNet::ModuleIp()));
        {
            TBoxAnswerer yes(QMessageBox::Yes);
            closeIt();
            QCOMPARE(yes.Asked, QStringList{question});
        }
        QVERIFY(!server->ObserverDevIpExists(TestNet::ModuleIp())); // before the event loop runs again
        QVERIFY(!server->GetbServerActive());
        QTRY_VERIFY(!first);

        QPointer<TFrmDevReflo> second = Open(found[0]);
        QTest::mouseClick(StartButton(second), Qt::LeftButton);
        QVERIFY(second->GetbEnable());
        QCOMPARE(StartHint(second)->text(), QString());
        // Idle again, it closes without a question.
        second->SetbEnable(false);
        TBoxAnswerer none(QMessageBox::No);
        second->close();
        QVERIFY(none.Asked.isEmpty());
        QTRY_VERIFY(!second);
    }

    // From the real window: a thousand upgrades of a module one after another (each started, and ended by
    // Esc or the close button, each asking once, or by a refusal), then the window closed with one still
    // running: it asks once, and keeps both on a no. Nothing stays behind: no dialog, no running timer, no
    // observer, no listening server.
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
        auto yes = std::make_unique<TBoxAnswerer>(QMessageBox::Yes);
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
        QCOMPARE(yes->Asked.size(), 667); // once for each attempt ended while it ran
        yes.reset();
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 0);
        QCOMPARE(ActiveTimers(window.get()), timersBefore);

        // Closing the window asks once for the running upgrade, and ends it on a yes.
        TFrmDevReflo* last = openFromThePopup();
        QVERIFY(last);
        QTest::mouseClick(StartButton(last), Qt::LeftButton);
        QVERIFY(last->GetbEnable());
        confirmations.clear();
        confirmAnswer = false;
        window->close();
        QCOMPARE(confirmations, QStringList{"The firmware upgrade of " + last->Upgrade().Who() +
                                            " is running: closing ends it. Close anyway?"});
        QVERIFY(window->isVisible());
        QVERIFY(last->isVisible() && last->GetbEnable());
        confirmAnswer = true;
        window->close();
        QCOMPARE(confirmations.size(), 2);
        Flush();
        QCOMPARE(window->findChildren<TFrmDevReflo*>().size(), 0);
        QCOMPARE(ActiveTimers(window.get()), timersBefore);
        QUdpSocket port67; // the server stopped with its last upgrade
        QVERIFY(port67.bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));
    }

    // A double click, and clicks queued behind it, start one attempt: the module receives one upgrade-mode
    // packet. Its BOOTP request is one line in the log; the bytes only with debug on.
    void aDoubleClickStartsOneAttempt() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--verbose"});
        QVERIFY(sim.Ok());
        Search(1);
        // Without resends: every upgrade-mode packet in the log is an attempt's first.
        TFrmDevReflo* dialog =
            Open(found[0], {TRefloTiming::DefaultStepSeconds, TRefloTiming::DefaultSecondMs, 0});
        QPushButton* start = StartButton(dialog);
        const auto upModePackets = [this] {
            int n = 0;
            for (const TLogEntry& e : log->Entries())
                n += e.sHead.contains(":9 -> " + TestNet::ModuleIp() + ":9") ? 1 : 0;
            return n;
        };
        // A double click: press, release, the second press (a double-click event), release.
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!start->isEnabled());
        QTest::mouseDClick(start, Qt::LeftButton);
        QTest::mouseRelease(start, Qt::LeftButton);
        // Clicks on their way meanwhile: one on the button, one straight to its handler.
        QMetaObject::invokeMethod(
            start, [start] { start->click(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            start, [start] { emit start->clicked(false); }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
        QCOMPARE(Bar(dialog)->ItemText(2), QString("3. Transfer the file(success)"));
        QCOMPARE(upModePackets(), 1);
        QCOMPARE(Count(sim.Stderr(), "upgrade mode;"), 1);
        const QStringList lines = log->Messages().filter(QRegularExpression(
            "^request of " + found[0]->DsMac +
            ", xid 0x[0-9a-f]{8}, firmware tag R3XA, from 0\\.0\\.0\\.0:68 on " +
            QRegularExpression::escape(TestNet::ToolIp()) +
            " \\(client 0\\.0\\.0\\.0, your 0\\.0\\.0\\.0, server 0\\.0\\.0\\.0\\): for the upgrade of " +
            QRegularExpression::escape(TestNet::ModuleIp()) + "$"));
        QCOMPARE(lines.size(), 1);
        const auto bootpDumps = [this] {
            int n = 0;
            for (const TLogEntry& e : log->Entries())
                n += e.sHead.contains("[BOOTP]") && e.sHead.contains("<- 0.0.0.0:68") ? 1 : 0;
            return n;
        };
        QCOMPARE(bootpDumps(), 0);

        bDebug = true;
        const auto debugOff = qScopeGuard([] { bDebug = false; });
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
        QCOMPARE(bootpDumps(), 1);
        QCOMPARE(upModePackets(), 2);
        QCOMPARE(Count(sim.Stderr(), "upgrade mode;"), 2);
    }

    // The step and the log say which tag the module asked for and which the file carries.
    void aTagMismatchSaysBothTags() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-tag", "R52B"});
        QVERIFY(sim.Ok());
        Search(1);
        TFrmDevReflo* dialog = Open(found[0]);
        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Bar(dialog)->ItemFailed(1), 10000);
        QCOMPARE(Bar(dialog)->ItemText(0), QString("1. Enter upgrade state(success)")); // the module asked
        QCOMPARE(Bar(dialog)->ItemText(1),
                 QString("2. Verify upgrade info(Firmware does not match: module R52B, file R3XA)"));
        QVERIFY(StartButton(dialog)->isEnabled());
        bool logged = false;
        for (const TLogEntry& e : log->Entries())
            logged |= e.sHead.contains(found[0]->DsMac + ' ' + TestNet::ModuleIp()) &&
                      e.sMsg == "Firmware does not match: module R52B, file R3XA";
        QVERIFY(logged);
        Shot(dialog, "devreflo_tag_mismatch.png");
    }

    // The module misses the first upgrade-mode packet: the next one, a few seconds on, brings it, well
    // before step 1 would time out (a count-down second lasts 250 ms here: the packet goes again after
    // 1.25 s, the step times out after 7.75 s).
    void aModuleThatLosesTheFirstPacketIsUpgradedInTime() {
        TModsimUdp sim(
            {"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "lose-first", "--verbose"});
        QVERIFY(sim.Ok());
        Search(1);
        TFrmDevReflo* dialog = Open(found[0], {TRefloTiming::DefaultStepSeconds, 250});
        QTest::mouseClick(StartButton(dialog), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(StartButton(dialog)->isEnabled(), 15000);
        QCOMPARE(Bar(dialog)->ItemText(0), QString("1. Enter upgrade state(success)"));
        QCOMPARE(Bar(dialog)->ItemText(2), QString("3. Transfer the file(success)"));
        QVERIFY(sim.Stderr().contains("upgrade-mode packet lost"));
        QCOMPARE(Count(sim.Stderr(), "upgrade mode;"), 1);
        QCOMPARE(Version(found[0]), QString("V1.1.0"));
    }

    // Where a further dialog opens: a step on from the last, back to the screen's edge where it would leave
    // the screen, never exactly on an open one.
    void cascadedPositions_data() {
        QTest::addColumn<QList<QPoint>>("open");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("size");
        const QSize size(300, 200);
        QTest::newRow("the first") << QList<QPoint>{} << QPoint(100, 100) << size;
        QTest::newRow("after the last one opened")
            << QList<QPoint>{{300, 300}, {120, 150}} << QPoint(150, 180) << size;
        QTest::newRow("at the bottom: back to the top")
            << QList<QPoint>{{200, 390}} << QPoint(230, 0) << size;
        QTest::newRow("at the right: back to the left")
            << QList<QPoint>{{490, 100}} << QPoint(0, 130) << size;
        QTest::newRow("on an open one: a step on")
            << QList<QPoint>{{130, 130}, {100, 100}} << QPoint(160, 160) << size;
        QTest::newRow("wider than the screen: on from the left edge")
            << QList<QPoint>{{0, 100}} << QPoint(30, 130) << QSize(900, 200);
    }
    void cascadedPositions() {
        QFETCH(QList<QPoint>, open);
        QFETCH(QSize, size);
        QTEST(CascadedPosition({100, 100}, open, size, {0, 0, 800, 600}, 30), "at");
    }

    void twoDialogsUpgradeTwoModulesAtOnce() {
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        Search(2);
        const QString fileA = FirmwareFile("a.fw", "R3XA", "V1.1.0");
        const QString fileB = FirmwareFile("b.fw", "R3XA", "V1.3.0", 4000);
        TFrmDevReflo* a = Open(found[0], TRefloTiming{});
        TFrmDevReflo* b = Open(found[1], TRefloTiming{});
        // Each names its module, and the second opens a step down and right of the first, on the screen.
        QCOMPARE(a->windowTitle(), Title(found[0]));
        QCOMPARE(b->windowTitle(), Title(found[1]));
        const QPoint step = b->pos() - a->pos();
        QVERIFY2(step.x() > 0 && step.x() == step.y(),
                 qPrintable(QString("%1,%2").arg(step.x()).arg(step.y())));
        const QRect screen = mainWindow->screen()->availableGeometry();
        QVERIFY(screen.contains(a->pos()) && screen.contains(b->pos()));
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
        QCOMPARE(asked, QString("Firmware (*.bin *.fw);;Bin File (*.bin);;All File (*)"));
        // A cancelled file dialog leaves the path as it was.
        a->SetHooks({[](QWidget*, const QString&) { return QString(); }});
        QTest::mouseClick(Find<QToolButton>(a, "cxButtonEditFileButton"), Qt::LeftButton);
        QCOMPARE(Find<QLineEdit>(a, "cxButtonEditFile")->text(), fileA);
        QVERIFY(Find<QCheckBox>(a, "cxCheckBoxNoChkMac")->isChecked());
        QTest::mouseClick(StartButton(a), Qt::LeftButton);
        QTest::mouseClick(StartButton(b), Qt::LeftButton);
        // A third dialog for the first module's address is refused while the first runs; it opens cascaded
        // from the second.
        TFrmDevReflo* third = Open(found[0]);
        QCOMPARE(third->pos(), b->pos() + step);
        ShotTogether({a, b, third}, "devreflo_cascaded.png");
        QTest::mouseClick(StartButton(third), Qt::LeftButton);
        QVERIFY(StartButton(third)->isEnabled());
        QVERIFY(!third->GetbEnable());
        // The main window closing asks once for both, and a no keeps them running.
        QStringList questions;
        QVERIFY(!CloseDeviceUpgrades(mainWindow.get(), [&](const QString&, const QString& AsText) {
            questions.append(AsText);
            return false;
        }));
        QCOMPARE(questions, QStringList{"2 firmware upgrades are running: closing ends them. Close anyway?"});
        QVERIFY(a->GetbEnable() && b->GetbEnable() && a->isVisible() && third->isVisible());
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
