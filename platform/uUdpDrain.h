#pragma once
// How a UDP socket is drained on a thread with an event loop (the window's): a wake-up takes datagrams
// within a budget, and when more wait it posts one more wake-up for that socket behind the events already
// queued (input, paint, timers), which run in between. A burst of a few hundred answers is taken within a
// few turns of the loop (the receive buffer holds them meanwhile); a flood, however fast, never holds the
// thread longer than one budget at a time.

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

#include <functional>

class TUdpDrainBudget {
public:
    static constexpr int DefaultDatagrams = 64;
    static constexpr int MaxMs = 10;

    explicit TUdpDrainBudget(int AiMaxDatagrams = DefaultDatagrams) : FiMax(AiMaxDatagrams) {
        FClock.start();
    }
    // Whether one more datagram may be taken now (the first always may); counts it.
    bool Take() { return FiTaken++ == 0 || (FiTaken <= FiMax && !FClock.hasExpired(MaxMs)); }

private:
    QElapsedTimer FClock;
    int FiMax;
    int FiTaken = 0;
};

// The wake-ups posted for sockets with datagrams left, at most one per socket. The context object of the
// posts is its owner's, so that what is still posted goes with the owner.
class TUdpWakeUps {
public:
    void Post(QObject* AContext, const void* ASocket, std::function<void()> AWake) {
        if (FPosted.contains(ASocket)) return;
        FPosted.insert(ASocket);
        QMetaObject::invokeMethod(
            AContext,
            [this, ASocket, AWake = std::move(AWake)] {
                FPosted.remove(ASocket);
                AWake();
            },
            Qt::QueuedConnection);
    }

private:
    QSet<const void*> FPosted;
};
