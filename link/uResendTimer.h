#pragma once
// How long to wait for one device's answer before an order is sent again, learnt from the answers the
// device gives, as a retransmission timer does it: a smoothed answer time and its variation, measured only
// from answers to orders that went out once (which send a resent order's answer belongs to is unknown).
// After such an ambiguous answer the wait is backed off (doubled) instead, and stays so until an order
// answered at its first send gives a time again. The wait is never shorter than the send interval, so a
// device that answers within it keeps the interval exactly, and never longer than CeilingIntervals intervals.
// No clock and no I/O: answer times in, waits out.

#include <QtGlobal>

#include <cstdint>

class TResendTimer {
public:
    // The wait is at most this many send intervals, and no answer time counts for more.
    static constexpr int CeilingIntervals = 4;

    // An answer to an order sent once, AiAnswerMs after it went out. True when the wait changed.
    bool AnswerOfOneSend(qint64 AiAnswerMs, std::uint32_t AiIntervalMs);
    // An answer to an order sent more than once, AiSinceFirstSendMs after its first send and
    // AiSinceLastSendMs after its last. An answer that comes as the device's known answer time says is the
    // last send's (the earlier ones were lost) and changes nothing. Otherwise it may be a late answer to an
    // earlier send: the wait is doubled, and doubled again until it covers the time since the first send
    // (up to the ceiling). True when the wait changed.
    bool AnswerOfResentOrder(qint64 AiSinceFirstSendMs, qint64 AiSinceLastSendMs, std::uint32_t AiIntervalMs);

    // How long after an order's last send it is sent again (or, after the last resend, timed out).
    qint64 WaitMs(std::uint32_t AiIntervalMs) const;
    static qint64 CeilingMs(std::uint32_t AiIntervalMs) {
        return static_cast<qint64>(AiIntervalMs) * CeilingIntervals;
    }

    bool HasEstimate() const { return FbMeasured; }
    qint64 SmoothedMs() const { return FiSmoothedMs; }
    qint64 VariationMs() const { return FiVariationMs; }
    // How many times the wait is doubled.
    int Backoff() const { return FiBackoff; }
    void Reset() { *this = TResendTimer(); }

private:
    // The answer time and four variations: what an answer is expected within.
    qint64 ExpectedMs() const { return FiSmoothedMs + 4 * FiVariationMs; }

    bool FbMeasured = false;
    qint64 FiSmoothedMs = 0;
    qint64 FiVariationMs = 0;
    int FiBackoff = 0;
};
