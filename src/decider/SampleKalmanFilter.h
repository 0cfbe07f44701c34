#pragma once

#include "FloatVec.h"

#include <cstdint>

// Smooths each axis of the raw samples with a three-state (position, velocity, acceleration)
// Kalman filter whose time step follows the samples' time stamps. One covariance serves all
// three axes; it is never reset, only the axis states re-initialise after a time stamp of 0.
class SampleKalmanFilter {
public:
    static constexpr float MeasurementNoise = 100.0f;
    static constexpr float MinStepSeconds = 0.00001f;
    static constexpr float MaxStepSeconds = 1.0f;

    SampleKalmanFilter();

    // One step: the smoothed positions of the three axes.
    float3 filter(float3 measurement, int64_t timestampNanos);

    // Row-major 3 × 3 covariance and the gain, for inspection.
    const float *covariance() const { return m_p; }
    const float *gain() const { return m_k; }
    int64_t previousTimestamp() const { return m_previousTimestamp; }

private:
    float m_p[9];
    float m_k[3] = {0, 0, 0};
    float m_state[3][3] = {}; // per axis: position, velocity, acceleration
    int64_t m_previousTimestamp = 0;
};
