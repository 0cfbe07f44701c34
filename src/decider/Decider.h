#pragma once

#include "FloatVec.h"

#include <cstdint>

// The value of one decider step.
enum class DeciderResult : int32_t {
    Still = 0, // no revolution; the sample did not move far from the last anchor
    Moved = 1, // no revolution (also every step while uncalibrated or inside the dead zone)
    Revolution = 2, // the sample completed a revolution
};

// A pulse detector fed with filtered samples, one step per sample.
class Decider {
public:
    virtual ~Decider();

    // One step; the result is also kept as the last result.
    virtual DeciderResult process(float3 sample) = 0;
    // The phase of the current revolution, 0 to 2π.
    virtual float angle() const = 0;
    // 0 = not calibrated, 1 = calibrated (running).
    virtual int32_t state() const = 0;
    virtual void reset() = 0;

protected:
    Decider() = default;
    Decider(const Decider &) = default;
    Decider &operator=(const Decider &) = default;
};
