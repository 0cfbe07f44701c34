#pragma once

#include "FloatVec.h"
#include "Matrix3x3.h"

#include <cstddef>
#include <cstdint>

// The calibration of the elliptical decider: the loop the field vector traces, as 22 floats.
// The logger stores and exchanges exactly this block, 88 little-endian bytes in field order:
//   0 centre xyz, 12 normal xyz, 24 inner radius, 28 sphere uvw, 40 sphere radius,
//   44 basis (nine floats, column-major, rows u v w), 80 z middle, 84 z inverse half-width.
struct EllipticalParameters {
    static constexpr size_t Size = 88;

    float3 centre {0, 0, 0};
    float3 normal {0, 0, 1};
    float innerRadius = 1.0f;
    float3 sphere {0, 0, 0}; // bounding-sphere centre in the projected frame (u, v, w)
    float sphereRadius = 1.0f;
    Matrix3x3 basis;
    float zMiddle = 0.0f;
    float zInverseHalfWidth = 1.0f;

    // The projection of a vector d onto the frame: (u·d, v·d, w·d).
    constexpr float3 project(float3 d) const { return basis * d; }

    // Writes the 88 bytes to out.
    void writeTo(uint8_t *out) const;
    // Reads 88 bytes from in.
    static EllipticalParameters readFrom(const uint8_t *in);

    bool operator==(const EllipticalParameters &o) const;
    bool operator!=(const EllipticalParameters &o) const { return !(*this == o); }
};
