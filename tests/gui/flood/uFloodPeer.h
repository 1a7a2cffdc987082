#pragma once
// A stranger on the modules' host of the test network (scripts/testnet) that floods a port with datagrams
// at a steady rate, from a thread of this process that enters the modules' network namespace; and a
// prober that measures how long the window's thread takes to answer an event posted to it, as a click
// would wait.

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class TFloodPeer {
public:
    struct TPlan {
        QString sFromIp; // an address of the modules' host no module uses
        QString sToIp;   // the tool's address
        std::uint16_t iToPort = 48899;
        int iPerSecond = 10000;
        int iBytes = 1400;
        double dSeconds = 20;
        QByteArray Head; // the first bytes of every datagram; the rest counts through 0..255
    };

    // The datagram every one of the flood is.
    static QByteArray Datagram(const TPlan& APlan) {
        QByteArray d = APlan.Head;
        while (d.size() < APlan.iBytes)
            d.append(static_cast<char>(d.size() & 0xFF));
        return d.left(APlan.iBytes);
    }

    ~TFloodPeer() { Stop(); }

    // Starts the flood; false (and why) when the modules' host cannot be entered or the socket not made.
    bool Start(const TPlan& APlan, QString& AsError) {
        std::atomic<int> state{0}; // 1: sending, -1: failed
        FThread = std::thread([this, APlan, &state, &AsError] {
            const QByteArray ns = "/proc/" + qgetenv("ORVEX_TESTNET_MODULES_PID") + "/ns/net";
            const int nsFd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
            const int fd =
                nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0 ? ::socket(AF_INET, SOCK_DGRAM, 0) : -1;
            if (nsFd >= 0) ::close(nsFd);
            sockaddr_in from{}, to{};
            from.sin_family = to.sin_family = AF_INET;
            ::inet_pton(AF_INET, APlan.sFromIp.toLatin1().constData(), &from.sin_addr);
            ::inet_pton(AF_INET, APlan.sToIp.toLatin1().constData(), &to.sin_addr);
            to.sin_port = htons(APlan.iToPort);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
                AsError =
                    QStringLiteral("no flooding socket on %1: %2").arg(APlan.sFromIp, qt_error_string(errno));
                if (fd >= 0) ::close(fd);
                state = -1;
                return;
            }
            state = 1;
            const QByteArray datagram = Datagram(APlan);
            using TClock = std::chrono::steady_clock;
            const TClock::time_point start = TClock::now();
            const auto total = static_cast<long long>(APlan.iPerSecond * APlan.dSeconds);
            long long sent = 0;
            // Every millisecond what is due by then, so the rate is steady at any speed of the machine.
            for (int tick = 1; sent < total && !FbStop; ++tick) {
                const long long due =
                    std::min<long long>(total, static_cast<long long>(APlan.iPerSecond) * tick / 1000);
                for (; sent < due; ++sent)
                    ::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
                FiSent = sent;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
            }
            ::close(fd);
            FbDone = true;
        });
        while (state == 0)
            std::this_thread::yield();
        if (state < 0) Wait();
        return state > 0;
    }

    bool Running() const { return FThread.joinable() && !FbDone; }
    long long Sent() const { return FiSent; }
    void Wait() {
        if (FThread.joinable()) FThread.join();
    }
    void Stop() {
        FbStop = true;
        Wait();
    }

private:
    std::thread FThread;
    std::atomic<bool> FbStop{false};
    std::atomic<bool> FbDone{false};
    std::atomic<long long> FiSent{0};
};

// Posts an event to the application's thread every AiEveryMs from a thread of its own and keeps how long
// each waited until it ran.
class TAnswerProbe {
public:
    explicit TAnswerProbe(int AiEveryMs = 10) {
        FThread = std::thread([this, AiEveryMs] {
            while (!FbStop) {
                const auto posted = std::chrono::steady_clock::now();
                QMetaObject::invokeMethod(
                    &FContext,
                    [this, posted] {
                        const double ms = std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - posted)
                                              .count();
                        const std::lock_guard<std::mutex> guard(FLock);
                        FWaits.push_back(ms);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(AiEveryMs));
            }
        });
    }
    ~TAnswerProbe() { Stop(); }
    void Stop() {
        FbStop = true;
        if (FThread.joinable()) FThread.join();
    }
    // Sorted, in milliseconds; only what has run so far.
    std::vector<double> Waits() {
        const std::lock_guard<std::mutex> guard(FLock);
        std::vector<double> waits = FWaits;
        std::sort(waits.begin(), waits.end());
        return waits;
    }

private:
    QObject FContext; // what is still posted goes with the probe
    std::thread FThread;
    std::atomic<bool> FbStop{false};
    std::mutex FLock;
    std::vector<double> FWaits;
};
