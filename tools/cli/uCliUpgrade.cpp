/*
 * Upgrades the firmware of chosen network modules and judges the result by the version they report
 * afterwards. RunUpgrade reads and checks the image, searches, picks the modules, starts one
 * shared server and runs a limited number of TRefloUpgrade objects at a time. Callbacks record the
 * end of an upgrade in its TModuleRun and start the next one. After a pause for the restart,
 * modules whose transfer succeeded are asked for their version, and this decides the printed
 * lines, the JSON and the exit status.
 */
#include "tools/cli/uCliUpgrade.h"

#include "reflash/uFirmwareImage.h"
#include "reflash/uRefloSvr.h"
#include "tools/cli/uCliUdpSession.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// State of one module during the run. bRunning is true while the module takes up one of the
// parallel places; bTransferred is set when it gives that place back, and stays false for a module
// whose upgrade was refused.
struct TModuleRun {
    TDevice* Dev = nullptr;
    std::unique_ptr<TRefloUpgrade> Upgrade;
    bool bStarted = false;
    bool bRunning = false;
    bool bTransferred = false;
    QString sVersion; // reported after the upgrade
};

// Writes UTF-8 rather than the local encoding because the JSON result passes through here too.
void Line(std::FILE* AOut, const QString& AsText) {
    std::fprintf(AOut, "%s\n", AsText.toUtf8().constData());
    std::fflush(AOut);
}

QString Who(const TDevice* ADev) {
    return ADev->DsMac + QLatin1Char(' ') + ADev->BindPeerIP();
}

// What the module answers to AT+VER now; empty when it does not answer.
QString AskVersion(TCliUdpSession& ASession, TDevice* ADev) {
    TOrders& orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i) {
        TOrder* o = orders.Items(i);
        if (o->OrderClass() != TOrderClass::ocQuery || o->sCmdWord() != QLatin1String("VER")) continue;
        // The status is reset first, so that a success left over from an earlier query cannot be
        // taken for an answer to this one.
        o->SetOrderStatus(TOrderStatus::osUnExecuted);
        ADev->Enqueue(o);
        RunQueues(ASession.Trx(), {ADev});
        for (const TCliOrderResult& r : OrderResults(ADev, TOrderClass::ocQuery))
            if (r.sCmdWord == QLatin1String("VER") && r.Status == TOrderStatus::osSuccess) return r.sValue;
    }
    return QString();
}

// AOk runs parallel to ARuns: entry i of both describes the same module, so the lists must have
// equal length.
QByteArray ToJson(const QList<TModuleRun*>& ARuns, const QString& AsExpected, const QString& AsFileName,
                  const QList<bool>& AOk) {
    QByteArray out = "{\"file\": " + JsonString(AsFileName) +
                     ", \"expected_version\": " + JsonString(AsExpected) + ", \"devices\": [";
    for (int i = 0; i < ARuns.size(); ++i) {
        const TModuleRun& r = *ARuns[i];
        QByteArray steps;
        for (int s = 0; s < TRefloUpgrade::StepCount; ++s)
            steps += (s ? ", " : "") + JsonString(TRefloUpgrade::StepCaption(s, r.Upgrade->Step(s).sText));
        out += (i ? ", " : "") + QByteArray("{\"mac\": ") + JsonString(r.Dev->DsMac) +
               ", \"ip\": " + JsonString(r.Dev->BindPeerIP()) +
               ", \"old_version\": " + JsonString(r.Dev->DsVer) + ", \"version\": " + JsonString(r.sVersion) +
               ", \"steps\": [" + steps + "], \"result\": " +
               JsonString(AOk[i] ? QStringLiteral("success") : QStringLiteral("failure")) + "}";
    }
    return out + "]}";
}

} // namespace

