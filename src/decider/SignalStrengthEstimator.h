#pragma once

#include "FloatVec.h"

#include <cstdint>

// A slow estimate, 0 to 1, of how far the field moves: every 16th filtered sample enters a
// ring of 32, and the weighted spread of the ring around the newest entry is smoothed.
class SignalStrengthEstimator {
public:
    static constexpr int RingSize = 32;
    static constexpr uint32_t Decimation = 16;

    SignalStrengthEstimator();

    // The current estimate; it changes only on every 16th call (the 1st, 17th, ...).
    float update(float3 filtered);

    float estimate() const { return m_previous; }
    float weight(int k) const { return m_weights[k]; }

private:
    float3 m_ring[RingSize] = {};
    float m_weights[RingSize];
    uint32_t m_counter = 0;
    float m_previous = 0.0f;
};
