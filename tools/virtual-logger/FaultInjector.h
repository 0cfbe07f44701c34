#pragma once

// Line faults: each byte is lost with probability `drop`, and each byte that survives has one
// random bit flipped with probability `corrupt`. Reproducible from the seed.

#include "SimRandom.h"

#include <cstddef>
#include <cstdint>

class FaultInjector {
public:
    FaultInjector(double drop, double corrupt, uint64_t seed, uint64_t stream);

    bool active() const { return m_drop > 0.0 || m_corrupt > 0.0; }

    // Applies the faults in place; returns the number of bytes left.
    size_t apply(uint8_t *data, size_t size);

    uint64_t dropped() const { return m_dropped; }
    uint64_t corrupted() const { return m_corrupted; }

private:
    double m_drop;
    double m_corrupt;
    SimRandom m_random;
    uint64_t m_dropped = 0;
    uint64_t m_corrupted = 0;
};
