// A stranger flooding the window in network operation, in a private test network (scripts/testnet): the
// window keeps answering clicks, its memory stays within the log's byte limit plus a fixed margin, the
// stranger's datagrams are logged bounded and escaped, and a module is still read meanwhile. The upgrade
// server's ports likewise.
#include "../../common/uBootpSample.h"
#include "../../common/uHeapInUse.h"
#include "../../integration/common/uTestNet.h"
#include "../common/uWindowFixture.h"
#include "uFloodPeer.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "infra/uProcessSettings.h"
#include "link/uUdpSvr.h"
#include "link/uUdpTrx.h"
#include "reflash/uRefloSvr.h"
#include "workbench/uDeviceList.h"
#include "workbench/uLanguageMenu.h"
#include "workbench/uOperationMode.h"
#include "workbench/variant_a/uVariantA.h"

#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {

// What a stranger floods with: a forged log line at the front, then bytes of every value.
const QByteArray ForgedHead = "X\r\n>[Warn][13:45:07:123]\r\nforged\x1b[2J";

// The longest a posted event waited, and the median, in ms.
QString Waits(const std::vector<double>& AWaits) {
    if (AWaits.empty()) return QStringLiteral("no probe ran");
    return QStringLiteral("%1 probes, median %2 ms, longest %3 ms")
        .arg(AWaits.size())
        .arg(AWaits[AWaits.size() / 2], 0, 'f', 1)
        .arg(AWaits.back(), 0, 'f', 1);
}

} // namespace

class TstFlood : public QObject, public TWindowFixture {
    Q_OBJECT

    std::unique_ptr<TModsimUdp> sim;

    TDeviceList* List() { return window->DeviceList(); }
    TLogView* Log() { return Find<TLogView>("cxRichEditLog"); }

