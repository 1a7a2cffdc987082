// The plan runner over the network transceiver against a fleet of simulated modules on another host of a
// private test network (scripts/testnet): how many modules are at work at once, what a cancel leaves, a
// module busy with another command, and the device's own orders left as they were. The modules' own command
// counts (--stats) show what reached each one.
#include "../common/uTestNet.h"

#include "infra/uLogSinks.h"
#include "link/uPlanRunner.h"
#include "link/uUdpTrx.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The command counts of each module by MAC, from the simulator's --stats file.
QMap<QString, QJsonObject> Commands(const QString& AsStats) {
    QFile f(AsStats);
    f.open(QIODevice::ReadOnly);
    QMap<QString, QJsonObject> out;
    for (const QJsonValue& m : QJsonDocument::fromJson(f.readAll()).object()["modules"].toArray())
        out.insert(m.toObject()["mac"].toString(), m.toObject()["commands"].toObject());
    return out;
}

QStringList QueryWords(TDevice* ADev) {
    QStringList words;
    for (int i = 0; i < ADev->Orders().Count(); ++i)
        if (ADev->Orders().Items(i)->OrderClass() == TOrderClass::ocQuery)
            words.append(ADev->Orders().Items(i)->sCmdWord());
    return words;
}

} // namespace

class TstPlanRunner : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString stats;
    std::unique_ptr<TModsimUdp> sim;
    std::unique_ptr<TUdpTrx> trx;
    QList<TDevice*> found;

    // A fleet of AiModules model 1 modules, found by a transceiver whose devices get model AiListModel's
    // query list.
    void Fleet(int AiModules, const QStringList& AExtra = {}, int AiListModel = 1) {
        stats = dir.filePath(QStringLiteral("stats-%1.json").arg(QTest::currentTestFunction()));
        sim = std::make_unique<TModsimUdp>(QStringList{"--model", "1", "--fleet", QString::number(AiModules),
                                                       "--addr", TestNet::ModuleIp(), "--stats", stats} +
                                               AExtra,
                                           AiModules);
        QVERIFY(sim->Ok());
        trx = std::make_unique<TUdpTrx>();
        trx->CreatLogCtrl(std::make_shared<TRecordingLogSink>());
        trx->SetDevModel(AiListModel);
        trx->SetQueueParams(200, TTrx::DefaultReSendNum);
        trx->RegisterOnNewDev([this](TDevice* ADev) { found.append(ADev); });
        trx->Search();
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), AiModules, 5000);
    }

    // Every module of the fleet gets CH 21 (it has 65).
    TPlan PlanForAll() {
        TPlan plan;
        for (TDevice* dev : found)
            plan.Modules.append({dev->DsMac, 1, {{"CH", "21"}}});
        std::sort(plan.Modules.begin(), plan.Modules.end(),
                  [](const TPlanModule& a, const TPlanModule& b) { return a.sKey < b.sKey; });
        [&] { QVERIFY(CheckPlan(plan).isEmpty()); }();
        return plan;
    }

    QList<TPlanRunner::TTarget> Targets() {
        QList<TPlanRunner::TTarget> out;
        for (TDevice* dev : found)
            out.append({{dev->DsMac, dev->DsIp, ModelOfName(dev->DsName)}, dev});
        return out;
    }

    // Runs to the end; the number of finished events.
    int Run(TPlanRunner& ARunner) {
        int finished = 0;
        ARunner.RegisterOnFinished([&] { ++finished; });
        ARunner.Start(Targets());
        [&] { QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 20000); }();
        QTest::qWait(20); // a second event would come now
        return finished;
    }

