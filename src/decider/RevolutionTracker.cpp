#include "RevolutionTracker.h"

#include <cmath>

namespace {
constexpr float HalfPi = 1.5707964f;
}

bool RevolutionTracker::update(float angle)
{
    const float previous = m_previous;
    m_previous = angle;
    // Sign bits, so that −0.0 counts as negative.
    const bool negative = std::signbit(angle);
    if (negative == std::signbit(previous))
        return false;
    // A sign change near 0 is not the half-turn line.
    if (std::fabs(angle) <= HalfPi || std::fabs(previous) <= HalfPi)
        return false;
    if (negative == m_directionNegative)
        return true;
    m_directionNegative = negative;
    return false;
}

void RevolutionTracker::reset()
{
    m_directionNegative = true;
    m_previous = 0.0f;
}
