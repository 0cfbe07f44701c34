/*
 * Maps host time to logger time along a straight line: a host base, an elapsed base and a rate.
 * The real-time clock is a further base on top of elapsed time, so setting it leaves elapsed time
 * untouched.
 */
#include "LoggerClock.h"

#include <algorithm>
#include <cmath>

LoggerClock::LoggerClock(int64_t wallClockAtStartNanos, double offsetSeconds, double ppm)
    : m_rawPpm(ppm)
    , m_effectivePpm(ppm)
    , m_epochBase(wallClockAtStartNanos + int64_t(std::llround(offsetSeconds * 1e9)))
{
}

int64_t LoggerClock::elapsedAt(int64_t hostNanos) const
{
    const int64_t d = hostNanos - m_hostBase;
    return m_elapsedBase + d + int64_t(std::llround(double(d) * m_effectivePpm * 1e-6));
}

int64_t LoggerClock::hostAt(int64_t elapsed) const
{
    const int64_t d = elapsed - m_elapsedBase;
    // Round up so that elapsedAt(hostAt(e)) >= e: a sample is never taken before its instant.
    int64_t h = m_hostBase + int64_t(std::ceil(double(d) / (1.0 + m_effectivePpm * 1e-6)));
    // The estimate goes through double arithmetic and may land slightly early; stepping up
    // restores the guarantee.
    while (elapsedAt(h) < elapsed)
        ++h;
    return h;
}

void LoggerClock::setEpoch(int64_t hostNanos, int64_t epochNanos)
{
    m_epochBaseElapsed = elapsedAt(hostNanos);
    m_epochBase = epochNanos;
}

void LoggerClock::rebase(int64_t hostNanos)
{
    m_elapsedBase = elapsedAt(hostNanos);
    m_hostBase = hostNanos;
}

void LoggerClock::setCorrectionPpm(int64_t hostNanos, double correctionPpm)
{
    // Must come before the new rate is stored, or elapsedAt() would apply that rate to time
    // already passed and elapsed time would jump.
    rebase(hostNanos);
    m_effectivePpm = ((1.0 + m_rawPpm * 1e-6) * (1.0 + correctionPpm * 1e-6) - 1.0) * 1e6;
}

double LoggerClock::smoothCalibrationPpm(uint16_t calm, uint16_t calp)
{
    const double plus = calp ? 512.0 : 0.0;
    // CALP alone gives 1e6 * 512 / 1048064, about +488.5 ppm; CALM 511 alone gives about -487.1
    // ppm.
    return 1e6 * (plus - calm) / (1048576.0 + calm - plus);
}

void LoggerClock::smoothCalibrationFor(double ppm, uint16_t *calm, uint16_t *calp)
{
    // 1024 candidates: try them all and keep the pair that leaves the smallest residual error.
    double best = INFINITY;
    *calm = 0;
    *calp = 0;
    for (uint16_t p = 0; p <= 1; ++p) {
        for (uint16_t m = 0; m <= 511; ++m) {
            const double residual
                = std::fabs((1.0 + ppm * 1e-6) * (1.0 + smoothCalibrationPpm(m, p) * 1e-6) - 1.0);
            // Strictly less, so a tie keeps the earlier pair.
            if (residual < best) {
                best = residual;
                *calm = m;
                *calp = p;
            }
        }
    }
}
