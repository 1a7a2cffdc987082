#pragma once
// What the network upgrade tests share (the engine's, the command line's and the dialog's): simulated
// modules in the test network found by a real search, the upgrade server of this host with its log,
// firmware files, and the version a module reports afterwards.

#include "uModsimProcess.h"
#include "uTestNet.h"

#include "infra/uLogSinks.h"
#include "link/uUdpTrx.h"
#include "platform/uJobScheduler.h"
#include "reflash/uRefloSvr.h"
#include "reflash/uRefloUpgrade.h"

#include <QTemporaryDir>
#include <QUdpSocket>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A UDP socket on the modules' host bound to AsIp:AiPort, used from this thread: a peer that behaves as
// no module does (reads out of turn, from another address).
inline std::unique_ptr<QUdpSocket> ModulesHostUdp(const QString& AsIp, quint16 AiPort = 0) {
    int fd = -1;
    std::thread([&] { // a thread of its own enters the namespace; the socket stays there
        const QByteArray ns = "/proc/" + qgetenv("ORVEX_TESTNET_MODULES_PID") + "/ns/net";
        const int nsFd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
        if (nsFd >= 0 && ::unshare(CLONE_FS) == 0 && ::setns(nsFd, CLONE_NEWNET) == 0)
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (nsFd >= 0) ::close(nsFd);
    })
        .join();
    if (fd < 0) return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(AiPort);
    a.sin_addr.s_addr = htonl(QHostAddress(AsIp).toIPv4Address());
    auto socket = std::make_unique<QUdpSocket>();
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        !socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        ::close(fd);
        return nullptr;
    }
    return socket;
}

class TUpgradeFixture {
protected:
    // A step of the count-down lasts 40 ms here: steps 1 and 2 time out after 1.24 s.
    static TRefloTiming ShortTiming() { return {TRefloTiming::DefaultStepSeconds, 40}; }

    QTemporaryDir dir;
    std::shared_ptr<TRecordingLogSink> log;
    std::shared_ptr<TRefloSvr> svr;
    std::unique_ptr<TUdpTrx> trx;
    QList<TDevice*> found;

    void MakeServer() {
        log = std::make_shared<TRecordingLogSink>();
        svr = std::make_shared<TRefloSvr>();
        svr->CreatLogCtrl(log);
    }

    // A search from this host until AiCount modules have answered.
    void Search(int AiCount) {
        found.clear();
        trx = std::make_unique<TUdpTrx>();
        trx->CreatLogCtrl(std::make_shared<TRecordingLogSink>());
        trx->SetDevModel(1);
        trx->SetQueueParams(200, TTrx::DefaultReSendNum);
        trx->RegisterOnNewDev([this](TDevice* ADev) { found.append(ADev); });
        trx->Search();
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), AiCount, 5000);
        std::sort(found.begin(), found.end(), [](TDevice* a, TDevice* b) { return a->DsIp < b->DsIp; });
    }

    // What the module answers to AT+VER now.
    QString Version(TDevice* ADev) {
        for (int i = 0; i < ADev->Orders().Count(); ++i) {
            TOrder* o = ADev->Orders().Items(i);
            if (o->OrderClass() != TOrderClass::ocQuery || o->sCmdWord() != "VER") continue;
            o->SetOrderStatus(TOrderStatus::osUnExecuted);
            ADev->Enqueue(o);
            trx->tmrSendTimer();
            if (!QTest::qWaitFor([&] { return ADev->Queue().IsEmpty(); }, 5000)) return "(no answer)";
            return o->OrderStatus() == TOrderStatus::osSuccess ? o->Params()->sParamsQueried : "(failed)";
        }
        return QString();
    }

    // A firmware file in the test's folder: the tag, the header line naming the version, a payload of
    // AiPayload bytes (several TFTP blocks by default).
    QString FirmwareFile(const QString& AsName, const QByteArray& ATag, const QString& AsVersion,
                         int AiPayload = 3000) {
        QByteArray payload(AiPayload, '\0');
        for (int i = 0; i < AiPayload; ++i)
            payload[i] = static_cast<char>(i * 7 + 3);
        return RawFile(AsName, ATag + "OXFW " + ATag + ' ' + AsVersion.toLatin1() + '\n' + payload);
    }
    QString RawFile(const QString& AsName, const QByteArray& AData) {
        const QString path = dir.filePath(AsName);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size())
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    QString LogText() const {
        QStringList lines;
        for (const TLogEntry& e : log->Entries())
            lines << e.sHead << e.sMsg;
        return lines.join('\n');
    }

    void ResetFixture() {
        trx.reset();
        svr.reset();
        found.clear();
        TJobScheduler::Default()->ClearAll();
    }
};