    bool SkipOutsideTheTestNetwork() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QTest::qSkip(qPrintable(reason), __FILE__, __LINE__);
        return reason.isEmpty();
    }
    // The newest entry whose head holds AsHead and message AsMsg, from the end back; -1 for none.
    qint64 FindEntry(const QString& AsHead, const QString& AsMsg) {
        const TLogStore& store = Log()->Store();
        for (qint64 e = store.Count() - 1; e >= 0; --e)
            if (store.Head(e).contains(AsHead) && store.Msg(e).contains(AsMsg)) return e;
        return -1;
    }
    // The device of a row read through the list's popup, as a technician would.
    void ReadRow(int AiRow) {
        QTreeWidget* view = List()->ListView();
        const QPoint pos = view->visualItemRect(view->topLevelItem(AiRow)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
        Trigger("dxBarLargeButtonLvQuery");
        Find<QMenu>("dxBarPopupMenuLv")->hide();
    }

private slots:
    void initTestCase() {
        QFile::remove(GetLanguageIniPath());
        QFile::remove("SoftCfg.ini");
        CreateProcessSettings(QDir::current().filePath("Cfg.ini"));
    }
    void cleanup() {
        CloseWindow();
        sim.reset();
    }
    void cleanupTestCase() { SaveAndFreeProcessSettings(QDir::current().filePath("Cfg.ini")); }

    void aStrangersFloodLeavesTheWindowUsable() {
        if (!SkipOutsideTheTestNetwork()) return;
        sim = std::make_unique<TModsimUdp>(
            QStringList{"--model", "1", "--fleet", "3", "--addr", TestNet::ModuleIp()}, 3);
        QVERIFY2(sim->Ok(), sim->Stderr().constData());
        Create(VariantA(), 1);
        List()->SetSearchWaitMs(50);
        Trigger("ActionUseUdp");
        QVERIFY(window->OperationMode()->IsNetwork());
        window->Languages()->SelectLanguage(-1);
        Trigger("ActionSearch");
        QTRY_COMPARE_WITH_TIMEOUT(List()->RowCount(), 3, 5000);
        const qint64 limit = 2 << 20;
        Log()->SetByteLimit(limit);
        QTest::qWait(200);
        const std::size_t heapBefore = HeapInUse();

        TFloodPeer::TPlan plan;
        plan.sFromIp = TestNet::ModuleIp(7);
        plan.sToIp = TestNet::ToolIp();
        plan.iPerSecond = 2000;
        plan.dSeconds = 30; // at most: it is stopped once the read is done and the log has overflowed
        plan.Head = ForgedHead;
        TFloodPeer flood;
        QString error;
        TAnswerProbe probe;
        QVERIFY2(flood.Start(plan, error), qPrintable(error));

        // A click on "清空" (the log's clear button) posted as the window system would, during the flood.
        QTest::qWait(300);
        auto* clear = Find<QPushButton>("cxButton10");
        QElapsedTimer clickClock;
        qint64 clickedAfter = -1;
        connect(clear, &QPushButton::clicked, this, [&] { clickedAfter = clickClock.elapsed(); });
        const QPoint centre = clear->rect().center();
        clickClock.start();
        QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonPress, centre,
                                                           clear->mapToGlobal(centre), Qt::LeftButton,
                                                           Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                           clear->mapToGlobal(centre), Qt::LeftButton,
                                                           Qt::NoButton, Qt::NoModifier));
        QTRY_VERIFY(clickedAfter >= 0);
        const qint64 clearedAt = Log()->Store().Dropped();

        // A module is read meanwhile, its answers taken between the stranger's datagrams.
        QElapsedTimer readClock;
        readClock.start();
        ReadRow(0);
        TDevice* dev = List()->RowDevice(0);
        QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().IsEmpty(), 20000);
        const qint64 readMs = readClock.elapsed();
        int read = 0, failed = 0;
        for (int i = 0; i < dev->Orders().Count(); ++i) {
            const TOrderStatus status = dev->Orders().Items(i)->OrderStatus();
            read += status == TOrderStatus::osSuccess;
            failed += status == TOrderStatus::osFailure || status == TOrderStatus::osRequestTimedOut;
        }
        QVERIFY(read > 5);
        QCOMPARE(failed, 0);
        QVERIFY2(flood.Running(), "the flood ended before the read did");
        QTRY_VERIFY_WITH_TIMEOUT(Log()->Store().Dropped() > clearedAt + 1000, 20000);
        flood.Stop();
        QTest::qWait(300); // what is still waiting in the socket is taken
        probe.Stop();
        const std::vector<double> waits = probe.Waits();
        const std::size_t heapAfter = HeapInUse();
        const TLogStore& store = Log()->Store();
        qInfo("%lld datagrams sent; click answered after %lld ms; module read in %lld ms; %s; log %lld bytes "
              "in %lld entries, %lld gone; heap %+.1f MB",
              flood.Sent(), clickedAfter, readMs, qPrintable(Waits(waits)), store.TextBytes(), store.Count(),
              store.Dropped(), (double(heapAfter) - double(heapBefore)) / 1e6);

        // The goal, 200 ms at 10,000 datagrams/s, is measured by bench_flood in a release build; here, in a
        // build with sanitizers on a busy machine, a thread held for the length of the flood shows all the
        // same.
        QVERIFY(clickedAfter < 500);
        QVERIFY2(waits.size() > 100 && waits.back() < 500, qPrintable(Waits(waits)));
        QVERIFY(store.Dropped() > clearedAt); // the flood went on past the limit
        QVERIFY(store.TextBytes() <= limit);
        // The log's text, the layouts in sight, the device list: a fixed margin above the limit.
        QVERIFY2(heapAfter < heapBefore + limit + (16 << 20),
                 qPrintable(QString::number((double(heapAfter) - double(heapBefore)) / 1e6)));

        // The stranger's datagram: its first 256 bytes, escaped, and its length.
        const qint64 e = FindEntry(QStringLiteral("<- %1:").arg(plan.sFromIp), "");
        QVERIFY(e >= 0);
        const QString msg = store.Msg(e);
        QVERIFY2(msg.startsWith("X\n\\x3e[Warn][13:45:07:123]\nforged\\x1b[2J$%&"), qPrintable(msg));
        QVERIFY2(msg.endsWith(" … (1400 bytes, the first 256 shown)"), qPrintable(msg));
        QVERIFY(msg.size() < 256 * 4 + 50);
        Shot("flood.png");
    }

    // A burst of more datagrams than one wake-up takes, arriving while the window is busy: every one is
    // handled, from known devices and strangers alike, with no more arriving to wake the socket.
    void aBurstIsTakenWhole() {
        if (!SkipOutsideTheTestNetwork()) return;
        const QString known = TestNet::ModuleIp(6);
        TUdpSvr server;
        server.RegisterIsKnownPeer([&](const TSocketBinding& ABinding) { return ABinding.sPeerIP == known; });
        QMap<QString, int> handled;
        server.RegisterOnUDPRead(
            [&](const QByteArray&, const TSocketBinding& ABinding) { ++handled[ABinding.sPeerIP]; });
        QVERIFY(server.F5Bindings(48899));
        TFloodPeer::TPlan plan;
        plan.sToIp = TestNet::ToolIp();
        plan.iPerSecond = 20000;
        plan.dSeconds = 0.05; // 1,000 datagrams
        plan.iBytes = 100;
        TFloodPeer fromKnown, fromStranger;
        QString error;
        plan.sFromIp = known;
        QVERIFY2(fromKnown.Start(plan, error), qPrintable(error));
        plan.sFromIp = TestNet::ModuleIp(7);
        QVERIFY2(fromStranger.Start(plan, error), qPrintable(error));
        fromKnown.Wait(); // the window's thread busy meanwhile
        fromStranger.Wait();
        QTRY_COMPARE(handled.value(known), 1000);
        QTRY_COMPARE(handled.value(TestNet::ModuleIp(7)), 1000);
    }

    // Junk on the BOOTP and TFTP ports during an upgrade: logged bounded (as hex, which debug on shows), the
    // server's thread answering.
    void junkOnTheUpgradePortsIsLoggedBounded() {
        if (!SkipOutsideTheTestNetwork()) return;
        bDebug = true;
        const auto debugOff = qScopeGuard([] { bDebug = false; });
        auto sink = std::make_shared<TRecordingLogSink>();
        TRefloSvr server;
        server.CreatLogCtrl(sink);
        QVERIFY(server.StartServer());
        const auto logged = [&](const QString& AsHead) {
            for (const TLogEntry& entry : sink->Entries())
                if (entry.sHead.contains(AsHead)) return entry.sMsg;
            return QString();
        };

        TFloodPeer::TPlan plan;
        plan.sFromIp = TestNet::ModuleIp(7);
        plan.sToIp = TestNet::ToolIp();
        plan.iToPort = TRefloSvr::BootpServerPort;
        plan.iPerSecond = 1000;
        plan.dSeconds = 0.001; // one datagram
        plan.iBytes = 300;
        plan.Head = ModuleBootpRequest();
        QString error;
        TFloodPeer request;
        QVERIFY2(request.Start(plan, error), qPrintable(error));
        QTRY_VERIFY(!logged(":67 <-").isEmpty());
        QCOMPARE(logged(":67 <-"), BufToHexStr(ModuleBootpRequest().constData(), 300, " ")); // whole
        plan.iToPort = TRefloSvr::TftpPort;
        plan.iBytes = 1400;
        plan.Head = QByteArray("\x00\x01", 2) + QByteArray(1398, 'A');
        TFloodPeer tftp;
        QVERIFY2(tftp.Start(plan, error), qPrintable(error));
        QTRY_VERIFY(!logged(":69 <-").isEmpty());
        QVERIFY2(logged(":69 <-").startsWith("00 01 41 41") &&
                     logged(":69 <-").endsWith("(1400 bytes, the first 256 shown)"),
                 qPrintable(logged(":69 <-")));

        plan.iToPort = TRefloSvr::BootpServerPort;
        plan.iPerSecond = 4000;
        plan.dSeconds = 1;
        plan.Head = ForgedHead;
        TFloodPeer flood;
        TAnswerProbe probe;
        QVERIFY2(flood.Start(plan, error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(!flood.Running(), 5000); // the window's thread goes on meanwhile
        QTest::qWait(200);
        probe.Stop();
        const std::vector<double> waits = probe.Waits();
        qInfo("%lld datagrams to port 67; %lld entries; %s", flood.Sent(), qint64(sink->Entries().size()),
              qPrintable(Waits(waits)));
        QVERIFY2(!waits.empty() && waits.back() < 500, qPrintable(Waits(waits)));
        const QString junk = BufToHexStr(TFloodPeer::Datagram(plan).constData(), 256, " ") +
                             " … (1400 bytes, the first 256 shown)";
        int junkLogged = 0;
        for (const TLogEntry& entry : sink->Entries())
            junkLogged += entry.sMsg == junk;
        QVERIFY(junkLogged > 10);
    }

    // The command line's --log shows a stranger's datagram as the window does: no forged line, no escape
    // sequence reaching the terminal.
    void commandLineLogIsEscaped() {
        if (!SkipOutsideTheTestNetwork()) return;
        QProcess cli;
        cli.start(QStringLiteral(ORVEX_CLI_PATH), {"search", "--wait-ms", "2500", "--log"});
        QVERIFY(cli.waitForStarted());
        // A few a second while it searches: those after it has bound its port are logged.
        TFloodPeer::TPlan plan;
        plan.sFromIp = TestNet::ModuleIp(7);
        plan.sToIp = TestNet::ToolIp();
        plan.iPerSecond = 20;
        plan.dSeconds = 2;
        plan.iBytes = 60;
        plan.Head = ForgedHead;
        TFloodPeer peer;
        QString error;
        QVERIFY2(peer.Start(plan, error), qPrintable(error));
        QVERIFY(cli.waitForFinished(10000));
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(err.contains("\nX\n\\x3e[Warn][13:45:07:123]\nforged\\x1b[2J$%&"), err.constData());
        QVERIFY(!err.contains('\x1b'));
        QVERIFY(!err.contains("\n>[Warn][13:45:07:123]"));
    }
};

QTEST_MAIN(TstFlood)
#include "tst_flood.moc"
