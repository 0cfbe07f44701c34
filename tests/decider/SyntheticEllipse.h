#pragma once

// A simulated meter magnet as the logger's magnetometer sees it: the field vector traces a
// tilted ellipse around an offset, with noise, sampled at 400 Hz. Deterministic for a seed.

#include "FloatVec.h"
#include "XyzSample.h"

#include <cmath>
#include <cstdint>
#include <random>

class SyntheticEllipse {
public:
    static constexpr int64_t SampleNanos = 2500000; // 400 Hz
    static constexpr double TwoPi = 6.283185307179586;

    // rpm > 0 turns one way, rpm < 0 the other; noise is the standard deviation per axis in
    // field units (counts × 0.1).
    SyntheticEllipse(double rpm, double noise, uint32_t seed = 1)
        : m_rpm(rpm)
        , m_noise(noise)
        , m_rng(seed)
    {
        // A plane tilted away from every axis, and not perpendicular to (1, 1, 1).
        const double n[3] = {0.3, -0.5, 0.81};
        const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double nn[3] = {n[0] / nl, n[1] / nl, n[2] / nl};
        // e1 = normalise(n × z), e2 = n × e1
        double e1[3] = {nn[1], -nn[0], 0.0};
        const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1]);
        for (double &c : e1)
            c /= l1;
        const double e2[3]
            = {nn[1] * e1[2] - nn[2] * e1[1], nn[2] * e1[0] - nn[0] * e1[2], nn[0] * e1[1] - nn[1] * e1[0]};
        for (int i = 0; i < 3; ++i) {
            m_e1[i] = e1[i];
            m_e2[i] = e2[i];
        }
    }

    // The next sample; the field advances by one sample period first.
    XyzSampleTimestamped next()
    {
        m_phase += TwoPi * (m_rpm / 60.0) * (double(SampleNanos) / 1e9);
        m_time += SampleNanos;
        const double c = std::cos(m_phase) * SemiMajor;
        const double s = std::sin(m_phase) * SemiMinor;
        XyzSampleTimestamped out;
        int16_t *axes[3] = {&out.sample.x, &out.sample.y, &out.sample.z};
        for (int i = 0; i < 3; ++i) {
            const double v = Centre[i] + c * m_e1[i] + s * m_e2[i] + m_noise * m_gauss(m_rng);
            *axes[i] = int16_t(std::lround(v * 10.0));
        }
        out.time = TimeTypes::Epoch1970::NanosI64(m_time);
        return out;
    }

    // Turns completed so far, signed.
    double turns() const { return m_phase / TwoPi; }
    int64_t time() const { return m_time; }

    static constexpr double SemiMajor = 60.0;
    static constexpr double SemiMinor = 35.0;
    static constexpr double Centre[3] = {20.0, -35.0, 45.0};

private:
    double m_rpm;
    double m_noise;
    std::mt19937 m_rng;
    std::normal_distribution<double> m_gauss {0.0, 1.0};
    double m_e1[3];
    double m_e2[3];
    double m_phase = 0.0;
    // A logger-like clock: nanoseconds since 1970 (2024-01-01).
    int64_t m_time = 1704067200LL * 1000000000LL;
};
