#pragma once

#include "FloatVec.h"

// A 3 × 3 float matrix stored column-major (m[column * 3 + row]), the order in which the
// decider's frame basis is exchanged with the logger.
struct Matrix3x3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    static constexpr Matrix3x3 identity() { return Matrix3x3 {}; }

    // The matrix whose rows are r0, r1, r2.
    static constexpr Matrix3x3 fromRows(float3 r0, float3 r1, float3 r2)
    {
        return Matrix3x3 {{r0.x, r1.x, r2.x, r0.y, r1.y, r2.y, r0.z, r1.z, r2.z}};
    }

    constexpr float at(int row, int column) const { return m[column * 3 + row]; }
    constexpr float3 row(int r) const { return {m[r], m[3 + r], m[6 + r]}; }

    constexpr float3 operator*(float3 v) const
    {
        return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }

    // General inverse by determinant and adjugate. A singular matrix yields non-finite values.
    Matrix3x3 inverse() const
    {
        const float a = at(0, 0), b = at(0, 1), c = at(0, 2);
        const float d = at(1, 0), e = at(1, 1), f = at(1, 2);
        const float g = at(2, 0), h = at(2, 1), i = at(2, 2);
        const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
        const float c10 = -(b * i - c * h), c11 = a * i - c * g, c12 = -(a * h - b * g);
        const float c20 = b * f - c * e, c21 = -(a * f - c * d), c22 = a * e - b * d;
        const float det = a * c00 + b * c01 + c * c02;
        const float s = 1.0f / det;
        // inverse = adjugate / det, adjugate = transpose of the cofactors
        Matrix3x3 r;
        r.m[0] = c00 * s; // (0,0)
        r.m[1] = c01 * s; // (1,0)
        r.m[2] = c02 * s; // (2,0)
        r.m[3] = c10 * s; // (0,1)
        r.m[4] = c11 * s; // (1,1)
        r.m[5] = c12 * s; // (2,1)
        r.m[6] = c20 * s; // (0,2)
        r.m[7] = c21 * s; // (1,2)
        r.m[8] = c22 * s; // (2,2)
        return r;
    }
};
static_assert(sizeof(Matrix3x3) == 36, "Matrix3x3 is nine floats");