int RunUpgrade(const TCliUpgradeOptions& AOptions) {
    // Read once: every module gets the bytes checked here, whatever happens to the file meanwhile.
    const TRefloImage image = ReadRefloImage(AOptions.sFileName);
    // An empty refusal means the image can be used. The check comes before the search, so an
    // unusable file ends the run without any network traffic.
    const QString unusable = TRefloMachine::ImageRefusal(image);
    if (!unusable.isEmpty()) {
        Line(stderr, QStringLiteral("orvex-cli: upgrade: %1").arg(unusable));
        return ceUsage;
    }
    // The version the file names, when it has our header; otherwise any other version than before is new.
    const QString expected = FirmwareImageVersion(image.Data.left(FirmwareImageHeadSize));
    // With JSON, progress moves to standard error so that standard output holds nothing but the
    // one JSON document.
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
        for (const QString& mac : AOptions.Macs) {
            TDevice* dev = session.FoundByMac(mac);
            if (!dev) {
                Line(stderr, QStringLiteral("orvex-cli: no module with MAC %1 answered the search").arg(mac));
                // A missing module does not stop the others; it only makes the exit status a
                // failure at the end.
                missing = true;
            } else if (!chosen.contains(dev)) {
                chosen.append(dev);
            }
        }
    }
    if (chosen.isEmpty()) {
        if (!missing) Line(stderr, QStringLiteral("orvex-cli: no module answered the search"));
        return ceOrderFailed;
    }

    auto server = std::make_shared<TRefloSvr>();
    server->CreatLogCtrl(logSink);
    if (!server->StartServer()) {
        Line(stderr,
             QStringLiteral("orvex-cli: upgrade: the upgrade server could not start (see the log above)"));
        return ceUsage;
    }
    // At most iParallel upgrades at a time, the next one as one ends: the server's transfers are limited, and
    // a module refused for that would give up.
    std::vector<std::unique_ptr<TModuleRun>> runs;
    QEventLoop loop;
    size_t next = 0;
    int running = 0;
    // Fills the free places. With 40 modules and iParallel 32, the first call starts 32 if none is
    // refused, and later calls start the remaining 8 as places come free. A refused module takes
    // no place, so the loop goes straight on to the next. When nothing is running after that, no
    // module is left to wait for and the loop ends.
    std::function<void()> startMore = [&] {
        while (running < AOptions.iParallel && next < runs.size()) {
            TModuleRun& r = *runs[next++];
            r.bStarted = r.Upgrade->Start(image, r.Dev->DsMac, r.Dev->BindPeerIP(), r.Dev->BindIP());
            r.bRunning = r.bStarted;
            running += r.bStarted ? 1 : 0;
            Line(progress, QStringLiteral("%1 %2").arg(
                               Who(r.Dev), r.bStarted ? QStringLiteral("upgrade started")
                                                      : "upgrade refused: " + r.Upgrade->Refusal()));
        }
        if (running == 0) loop.quit();
    };
    for (TDevice* dev : chosen) {
        auto run = std::make_unique<TModuleRun>();
        run->Dev = dev;
        run->Upgrade = std::make_unique<TRefloUpgrade>(server, AOptions.Timing);
        run->Upgrade->SetbNoChkMac(AOptions.bNoChkMac);
        // The callbacks keep this plain pointer. It remains valid because the object lives on the
        // heap and does not move when the vector grows.
        TModuleRun* r = run.get();
        run->Upgrade->RegisterOnStep([r, progress](int AiIndex, const TRefloUpgrade::TStep& AStep) {
            // Countdown updates would print a line at every change of the remaining time, so they
            // are left out, as are steps without text.
            if (AStep.bCountDown || AStep.sText.isEmpty()) return;
            Line(progress,
                 QStringLiteral("%1 %2").arg(Who(r->Dev), TRefloUpgrade::StepCaption(AiIndex, AStep.sText)));
        });
        run->Upgrade->RegisterOnEnable([&, r](bool AbEnable) {
            // Enabling signals are of no interest here. The bRunning test keeps a place from being
            // given back twice, and ignores a signal that arrives before startMore has counted the
            // module.
            if (AbEnable || !r->bRunning) return;
            r->bRunning = false;
            r->bTransferred = r->Upgrade->bSucceeded();
            --running;
            QTimer::singleShot(0, &loop, startMore); // not inside the server's notification
        });
        runs.push_back(std::move(run));
    }
    startMore();
    // If every module was refused, startMore has already called quit on a loop that was not
    // running, and entering it now would wait forever.
    if (running > 0) loop.exec();

    if (AOptions.iRebootMs > 0) {
        // A local event loop instead of a sleep keeps sockets and timers served while the modules
        // restart.
        QEventLoop pause;
        QTimer::singleShot(AOptions.iRebootMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    QList<TModuleRun*> all;
    QList<bool> ok;
    for (const auto& r : runs) {
        all.append(r.get());
        if (r->bTransferred) r->sVersion = AskVersion(session, r->Dev);
        // Success needs a finished transfer and an answer. If the file names a version, the answer
        // must equal it, even when the module had that version before; if not, the answer must
        // differ from DsVer.
        const bool isNew = r->bTransferred && !r->sVersion.isEmpty() &&
                           (expected.isEmpty() ? r->sVersion != r->Dev->DsVer : r->sVersion == expected);
        ok.append(isNew);
        if (!r->bTransferred)
            Line(progress, QStringLiteral("%1 failure").arg(Who(r->Dev)));
        else
            Line(progress,
                 QStringLiteral("%1 %2: version %3 -> %4")
                     .arg(Who(r->Dev), isNew ? QStringLiteral("success") : QStringLiteral("failure"),
                          r->Dev->DsVer,
                          r->sVersion.isEmpty() ? QStringLiteral("(no answer)") : r->sVersion));
    }
    for (const auto& r : runs)
        r->Upgrade->Close();
    if (AOptions.bJson) Line(stdout, QString::fromUtf8(ToJson(all, expected, AOptions.sFileName, ok)));
    // A requested module that did not answer the search makes the status ceOrderFailed even when
    // all the upgraded ones succeeded.
    return !missing && !ok.contains(false) ? ceOk : ceOrderFailed;
}
