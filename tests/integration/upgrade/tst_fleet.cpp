// The fleet upgrade (TRefloFleet, what orvex-cli upgrade runs and the main window shows) against simulated
// modules on the modules' host of a test network: several modules a few at a time, a module that fails
// among others that do not wait for it, the version question answered within the call, later or never,
// refused starts and the summary, and a cancel (or the engine destroyed) half-way.

#include "../common/uUpgradeFixture.h"

#include "reflash/uRefloFleet.h"

namespace {

using TPhase = TRefloFleet::TPhase;

const QString Sample = QStringLiteral(ORVEX_SOURCE_DIR "/tools/modsim/firmware/RN3X-A_V1.1.0.fw");

// The simulator's MAC of the AiIndex-th module address: 0200 and the address in hex.
QString MacOf(int AiIndex) {
    return QStringLiteral("0200%1")
        .arg(QHostAddress(TestNet::ModuleIp(AiIndex)).toIPv4Address(), 8, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

class TstFleet : public QObject, TUpgradeFixture {
    Q_OBJECT

    // What a run reported: the phases each module went through, the most upgrades at once, the phases of
    // all modules as each one ended, the finished events.
    struct TWatch {
        QList<QList<TPhase>> Phases;
        QList<std::pair<int, QList<TPhase>>> Ends;
        int iMostUpgrading = 0;
        int iFinished = 0;
        std::function<void(int)> Then; // after the event was recorded
    };

    std::unique_ptr<TRefloFleet> Fleet(TWatch& AWatch, int AiParallel, int AiRebootMs) {
        auto fleet = std::make_unique<TRefloFleet>(svr, ShortTiming());
        fleet->SetParallel(AiParallel);
        fleet->SetRebootMs(AiRebootMs);
        TRefloFleet* f = fleet.get();
        fleet->RegisterOnModule([&AWatch, f](int i) {
            AWatch.Phases.resize(f->Count());
            const TPhase now = f->Module(i).Phase;
            if (AWatch.Phases[i].isEmpty() || AWatch.Phases[i].last() != now) AWatch.Phases[i].append(now);
            AWatch.iMostUpgrading = std::max(AWatch.iMostUpgrading, f->CountOf(TPhase::fpUpgrading));
            if (now == TPhase::fpSucceeded || now == TPhase::fpFailed || now == TPhase::fpCancelled) {
                QList<TPhase> all;
                for (int m = 0; m < f->Count(); ++m)
                    all.append(f->Module(m).Phase);
                AWatch.Ends.append({i, all});
            }
            if (AWatch.Then) AWatch.Then(i);
        });
        fleet->RegisterOnFinished([&AWatch] { ++AWatch.iFinished; });
        return fleet;
    }
    // Asks the module within the call (an event loop runs meanwhile).
    void AnswerNow(TRefloFleet& AFleet) {
        AFleet.RegisterVersionQuery(
            [this](int i, const TRefloFleet::TReply& AReply) { AReply(Version(found[i])); });
    }
    QList<TRefloTarget> Targets() const {
        QList<TRefloTarget> targets;
        for (TDevice* dev : found)
            targets.append({dev->DsMac, dev->BindPeerIP(), dev->BindIP(), dev->DsVer});
        return targets;
    }
    // No upgrade of the modules is left on the server, and it has stopped.
    bool ServerLeft() const {
        for (TDevice* dev : found)
            if (svr->ObserverDevIpExists(dev->BindPeerIP())) return false;
        return !svr->GetbServerActive();
    }
    static QList<TPhase> Went(std::initializer_list<TPhase> APhases) { return QList<TPhase>(APhases); }

private slots:
    void initTestCase() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
        QVERIFY(dir.isValid());
    }
    void init() { MakeServer(); }
    void cleanup() { ResetFixture(); }

    void aFleetIsUpgradedTwoAtATime() {
        TModsimUdp sim({"--model", "1", "--fleet", "4", "--addr", TestNet::ModuleIp()}, 4);
        QVERIFY(sim.Ok());
        Search(4);
        TWatch w;
        auto fleet = Fleet(w, 2, 50);
        AnswerNow(*fleet);
        QVERIFY(fleet->Start(ReadRefloImage(Sample), Targets()));
        QCOMPARE(fleet->CountOf(TPhase::fpUpgrading), 2); // the first two began within the call
        QCOMPARE(fleet->CountOf(TPhase::fpWaiting), 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.iFinished, 1, 20000);
        QCOMPARE(w.iMostUpgrading, 2);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(w.Phases[i], Went({TPhase::fpUpgrading, TPhase::fpRestarting, TPhase::fpAsking,
                                        TPhase::fpSucceeded}));
            const TRefloFleet::TModule& m = fleet->Module(i);
            QVERIFY(m.bTransferred);
            QCOMPARE(m.sVersion, QString("V1.1.0"));
            QCOMPARE(m.sStep, QString("3. Transfer the file(success)"));
            QCOMPARE(fleet->StateText(i), QString("success: V1.1.0"));
        }
        QCOMPARE(fleet->Summary(), QString("Upgraded 4 of 4 modules to V1.1.0"));
        QVERIFY(ServerLeft());
        QTest::qWait(100);
        QCOMPARE(w.iFinished, 1);
    }

    // The second module never fetches the file: it fails by its step 2, and the others are asked and done
    // while it still waits.
    void aFailedModuleDoesNotHoldUpTheOthers() {
        TModsimUdp sim({"--model", "1", "--fleet", "3", "--addr", TestNet::ModuleIp(), "--upgrade-fault",
                        "no-fetch", "--fault-mac", MacOf(1)},
                       3);
        QVERIFY(sim.Ok());
        Search(3);
        TWatch w;
        auto fleet = Fleet(w, 3, 0);
        AnswerNow(*fleet);
        QVERIFY(fleet->Start(ReadRefloImage(Sample), Targets()));
        QTRY_COMPARE_WITH_TIMEOUT(w.iFinished, 1, 20000);
        QCOMPARE(w.Ends.size(), 3);
        for (int e = 0; e < 2; ++e) {
            QVERIFY(w.Ends[e].first != 1);
            QCOMPARE(w.Ends[e].second[1], TPhase::fpUpgrading);
        }
        const TRefloFleet::TModule& failed = fleet->Module(1);
        QCOMPARE(w.Phases[1], Went({TPhase::fpUpgrading, TPhase::fpFailed}));
        QCOMPARE(failed.sReason, QString("2. Verify upgrade info(Timeout30s,failure)"));
        QVERIFY(!failed.bTransferred);
        QVERIFY(failed.Steps[1].bFailed);
        QCOMPARE(fleet->StateText(1), QString("failure: 2. Verify upgrade info(Timeout30s,failure)"));
        QCOMPARE(fleet->Module(0).Phase, TPhase::fpSucceeded);
        QCOMPARE(fleet->Module(2).Phase, TPhase::fpSucceeded);
        QCOMPARE(
            fleet->Summary(),
            QString(
                "Upgraded 2 of 3 modules to V1.1.0; failed: 1 (2. Verify upgrade info(Timeout30s,failure))"));
        QCOMPARE(Version(found[1]), QString("V1.0.5"));
        QVERIFY(ServerLeft());
    }

    // How the driver answers the version question, and how each module is judged by it.
    void versionAnswers_data() {
        QTest::addColumn<QString>("when");   // "now": within the call; "later": from the event loop; "never"
        QTest::addColumn<QString>("said");   // "*": what the module answers to AT+VER
        QTest::addColumn<int>("laterMs");    // "later": after so long
        QTest::addColumn<int>("answerMs");   // how long the engine waits for the answer
        QTest::addColumn<bool>("header");    // the file's header names V1.1.0
        QTest::addColumn<QString>("reason"); // empty: both succeed
        QTest::addColumn<QString>("summary");
        const QString noAnswer = "no answer to the version query";
        QTest::newRow("within the call") << "now"
                                         << "*" << 0 << 1000 << true << ""
                                         << "Upgraded 2 of 2 modules to V1.1.0";
        QTest::newRow("later") << "later"
                               << "*" << 100 << 1000 << true << ""
                               << "Upgraded 2 of 2 modules to V1.1.0";
        QTest::newRow("another version")
            << "now"
            << "V1.0.5" << 0 << 1000 << true << "version V1.0.5 after the transfer, expected V1.1.0"
            << "Upgraded 0 of 2 modules to V1.1.0; failed: 2 (version V1.0.5 after the transfer, expected "
               "V1.1.0 ×2)";
        QTest::newRow("an empty answer")
            << "now"
            << "" << 0 << 1000 << true << noAnswer
            << "Upgraded 0 of 2 modules to V1.1.0; failed: 2 (" + noAnswer + " ×2)";
        QTest::newRow("never") << "never"
                               << "*" << 0 << 150 << true << noAnswer
                               << "Upgraded 0 of 2 modules to V1.1.0; failed: 2 (" + noAnswer + " ×2)";
        QTest::newRow("later than the engine waits")
            << "later"
            << "*" << 400 << 150 << true << noAnswer
            << "Upgraded 0 of 2 modules to V1.1.0; failed: 2 (" + noAnswer + " ×2)";
        // A file that names no version: the module refuses the image and keeps its version.
        QTest::newRow("unchanged, file without a header")
            << "now"
            << "*" << 0 << 1000 << false << "version V1.0.5 after the transfer, as before"
            << "Upgraded 0 of 2 modules; failed: 2 (version V1.0.5 after the transfer, as before ×2)";
    }
    void versionAnswers() {
        QFETCH(QString, when);
        QFETCH(QString, said);
        QFETCH(int, laterMs);
        QFETCH(int, answerMs);
        QFETCH(bool, header);
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        Search(2);
        TWatch w;
        auto fleet = Fleet(w, 2, 0);
        fleet->SetAnswerMs(answerMs);
        int asked = 0, answered = 0;
        QObject scope; // late answers that have not come when the test ends never come
        fleet->RegisterVersionQuery([&](int i, const TRefloFleet::TReply& AReply) {
            ++asked;
            const auto answer = [&, i, AReply] {
                ++answered;
                AReply(said == "*" ? Version(found[i]) : said);
            };
            if (when == "now") answer();
            if (when == "later") QTimer::singleShot(laterMs, &scope, answer);
        });
        const QString file =
            header ? Sample : RawFile("plain.fw", QByteArray("R3XA") + QByteArray(3000, 'x'));
        QVERIFY(fleet->Start(ReadRefloImage(file), Targets()));
        QTRY_COMPARE_WITH_TIMEOUT(w.iFinished, 1, 20000);
        QTest::qWait(laterMs + 100); // an answer that comes after the end changes nothing
        QCOMPARE(asked, 2);
        QCOMPARE(answered, when == "never" ? 0 : 2);
        QFETCH(QString, reason);
        for (int i = 0; i < 2; ++i) {
            const TRefloFleet::TModule& m = fleet->Module(i);
            QVERIFY(m.bTransferred);
            QCOMPARE(m.Phase, reason.isEmpty() ? TPhase::fpSucceeded : TPhase::fpFailed);
            QCOMPARE(m.sReason, reason);
            QCOMPARE(w.Phases[i].size(), 4);
        }
        QTEST(fleet->Summary(), "summary");
        QCOMPARE(w.iFinished, 1);
        QVERIFY(ServerLeft());
    }

    // Starts refused as a whole, and modules refused one by one: they end within the call, the finished
    // event comes from the event loop, and the summary counts the reasons.
    void refusalsAndTheSummary() {
        TRefloFleet fleet(svr, ShortTiming());
        int finished = 0;
        fleet.RegisterOnFinished([&] { ++finished; });
        const TRefloTarget good{MacOf(0), TestNet::ModuleIp(0), TestNet::ToolIp(), "V1.0.5"};
        QVERIFY(!fleet.Start(ReadRefloImage(RawFile("tag.fw", "R3XA")), {good}));
        QVERIFY2(
            fleet.Refusal().endsWith("tag.fw holds only the 4-byte firmware tag: there is nothing to send"),
            qPrintable(fleet.Refusal()));
        QVERIFY(!fleet.Start(ReadRefloImage(Sample), {}));
        QCOMPARE(fleet.Refusal(), QString("no module to upgrade"));
        QVERIFY(!svr->GetbServerActive());

        const QList<TRefloTarget> targets = {
            {"0011", TestNet::ModuleIp(0), TestNet::ToolIp(), "V1.0.5"},
            {MacOf(1), "10.9.1", TestNet::ToolIp(), "V1.0.5"},
            {"0011", TestNet::ModuleIp(2), TestNet::ToolIp(), "V1.0.5"},
            {MacOf(3), TestNet::ModuleIp(3), "10.9.0.99", "V1.0.5"},
            {MacOf(1), "10.9.0", TestNet::ToolIp(), "V1.0.5"},
        };
        QVERIFY(fleet.Start(ReadRefloImage(Sample), targets));
        QCOMPARE(fleet.CountOf(TPhase::fpFailed), 5);
        QCOMPARE(fleet.Module(3).sReason,
                 "refused: the local address 10.9.0.99 is not an address of this computer");
        QVERIFY(fleet.Running());
        QCOMPARE(finished, 0);
        QVERIFY(!fleet.Start(ReadRefloImage(Sample), targets));
        QCOMPARE(fleet.Refusal(), QString("a fleet upgrade runs already"));
        QTRY_COMPARE(finished, 1);
        QVERIFY(!fleet.Running());
        QCOMPARE(
            fleet.Summary(),
            QString("Upgraded 0 of 5 modules to V1.1.0; failed: 5 (refused: the MAC is not 12 hex digits: "
                    "0011 ×2, refused: not a dotted IPv4 address: 10.9.0, refused: not a dotted IPv4 "
                    "address: 10.9.1, …)"));
        QVERIFY(!svr->GetbServerActive());
        // Out of range: nobody.
        QCOMPARE(fleet.Module(5).Phase, TPhase::fpWaiting);
        QVERIFY(fleet.Target(-1).sMac.isEmpty());
    }

    // One at a time; when the second module has entered upgrade mode, the first is waiting for its answer
    // and two have not begun. Then the fleet is cancelled (within that event) or destroyed.
    void cancelHalfWay_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancelled") << false;
        QTest::newRow("destroyed") << true;
    }
    void cancelHalfWay() {
        QFETCH(bool, destroy);
        TModsimUdp sim({"--model", "1", "--fleet", "4", "--addr", TestNet::ModuleIp(), "--verbose"}, 4);
        QVERIFY(sim.Ok());
        Search(4);
        TWatch w;
        auto fleet = Fleet(w, 1, 0);
        TRefloFleet::TReply held; // the first module's question: answered after the end
        int asked = 0;
        fleet->RegisterVersionQuery([&](int, const TRefloFleet::TReply& AReply) {
            ++asked;
            held = AReply;
        });
        bool due = false;
        TPhase firstWas = TPhase::fpWaiting;
        int cancelledWithin = 0, finishedWithin = -1;
        bool serverLeftWithin = false;
        TRefloFleet* f = fleet.get();
        w.Then = [&](int i) {
            if (due || i != 1 || f->Module(1).Steps[0].sText != "success") return;
            due = true;
            firstWas = f->Module(0).Phase;
            if (destroy) {
                // Right after this event: the second module's transfer must not get further first.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [&] { fleet.reset(); }, Qt::QueuedConnection);
                return;
            }
            f->Cancel(); // within the server's notification of the module's BOOTP request
            cancelledWithin = f->CountOf(TPhase::fpCancelled);
            finishedWithin = w.iFinished;
            serverLeftWithin = ServerLeft();
        };
        QVERIFY(fleet->Start(ReadRefloImage(Sample), Targets()));
        QTRY_VERIFY_WITH_TIMEOUT(due, 10000);
        QCOMPARE(firstWas, TPhase::fpAsking);
        if (destroy) {
            QTRY_VERIFY(!fleet);
        } else {
            QCOMPARE(cancelledWithin, 4);
            QCOMPARE(finishedWithin, 0); // it comes from the event loop
            QVERIFY(serverLeftWithin);
            QTRY_COMPARE(w.iFinished, 1);
        }
        QVERIFY(ServerLeft());
        QVERIFY(held);
        held("V1.1.0"); // too late: changes nothing
        QTest::qWait(300);
        QCOMPARE(w.iFinished, destroy ? 0 : 1);
        QCOMPARE(asked, 1);
        const QByteArray err = sim.Stderr();
        QVERIFY2(err.contains(sim.Mac(0).toLatin1() + " upgrade") &&
                     err.contains(sim.Mac(1).toLatin1() + " upgrade"),
                 err.constData());
        for (int i = 2; i < 4; ++i)
            QVERIFY2(!err.contains(sim.Mac(i).toLatin1() + " upgrade"), err.constData()); // untouched
        if (destroy) {
            QVERIFY(w.Phases[2].isEmpty()); // nothing is heard from an engine destroyed
            return;
        }
        QCOMPARE(w.Phases[0],
                 Went({TPhase::fpUpgrading, TPhase::fpRestarting, TPhase::fpAsking, TPhase::fpCancelled}));
        QCOMPARE(w.Phases[1], Went({TPhase::fpUpgrading, TPhase::fpCancelled}));
        QCOMPARE(w.Phases[2], Went({TPhase::fpCancelled}));
        QCOMPARE(w.Phases[3], Went({TPhase::fpCancelled}));
        QCOMPARE(fleet->Module(0).sReason, QString("cancelled after the transfer"));
        QCOMPARE(fleet->Module(0).sVersion, QString());
        QCOMPARE(fleet->Summary(),
                 QString("Upgraded 0 of 4 modules to V1.1.0; failed: 4 (cancelled ×3, cancelled after the "
                         "transfer)"));
        QCOMPARE(Version(found[2]), QString("V1.0.5"));
    }
};

QTEST_GUILESS_MAIN(TstFleet)
#include "tst_fleet.moc"
