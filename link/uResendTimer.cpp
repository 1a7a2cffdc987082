#include "link/uResendTimer.h"

#include <algorithm>
#include <cstdlib>

bool TResendTimer::AnswerOfOneSend(qint64 AiAnswerMs, std::uint32_t AiIntervalMs) {
    const qint64 before = WaitMs(AiIntervalMs);
    const qint64 sample = std::clamp<qint64>(AiAnswerMs, 0, CeilingMs(AiIntervalMs));
    if (!FbMeasured) {
        FbMeasured = true;
        FiSmoothedMs = sample;
        FiVariationMs = sample / 2;
    } else {
        // Gains of 1/4 and 1/8: the variation follows changes quickly, the answer time slowly.
        FiVariationMs = (3 * FiVariationMs + std::abs(FiSmoothedMs - sample) + 2) / 4;
        FiSmoothedMs = (7 * FiSmoothedMs + sample + 4) / 8;
    }
    FiBackoff = 0;
    return WaitMs(AiIntervalMs) != before;
}

bool TResendTimer::AnswerOfResentOrder(qint64 AiSinceFirstSendMs, qint64 AiSinceLastSendMs,
                                       std::uint32_t AiIntervalMs) {
    // Far sooner than the device answers is as suspect as later than it does.
    if (FbMeasured && AiSinceLastSendMs * 2 >= FiSmoothedMs && AiSinceLastSendMs <= ExpectedMs())
        return false;
    const qint64 before = WaitMs(AiIntervalMs);
    const qint64 ceiling = CeilingMs(AiIntervalMs);
    if (before >= ceiling) return false;
    do
        ++FiBackoff;
    while (WaitMs(AiIntervalMs) < ceiling && WaitMs(AiIntervalMs) <= AiSinceFirstSendMs);
    return WaitMs(AiIntervalMs) != before;
}

qint64 TResendTimer::WaitMs(std::uint32_t AiIntervalMs) const {
    const qint64 interval = AiIntervalMs;
    const qint64 ceiling = CeilingMs(AiIntervalMs);
    const qint64 base = FbMeasured ? std::max(interval, ExpectedMs()) : interval;
    // The backoff never passes the ceiling, so the shift stays small.
    return std::min(ceiling, base << std::min(FiBackoff, 16));
}
