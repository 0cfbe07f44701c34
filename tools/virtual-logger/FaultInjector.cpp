/*
 * Thins and damages a byte buffer in place: survivors are packed to the front while two counters
 * keep running totals across calls.
 */
#include "FaultInjector.h"

FaultInjector::FaultInjector(double drop, double corrupt, uint64_t seed, uint64_t stream)
    : m_drop(drop)
    , m_corrupt(corrupt)
    , m_random(seed, stream)
{
}

size_t FaultInjector::apply(uint8_t *data, size_t size)
{
    if (!active())
        return size;
    size_t kept = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (m_drop > 0.0 && m_random.uniform() < m_drop) {
            ++m_dropped;
            continue;
        }
        if (m_corrupt > 0.0 && m_random.uniform() < m_corrupt) {
            b = uint8_t(b ^ (1u << (m_random.next() % 8)));
            ++m_corrupted;
        }
        // kept never exceeds i, so this write cannot overwrite a byte still to be read.
        data[kept++] = b;
    }
    return kept;
}
