/*
 * Keeps a smoothed round trip and its deviation from the samples given to observe, and turns them
 * into the tick counts PendingRequests works with. waitMs bounds the estimate between a wire-time
 * floor and the slow wait, and timing converts that to ticks and spreads the resends. reset
 * returns to the state without samples, where the slow timing applies.
 */
#include "RoundTripEstimator.h"

#include <algorithm>
#include <cmath>

namespace Network {

void RoundTripEstimator::observe(int64_t roundTripMs)
{
    const double r = double(std::max<int64_t>(roundTripMs, 0));
    if (m_samples == 0) {
        m_smoothedMs = r;
        m_deviationMs = r / 2;
    } else {
        // Uses the smoothed value from before this sample, so it has to run ahead of the next
        // line.
        m_deviationMs = 0.75 * m_deviationMs + 0.25 * std::abs(m_smoothedMs - r);
        m_smoothedMs = 0.875 * m_smoothedMs + 0.125 * r;
    }
    ++m_samples;
}

void RoundTripEstimator::reset()
{
    *this = RoundTripEstimator();
}

double RoundTripEstimator::exchangeWireMs(int baud)
{
    const double b = baud > 0 ? double(baud) : double(DefaultBaud);
    return SectorExchangeBytes * 10.0 * 1000.0 / b;
}

int RoundTripEstimator::waitMs(int baud) const
{
    const int slowMs = SlowTiming.firstWait * RetryTickMs;
    if (!hasSample())
        return slowMs;
    const double floorMs = FloorWireTimes * exchangeWireMs(baud);
    const double estimate = m_smoothedMs + std::max(4 * m_deviationMs, m_smoothedMs);
    return int(std::ceil(std::min(std::max(estimate, floorMs), double(slowMs))));
}

RequestTiming RoundTripEstimator::timing(int baud) const
{
    if (!hasSample())
        return SlowTiming;
    // A request is acted on at the tick after its wait has run down: ceil(ms / tick) ticks wait at
    // least that long whatever the phase of the timer.
    const int ticks = std::max(1, (waitMs(baud) + RetryTickMs - 1) / RetryTickMs);
    const int perResend = ticks + 1;
    // A 97 ms wait gives 2 ticks, so each try takes 3 and (87 - 3 + 2) / 3 = 28 resends fill the
    // 87 ticks.
    const int resends
        = std::max<int>(SlowTiming.resends, (GiveUpAfterTicks - (ticks + 1) + perResend - 1) / perResend);
    return {int16_t(ticks), int16_t(resends), int16_t(ticks)};
}

} // namespace Network
