/*
 * Converts each sample to an angle around the learned centre and reports when the tracker sees a
 * full turn. apply() derives the thresholds that process() tests and switches the decider to
 * calibrated; until then process() only follows motion. The learner reads the projected point and
 * the bad flag after each step to compare two parameter sets.
 */
#include "EllipticalDecider.h"

#include <cfloat>
#include <cmath>

namespace {
constexpr float Pi = 3.1415927f;
constexpr float DeadZoneFloorSquared = 9.0f;
} // namespace

EllipticalDecider::EllipticalDecider()
{
    resetParameters();
}

void EllipticalDecider::resetParameters()
{
    // The z band is deliberately kept: it is not part of what a reset clears.
    m_state = 0;
    m_lastResult = DeciderResult::Moved;
    m_parameters.centre = {0, 0, 0};
    m_parameters.normal = {0, 0, 1};
    m_parameters.innerRadius = 1.0f;
    m_parameters.sphere = {0, 0, 0};
    m_parameters.sphereRadius = 1.0f;
    m_parameters.basis = Matrix3x3::identity();
    m_tracker.reset();
    m_anchor = {0, 0, 0};
    m_deadZoneSquared = DeadZoneFloorSquared;
    m_innerBadSquared = 0.0f;
    m_outerBadSquared = FLT_MAX;
    m_badCount = 0;
    m_movingWithoutRevolution = 0;
}

void EllipticalDecider::reset()
{
    resetParameters();
}

// Tracker, anchor and last result carry over. An inner radius of 10 gives a squared dead zone of
// 50 and a squared inner limit of 81; below a radius of about 4.24 the dead zone floor applies.
void EllipticalDecider::apply(const EllipticalParameters &parameters)
{
    m_parameters = parameters;
    const float deadRadius = 0.70710677f * parameters.innerRadius;
    const float deadSquared = deadRadius * deadRadius;
    m_deadZoneSquared = deadSquared > DeadZoneFloorSquared ? deadSquared : DeadZoneFloorSquared;
    const float innerBad = 0.9f * parameters.innerRadius;
    m_innerBadSquared = innerBad * innerBad;
    const float outerBad = 1.1f * parameters.sphereRadius;
    m_outerBadSquared = outerBad * outerBad;
    m_badCount = 0;
    m_movingWithoutRevolution = 0;
    m_state = 1;
}

DeciderResult EllipticalDecider::process(float3 s)
{
    const float3 step = s - m_anchor;
    // The anchor moves only on a far enough sample, so slow drift accumulates until it counts as
    // motion.
    const bool moved = step.dot(step) >= MotionThresholdSquared;
    if (moved)
        m_anchor = s;

    if (m_state == 0) {
        m_projected = s;
        return m_lastResult = DeciderResult::Moved;
    }

    const float3 p = m_parameters.project(s - m_parameters.centre);
    m_projected = p;
    const float r2 = p.x * p.x + p.y * p.y;

    if (r2 < m_deadZoneSquared) {
        // Too near the centre for a meaningful angle: keep the last one.
        m_inside = true;
        m_bad = false;
        return m_lastResult = DeciderResult::Moved;
    }
    m_inside = false;

    const float a = std::atan2(p.y, p.x);
    const bool revolution = m_tracker.update(a);

    const float zBand = std::fabs((p.z - m_parameters.zMiddle) * m_parameters.zInverseHalfWidth);
    const float du = p.x - m_parameters.sphere.x;
    const float dv = p.y - m_parameters.sphere.y;
    // The inner limit is measured from the loop centre, the outer one from the sphere centre,
    // which may lie elsewhere.
    m_bad = zBand > ZBandLimit || r2 < m_innerBadSquared || du * du + dv * dv > m_outerBadSquared;

    if (moved) {
        ++m_movingWithoutRevolution;
        if (m_bad)
            ++m_badCount;
        if (revolution) {
            m_movingWithoutRevolution = 0;
            return m_lastResult = DeciderResult::Revolution;
        }
        return m_lastResult = DeciderResult::Moved;
    }
    // A small movement can still complete the turn; it is reported, but leaves both counters
    // alone.
    return m_lastResult = revolution ? DeciderResult::Revolution : DeciderResult::Still;
}

float EllipticalDecider::angle() const
{
    return m_tracker.previousAngle() + Pi;
}

// The shift is given in the loop's frame, so it is turned back into sensor axes first. Subtracting
// it from the centre makes later differences larger by that amount.
void EllipticalDecider::shiftCentre(float dx, float dy, float dz)
{
    const float3 offset = m_parameters.basis.inverse() * float3 {dx, dy, dz};
    m_parameters.centre = m_parameters.centre - offset;
}
