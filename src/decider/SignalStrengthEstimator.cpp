#include "SignalStrengthEstimator.h"

#include <algorithm>
#include <cmath>

SignalStrengthEstimator::SignalStrengthEstimator()
{
    // (64 − k) / 32, scaled so that all 32 weights add up to 1/1200. The oldest entry
    // weighs most; weight 0 (the slot just written) is never used.
    float sum = 0.0f;
    for (int k = 0; k < RingSize; ++k) {
        m_weights[k] = float(64 - k) / 32.0f;
        sum += m_weights[k];
    }
    const float scale = 0.00083333335f / sum;
    for (float &w : m_weights)
        w *= scale;
}

float SignalStrengthEstimator::update(float3 filtered)
{
    const uint32_t i = m_counter;
    if (i % Decimation != 0) {
        ++m_counter;
        return m_previous;
    }
    const int j = int((i / Decimation) % RingSize);
    m_ring[j] = filtered;
    float sum = 0.0f;
    for (int k = 1; k < RingSize; ++k) {
        const float3 d = m_ring[(j + k) % RingSize] - filtered;
        sum += m_weights[k] * d.dot(d);
    }
    float e = 0.33f * std::max(std::sqrt(sum) - 0.15f, 0.001f) + 0.66999996f * m_previous;
    if (e > 1.0f)
        e = 1.0f;
    m_previous = e;
    ++m_counter;
    return e;
}
