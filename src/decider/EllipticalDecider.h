#pragma once

#include "Decider.h"
#include "EllipticalParameters.h"
#include "RevolutionTracker.h"

#include <cstdint>

// Detects revolutions from filtered samples with a learned loop: each sample is projected
// into the loop's frame, its angle around the centre feeds the revolution tracker, and it is
// classified as fitting the loop or not (the quality measure of the auto-calibration).
// Plain value type: copying it gives an independent decider with the same state.
class EllipticalDecider final : public Decider {
public:
    // Samples moving less than this (squared, 4.33²) from the anchor count as still.
    static constexpr float MotionThresholdSquared = 18.7489f;
    // Samples beyond this distance from the middle of the learned z band are bad.
    static constexpr float ZBandLimit = 1.05f;

    EllipticalDecider();
    EllipticalDecider(const EllipticalDecider &) = default;
    EllipticalDecider &operator=(const EllipticalDecider &) = default;

    DeciderResult process(float3 sample) override;
    // The last angle + π: 0 to 2π.
    float angle() const override;
    int32_t state() const override { return m_state; }
    void reset() override;

    // Installs a parameter block: thresholds recomputed, counters cleared, calibrated.
    void apply(const EllipticalParameters &parameters);
    // Writes the state as received from the logger (any value).
    void setState(int32_t state) { m_state = state; }
    // Moves the projected frame so that later projected points lie (dx, dy, dz) further
    // along (u, v, w).
    void shiftCentre(float dx, float dy, float dz);

    const EllipticalParameters &parameters() const { return m_parameters; }
    DeciderResult lastResult() const { return m_lastResult; }
    // The last sample in the projected frame (the raw sample while not calibrated).
    float3 projectedPoint() const { return m_projected; }
    const RevolutionTracker &tracker() const { return m_tracker; }
    float3 motionAnchor() const { return m_anchor; }
    bool isBad() const { return m_bad; }
    bool isInside() const { return m_inside; }
    uint32_t badCount() const { return m_badCount; }
    uint32_t movingWithoutRevolution() const { return m_movingWithoutRevolution; }
    float deadZoneSquared() const { return m_deadZoneSquared; }
    float innerBadSquared() const { return m_innerBadSquared; }
    float outerBadSquared() const { return m_outerBadSquared; }

private:
    void resetParameters();

    EllipticalParameters m_parameters;
    int32_t m_state = 0;
    DeciderResult m_lastResult = DeciderResult::Moved;
    float3 m_projected {0, 0, 0};
    RevolutionTracker m_tracker;
    float3 m_anchor {0, 0, 0};
    bool m_bad = false;
    bool m_inside = false;
    uint32_t m_badCount = 0;
    uint32_t m_movingWithoutRevolution = 0;
    float m_deadZoneSquared = 9.0f;
    float m_innerBadSquared = 0.0f;
    float m_outerBadSquared = 3.4028235e38f;
};
