/*
 * Smooths the field vector with a Kalman filter that keeps a value and two successive rates for
 * each axis. The axes share one covariance and one gain, so the matrix work runs once per call and
 * the gain is then applied three times. The first call only seeds the state; later calls predict
 * over the elapsed step and correct with the measurement.
 */
#include "SampleKalmanFilter.h"

#include <algorithm>
#include <cmath>

SampleKalmanFilter::SampleKalmanFilter()
    : m_p {37, 50, 24, 50, 270, 150, 24, 150, 205}
{
}

float3 SampleKalmanFilter::filter(float3 measurement, int64_t timestampNanos)
{
    const float z[3] = {measurement.x, measurement.y, measurement.z};
    // Zero means not started, so a measurement stamped 0 seeds the state and leaves the next call
    // to seed it again.
    if (m_previousTimestamp == 0) {
        for (int axis = 0; axis < 3; ++axis) {
            m_state[axis][0] = z[axis];
            m_state[axis][1] = 0.0f;
            m_state[axis][2] = 0.0f;
        }
        m_previousTimestamp = timestampNanos;
        return measurement;
    }

    float dt = float(timestampNanos - m_previousTimestamp) / 1e9f;
    // The lower limit also covers repeated or backward timestamps; a negative step would make the
    // power below NaN.
    dt = std::min(std::max(dt, MinStepSeconds), MaxStepSeconds);
    // This compressed step replaces dt throughout the model: 0.0025 s gives about 0.072.
    const float c = std::pow(dt, 0.44f);

    // A = [1 c 0; 0 1 c; 0 0 1]; Q = c·2000 on the diagonal, c elsewhere.
    const float a[9] = {1, c, 0, 0, 1, c, 0, 0, 1};
    float ap[9];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            ap[r * 3 + col] = a[r * 3 + 0] * m_p[0 * 3 + col] + a[r * 3 + 1] * m_p[1 * 3 + col]
                + a[r * 3 + 2] * m_p[2 * 3 + col];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            // (A·P)·Aᵀ: element (r, col) uses row col of A.
            const float v = ap[r * 3 + 0] * a[col * 3 + 0] + ap[r * 3 + 1] * a[col * 3 + 1]
                + ap[r * 3 + 2] * a[col * 3 + 2];
            m_p[r * 3 + col] = v + (r == col ? c * 2000.0f : c);
        }

    // H = (1 0 0): S = P00 + R, K = first column of P / S, P = (I − K·H)·P.
    const float s = m_p[0] + MeasurementNoise;
    for (int r = 0; r < 3; ++r)
        m_k[r] = m_p[r * 3 + 0] / s;
    // Row 0 is the first to be overwritten below, yet all three rows need its old values.
    const float row0[3] = {m_p[0], m_p[1], m_p[2]};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            m_p[r * 3 + col] -= m_k[r] * row0[col];

    float out[3];
    for (int axis = 0; axis < 3; ++axis) {
        float *st = m_state[axis];
        // All three predictions are taken from the old state before any of it is corrected.
        const float s0 = st[0] + c * st[1];
        const float s1 = st[1] + c * st[2];
        const float s2 = st[2];
        const float innovation = z[axis] - s0;
        st[0] = s0 + m_k[0] * innovation;
        st[1] = s1 + m_k[1] * innovation;
        st[2] = s2 + m_k[2] * innovation;
        out[axis] = st[0];
    }
    m_previousTimestamp = timestampNanos;
    return {out[0], out[1], out[2]};
}
