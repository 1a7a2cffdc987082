/*
 * Upgrades the firmware of modules found by a network search and reports each one's progress and
 * final version. The image is read and checked first, then the search picks the devices, and a
 * fleet engine on one upgrade server works them while the event loop runs. The engine calls back
 * for two things: to ask a module its version through the search session, and to report a change,
 * which is printed as a line. Device list, engine modules and printed phases share one index, so
 * the list of chosen devices must not change once the engine has started.
 */
#include "tools/cli/uCliUpgrade.h"

#include "reflash/uRefloFleet.h"
#include "reflash/uRefloSvr.h"
#include "tools/cli/uCliUdpSession.h"

#include <QEventLoop>

#include <cstdio>
#include <vector>

namespace {

// Flushed after each line, since output into a pipe or file is otherwise held back and a script
// would see the steps late.
void Line(std::FILE* AOut, const QString& AsText) {
    std::fprintf(AOut, "%s\n", AsText.toUtf8().constData());
    std::fflush(AOut);
}

QString Who(const TDevice* ADev) {
    return ADev->DsMac + QLatin1Char(' ') + ADev->BindPeerIP();
}

// What the module answers to AT+VER now; empty when it does not answer.
QString AskVersion(TCliUdpSession& ASession, TDevice* ADev) {
    // The query is not built here but found in the device's own order list, which the session
    // filled for the model given. Without a VER query in it the result is empty, the same as for a
    // silent module.
    TOrders& orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i) {
        TOrder* o = orders.Items(i);
        if (o->OrderClass() != TOrderClass::ocQuery || o->sCmdWord() != QLatin1String("VER")) continue;
        // Set back first, so that a success seen after RunQueues belongs to this query and not to
        // an earlier one.
        o->SetOrderStatus(TOrderStatus::osUnExecuted);
        ADev->Enqueue(o);
        // Blocks in a nested event loop until the queue has run out. Callbacks of other modules,
        // this function included, may run before it returns.
        RunQueues(ASession.Trx(), {ADev});
        for (const TCliOrderResult& r : OrderResults(ADev, TOrderClass::ocQuery))
            if (r.sCmdWord == QLatin1String("VER") && r.Status == TOrderStatus::osSuccess) return r.sValue;
    }
    return QString();
}

// Index i must mean the same module in ADevs and in the fleet; RunUpgrade ensures it by building
// the targets from the same list in order.
QByteArray ToJson(const TRefloFleet& AFleet, const QList<TDevice*>& ADevs, const QString& AsFileName) {
    QByteArray out = "{\"file\": " + JsonString(AsFileName) +
                     ", \"expected_version\": " + JsonString(AFleet.ExpectedVersion()) + ", \"devices\": [";
    for (int i = 0; i < ADevs.size(); ++i) {
        const TRefloFleet::TModule& m = AFleet.Module(i);
        QByteArray steps;
        // All steps are listed, also those a failed module never came to, so each steps array has
        // StepCount entries.
        for (int s = 0; s < TRefloUpgrade::StepCount; ++s)
            steps += (s ? ", " : "") +
                     JsonString(TRefloUpgrade::StepCaption(s, m.Steps[static_cast<size_t>(s)].sText));
        // Any phase other than fpSucceeded is reported as a failure.
        const bool ok = m.Phase == TRefloFleet::TPhase::fpSucceeded;
        out += (i ? ", " : "") + QByteArray("{\"mac\": ") + JsonString(ADevs[i]->DsMac) +
               ", \"ip\": " + JsonString(ADevs[i]->BindPeerIP()) +
               ", \"old_version\": " + JsonString(ADevs[i]->DsVer) +
               ", \"version\": " + JsonString(m.sVersion) + ", \"steps\": [" + steps +
               "], \"result\": " + JsonString(ok ? QStringLiteral("success") : QStringLiteral("failure")) +
               "}";
    }
    return out + "]}";
}

} // namespace

