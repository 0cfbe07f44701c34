#pragma once

// How long sector reads take to be answered on this link, learnt from the answers themselves, so
// that a lost answer is asked for again soon after it is overdue instead of after the fixed wait
// made for the slowest logger. Pure arithmetic: the engine feeds it and asks it for the timing.
//
// The wait is the smoothed round trip plus the larger of four deviations and one more round trip,
// never below a few times the wire time of a sector answer at the line's baud rate and never above
// the slow logger's fixed wait. Until the first answer the fixed timing holds. The resends are
// spread so that a logger that has gone silent is given up after as long as with the fixed timing.

#include "RequestTiming.h"

#include <cstdint>

namespace Network {

class RoundTripEstimator {
public:
    // The fixed timing of sector reads: a slow logger's answer, and the time a silent one is given.
    static constexpr RequestTiming SlowTiming {50, 6, TicksBetweenResends};
    static constexpr int GiveUpAfterTicks
        = SlowTiming.firstWait + 1 + SlowTiming.resends * (SlowTiming.resendWait + 1);
    // A request and the longest sector answer (a compressed read that stayed plain).
    static constexpr int SectorExchangeBytes = 12 + 17 + 528;
    // The shortest wait, in wire times of that exchange.
    static constexpr double FloorWireTimes = 2.0;
    static constexpr int DefaultBaud = 115200;

    void observe(int64_t roundTripMs);
    void reset();
    bool hasSample() const { return m_samples > 0; }
    double smoothedMs() const { return m_smoothedMs; }
    double deviationMs() const { return m_deviationMs; }

    // Line time of one sector exchange at `baud` (10 bits a byte); DefaultBaud when baud <= 0.
    static double exchangeWireMs(int baud);
    // The wait after which an unanswered sector read is sent again.
    int waitMs(int baud) const;
    RequestTiming timing(int baud) const;

private:
    int m_samples = 0;
    double m_smoothedMs = 0;
    double m_deviationMs = 0;
};

} // namespace Network
