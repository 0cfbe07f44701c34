#pragma once

// Reproducible randomness for the simulator: every stream is seeded from --seed, and the
// generators are fully specified (mt19937_64 and our own Box-Muller), so the same seed gives the
// same noise with any standard library.

#include <cmath>
#include <cstdint>
#include <random>

class SimRandom {
public:
    // `stream` separates independent uses (noise, faults, environment) of one seed.
    SimRandom(uint64_t seed, uint64_t stream)
        : m_engine(splitMix(seed ^ splitMix(stream + 1)))
    {
    }

    // Uniform in [0, 1).
    double uniform() { return double(m_engine() >> 11) * (1.0 / 9007199254740992.0); }

    // Standard normal.
    double gaussian()
    {
        if (m_haveSpare) {
            m_haveSpare = false;
            return m_spare;
        }
        double u1 = uniform();
        while (u1 <= 0.0)
            u1 = uniform();
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double a = 2.0 * M_PI * u2;
        m_spare = r * std::sin(a);
        m_haveSpare = true;
        return r * std::cos(a);
    }

    uint64_t next() { return m_engine(); }

    static uint64_t splitMix(uint64_t x)
    {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

private:
    std::mt19937_64 m_engine;
    double m_spare = 0.0;
    bool m_haveSpare = false;
};