private slots:
    void initTestCase() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
    }
    void init() { found.clear(); }
    void cleanup() {
        trx.reset();
        sim.reset();
    }

    // At most two modules at once, the next as one ends; every module ends changed with one set and one
    // restart; the words the devices' own list lacks are asked for the step and taken away after it.
    void atMostTheParallelCountAtWork() {
        Fleet(6, {"--latency", "10"}, 2); // the list of model 2 lacks RSNUM, TMODE and SLOT
        const QStringList before = QueryWords(found[0]);
        TPlanRunner runner(trx.get(), PlanForAll(), 0, false);
        runner.SetParallel(2);
        int most = 0;
        runner.RegisterOnModule(
            [&](const TPlanResult&, TDevice*) { most = std::max(most, runner.Working()); });
        QCOMPARE(Run(runner), 1);
        QCOMPARE(most, 2);
        for (const TPlanResult& r : runner.Engine().Results())
            QCOMPARE(r.Text(), QString("changed: CH 65->21"));
        QVERIFY(runner.Engine().AllAsPlanned());
        for (TDevice* dev : found) {
            QCOMPARE(QueryWords(dev), before);
            QVERIFY(dev->Queue().IsEmpty());
        }
        QVERIFY(sim->Stop());
        const QMap<QString, QJsonObject> commands = Commands(stats);
        for (TDevice* dev : found) {
            const QJsonObject c = commands[dev->DsMac];
            QCOMPARE(c["CH="].toInt(), 1);
            QCOMPARE(c["Z"].toInt(), 1);
            QCOMPARE(c["SLOT"].toInt(), 1); // read once although the device's list has no such order
            QCOMPARE(c["CH"].toInt(), 2);   // the read and the read-back
        }
    }

    // A cancel while the first module's set is on its way (the module answers after 30 ms): it says what it
    // got; the others were never sent a word and are cancelled untouched; the finished event comes once. A
    // new run then finishes the job.
    void cancelHalfWay() {
        Fleet(4, {"--latency", "30"});
        TPlanRunner runner(trx.get(), PlanForAll(), 0, false);
        runner.SetParallel(1);
        runner.RegisterOnModule([&](const TPlanResult& AResult, TDevice*) {
            if (runner.Engine().Phase(AResult.sKey) == TPlanPhase::ppWrite)
                QTimer::singleShot(10, &runner, [&] { runner.Cancel(); });
        });
        QCOMPARE(Run(runner), 1);
        QVERIFY(runner.IsCancelled());
        const QList<TPlanResult> results = runner.Engine().Results();
        const QString first = found[0]->DsMac;
        for (const TPlanResult& r : results) {
            QCOMPARE(r.Outcome, TPlanOutcome::poCancelled);
            if (r.sKey == first)
                QCOMPARE(r.Text(), QString("cancelled: sent, not confirmed CH 65->21; not restarted"));
            else
                QCOMPARE(r.Text(), QString("cancelled: nothing written"));
        }
        QVERIFY(runner.Engine().SummaryText().contains("4 cancelled"));
        QVERIFY(!runner.Engine().AllAsPlanned());
        for (TDevice* dev : found)
            QVERIFY(dev->Queue().IsEmpty());

        QTest::qWait(100); // the answer to the set that was on its way arrives and is taken for nothing
        TPlanRunner again(trx.get(), PlanForAll(), 0, false);
        QCOMPARE(Run(again), 1);
        QVERIFY(again.Engine().AllAsPlanned());
        QVERIFY(sim->Stop());
        const QMap<QString, QJsonObject> commands = Commands(stats);
        for (TDevice* dev : found.mid(1))
            QCOMPARE(commands[dev->DsMac]["CH"].toInt(), 2); // nothing from the cancelled run
    }

    // A module still busy with another command is not queued on; the others are worked.
    void aBusyModuleFails() {
        Fleet(2, {"--latency", "30"});
        QVERIFY(QueueAllQueries(found[1]));
        TPlanRunner runner(trx.get(), PlanForAll(), 0, false);
        QCOMPARE(Run(runner), 1);
        QCOMPARE(runner.Engine().Result(found[0]->DsMac)->Text(), QString("changed: CH 65->21"));
        QCOMPARE(runner.Engine().Result(found[1]->DsMac)->Text(),
                 QString("failed: busy with another command"));
    }

    // Destroying a runner at work drops what it queued and leaves the devices' lists as they were.
    void destroyedAtWork() {
        Fleet(2, {"--latency", "50"}, 2);
        const QStringList before = QueryWords(found[0]);
        {
            TPlanRunner runner(trx.get(), PlanForAll(), 0, false);
            runner.Start(Targets());
            QVERIFY(runner.IsRunning());
            QTest::qWait(80);
        }
        for (TDevice* dev : found) {
            QVERIFY(dev->Queue().IsEmpty());
            QCOMPARE(QueryWords(dev), before);
        }
    }
};

QTEST_GUILESS_MAIN(TstPlanRunner)
#include "tst_plan_runner.moc"
