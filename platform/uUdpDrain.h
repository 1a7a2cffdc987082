#pragma once
// How a UDP socket is drained on a thread with an event loop (the window's): each readyRead takes datagrams
// within a budget and leaves the rest; while datagrams wait, the socket signals readyRead again at the next
// turn of the loop, after the events queued meanwhile (input, paint, timers). A burst of a few hundred
// answers is taken within a few turns (the receive buffer holds them meanwhile); a flood, however fast, never
// holds the thread longer than one budget at a time.

#include <QElapsedTimer>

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