// Statuses follow the stage reached: ceUsage for an unusable image, a failed search or a server
// that does not start, ceOrderFailed once the trouble lies with single modules.
int RunUpgrade(const TCliUpgradeOptions& AOptions) {
    // Read once: every module gets the bytes checked here, whatever happens to the file meanwhile.
    const TRefloImage image = ReadRefloImage(AOptions.sFileName);
    const QString unusable = TRefloMachine::ImageRefusal(image);
    if (!unusable.isEmpty()) {
        Line(stderr, QStringLiteral("orvex-cli: upgrade: %1").arg(unusable));
        return ceUsage;
    }
    // With JSON the progress moves to stderr, so standard output carries the one object and can be
    // parsed as it is.
    std::FILE* progress = AOptions.bJson ? stderr : stdout;

    auto logSink = std::make_shared<TCliLogSink>(stderr, AOptions.bLog);
    TCliUdpSession session(AOptions.sSearchWord, AOptions.iSearchPort, AOptions.iModel, logSink);
    session.Trx()->SetQueueParams(static_cast<std::uint32_t>(AOptions.iTickMs), TTrx::DefaultReSendNum);
    QString error;
    if (!session.Search(AOptions.iWaitMs, error)) {
        Line(stderr, QStringLiteral("orvex-cli: %1").arg(error));
        return ceUsage;
    }
    QList<TDevice*> chosen;
    bool missing = false;
    if (AOptions.bAll) {
        chosen = session.Found();
    } else {
        // A MAC that did not answer is noted and the others are still upgraded. The lookup ignores
        // letter case, so aa... and AA... name one device; the contains test keeps it from being
        // upgraded twice.
        for (const QString& mac : AOptions.Macs) {
            TDevice* dev = session.FoundByMac(mac);
            if (!dev) {
                Line(stderr, QStringLiteral("orvex-cli: no module with MAC %1 answered the search").arg(mac));
                missing = true;
            } else if (!chosen.contains(dev)) {
                chosen.append(dev);
            }
        }
    }
    // With named modules the reason has been printed for each, so the general message is left to
    // the case where nothing else was said.
    if (chosen.isEmpty()) {
        if (!missing) Line(stderr, QStringLiteral("orvex-cli: no module answered the search"));
        return ceOrderFailed;
    }

    auto server = std::make_shared<TRefloSvr>();
    // The sink is attached before the start, because the log is where the cause of a failed start
    // is found.
    server->CreatLogCtrl(logSink);
    TRefloFleet fleet(server, AOptions.Timing);
    fleet.SetParallel(AOptions.iParallel);
    fleet.SetbNoChkMac(AOptions.bNoChkMac);
    fleet.SetRebootMs(AOptions.iRebootMs);
    fleet.SetAnswerMs(0); // the query ends by itself: it is sent, resent and given up
    // Asked within the call: the transceiver's loop runs meanwhile, and the other upgrades with it.
    fleet.RegisterVersionQuery([&](int AiModule, const TRefloFleet::TReply& AReply) {
        AReply(AskVersion(session, chosen[AiModule]));
    });
    // A line per module and step as they come; the phase last printed tells a start from a step.
    std::vector<TRefloFleet::TPhase> printed(static_cast<size_t>(chosen.size()),
                                             TRefloFleet::TPhase::fpWaiting);
    // Called at each change of a module. What to print depends on the phase before as well as the
    // present one, so last is read in the switch and updated only after it.
    fleet.RegisterOnModule([&](int AiModule) {
        const TRefloFleet::TModule& m = fleet.Module(AiModule);
        const QString who = Who(chosen[AiModule]);
        TRefloFleet::TPhase& last = printed[static_cast<size_t>(AiModule)];
        switch (m.Phase) {
        case TRefloFleet::TPhase::fpUpgrading:
            // The first report after waiting gives the start line; later ones in the same phase
            // give steps. A negative iStep means there is no step to index yet.
            if (last == TRefloFleet::TPhase::fpWaiting) {
                Line(progress, QStringLiteral("%1 upgrade started").arg(who));
            } else if (m.iStep >= 0) {
                const TRefloStep& step = m.Steps[static_cast<size_t>(m.iStep)];
                // Count-down texts are passed over, as they would add a line for each change of
                // the remaining time.
                if (!step.bCountDown && !step.sText.isEmpty())
                    Line(progress, who + QLatin1Char(' ') + m.sStep);
            }
            break;
        case TRefloFleet::TPhase::fpSucceeded:
        case TRefloFleet::TPhase::fpFailed:
            // A module that goes from waiting straight to its end never had a start line, so the
            // reason is printed here; the result line below still follows.
            if (last == TRefloFleet::TPhase::fpWaiting) // its start was refused
                Line(progress, QStringLiteral("%1 upgrade %2").arg(who, m.sReason));
            // Versions are compared only after a transfer. A module that took the file but stayed
            // silent afterwards is shown as old version -> (no answer).
            if (!m.bTransferred)
                Line(progress, QStringLiteral("%1 failure").arg(who));
            else
                Line(progress,
                     QStringLiteral("%1 %2: version %3 -> %4")
                         .arg(who,
                              m.Phase == TRefloFleet::TPhase::fpSucceeded ? QStringLiteral("success")
                                                                          : QStringLiteral("failure"),
                              chosen[AiModule]->DsVer,
                              m.sVersion.isEmpty() ? QStringLiteral("(no answer)") : m.sVersion));
            break;
        default:
            break;
        }
        last = m.Phase;
    });
    QEventLoop loop;
    fleet.RegisterOnFinished([&loop] { loop.quit(); });
    // Built in the order of chosen: the engine's module numbers index chosen and printed in the
    // callbacks above.
    QList<TRefloTarget> targets;
    for (TDevice* dev : chosen)
        targets.append({dev->DsMac, dev->BindPeerIP(), dev->BindIP(), dev->DsVer});
    if (!fleet.Start(image, targets)) {
        // The file was checked above: the server is what is left.
        Line(stderr,
             QStringLiteral("orvex-cli: upgrade: the upgrade server could not start (see the log above)"));
        return ceUsage;
    }
    loop.exec(); // the finished event comes from the event loop, never within the start

    if (AOptions.bJson) Line(stdout, QString::fromUtf8(ToJson(fleet, chosen, AOptions.sFileName)));
    // If three modules succeed but a fourth named MAC never answered, the status is still 1.
    return !missing && fleet.CountOf(TRefloFleet::TPhase::fpSucceeded) == fleet.Count() ? ceOk
                                                                                        : ceOrderFailed;
}
