#pragma once

// The logger's stored pulse-detector calibration: the 130-byte block that follows the header of
// C2S_PushAlgorithmParameters and S2C_PullAlgorithmParametersResult.
//   0 u16 algorithm, 2 the 88-byte elliptical parameters (22 floats), 90 i32 state (1 = calibrated),
//   94 four 0xFF bytes, 98 32 zero bytes

#include <array>
#include <cstddef>
#include <cstdint>

namespace AlgorithmBlock {

// The elliptical detector's 22 floats, in field units (sensor counts x 0.1). A type of the
// simulator's own (the utility's decider has its EllipticalParameters), named apart so that a
// program linking both stays well-formed.
struct EllipticalFields {
    static constexpr size_t Size = 88;

    float centre[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float innerRadius = 1;
    float sphere[3] = {0, 0, 0};
    float sphereRadius = 1;
    // Column-major; its rows are the frame vectors u, v, w.
    float basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float zMiddle = 0;
    float zInverseHalfWidth = 1;

    void write(uint8_t *out) const;
    static EllipticalFields read(const uint8_t *in);
};

constexpr size_t Size = 130;
constexpr size_t AlgorithmOffset = 0;
constexpr size_t ParametersOffset = 2;
constexpr size_t StateOffset = 90;
using Bytes = std::array<uint8_t, Size>;

// A block for `algorithm` holding `parameters` with the given detector state.
Bytes make(uint16_t algorithm, const EllipticalFields &parameters, int32_t state);

// What a logger that was never calibrated holds: an uncalibrated elliptical block.
Bytes uncalibrated();

uint16_t algorithm(const Bytes &block);
int32_t state(const Bytes &block);

} // namespace AlgorithmBlock
