#pragma once

// The meter's rotating magnet as the logger's magnetometer sees it. The field vector (in sensor
// counts) traces an ellipse in a tilted plane around an offset (the earth's and the meter's
// static field):
//   F(t) = offset(t) + a cos(theta) e1 + b sin(theta) e2 + noise,  theta = theta0 + 2 pi rpm/60 t
// e1, e2 are the ellipse axes, turned by `inPlaneTurn` inside the frame (u, v) that the pulse
// detector derives from the plane normal, so that the detector's angle grows with theta. The
// offset wanders slowly (--drift) and every component carries Gaussian noise (--noise).
//
// One revolution is counted each time the noise-free point crosses the detector's half-turn
// line, so the logger's pulse count and a detector given learnedParameters() agree. Everything
// that is random comes from --seed.

#include "AlgorithmBlock.h"
#include "FloatVec.h"
#include "SimRandom.h"
#include "XyzSample.h"

#include <cstdint>

struct MagnetConfig {
    double rpm = 30.0;
    double noiseCounts = 4.0;
    double driftCounts = 20.0;
    uint64_t seed = 1;
};

class MagnetModel {
public:
    explicit MagnetModel(const MagnetConfig &config);

    struct Reading {
        XyzSample sample;
        uint32_t revolutions = 0; // completed since the previous reading
    };

    // The reading at a host instant (nanoseconds since start). Instants must not decrease.
    Reading readingAt(int64_t hostNanos);
    // Turns before this instant are not reported by the next reading (the firmware booted).
    void restartCountingAt(int64_t hostNanos);

    // The detector block that matches the geometry at a host instant: centre, normal and frame,
    // inner radius, bounding sphere and z band, in field units.
    AlgorithmBlock::EllipticalFields learnedParameters(int64_t hostNanos) const;

    // Geometry, in counts.
    struct Vec3 {
        double x, y, z;
    };
    Vec3 offsetAt(int64_t hostNanos) const;
    Vec3 normal() const { return m_n; }
    double semiMajor() const { return m_a; }
    double semiMinor() const { return m_b; }
    double rpm() const { return m_config.rpm; }

private:
    double phaseAt(int64_t hostNanos) const;
    int64_t turnIndex(double phase) const;

    MagnetConfig m_config;
    SimRandom m_noise;
    double m_a;
    double m_b;
    Vec3 m_offset;
    Vec3 m_n, m_u, m_v, m_w, m_e1, m_e2;
    double m_theta0;
    double m_thetaCross; // phase at which the detector's angle is +-pi
    double m_driftPhase[3];
    int64_t m_lastTurn = 0;
    bool m_started = false;
};
