#pragma once

#include "EllipticalDecider.h"
#include "EllipticalParameters.h"
#include "FloatVec.h"
#include "Matrix3x3.h"

#include <atomic>
#include <cstdint>

// Learns the elliptical decider's parameters from 512 filtered samples, and optionally judges
// them against the parameters in use. A state machine whose work is cut into resumable steps:
//
//   Collect        gather 512 samples (at most 16 that stay near the last stored one)
//   BoundingSphere smallest of three bounding spheres; too small or undefined -> Rejected
//   PlaneFit       16 random plane candidates tested on 24 random points; frame basis u, v, w
//   Project        the learning set into the plane frame; range along w
//   Outline        convex hull of the projected set, shrunk by 4 units
//   CentreSearch   largest empty circle inside the outline, two grid levels
//   Compare        (only with an old and a new decider) new against old -> Accepted/Rejected
//   Accepted, Rejected: idle
//
// All storage is fixed-size; a run allocates nothing.
class EllipseLearner {
public:
    enum class Stage : int32_t {
        Collect = 0,
        BoundingSphere = 1,
        PlaneFit = 2,
        Project = 3,
        Outline = 4,
        CentreSearch = 5,
        Compare = 6,
        Accepted = 7,
        Rejected = 8,
    };

    // Step result codes.
    static constexpr int Finished = 0; // Accepted or Rejected reached
    static constexpr int NeedSample = 1; // waiting for the next sample
    static constexpr int Continue = 2; // more work without a new sample

    static constexpr int SampleCount = 512;
    static constexpr int NearBudget = 16;
    static constexpr float NearDistanceSquared = 33.0f;
    static constexpr int PlaneCandidates = 16;
    static constexpr int PlaneTestPoints = 24;
    static constexpr int CentreAngles = 24;
    static constexpr int CentreRings = 16;
    static constexpr int CentreCandidates = 1 + CentreAngles * CentreRings; // 385
    static constexpr uint32_t RandomSeed = 0x2e4c1e19u;
    static constexpr float MinimumSphereRadius = 5.0f;

    // The tallies of the last comparison (for the log line and for inspection).
    struct Comparison {
        int pulsesOld = 0;
        int pulsesNew = 0;
        int badOld = 0;
        int badNew = 0;
        float zErrorOld = 0.0f;
        float zErrorNew = 0.0f;
        float innerRadiusOld = 0.0f;
        float innerRadiusNew = 0.0f;
        bool hadCycles = false;
        bool favourable = false;
    };

    EllipseLearner();
    EllipseLearner(const EllipseLearner &) = delete;
    EllipseLearner &operator=(const EllipseLearner &) = delete;

    // Starts a run. With both deciders given, the new parameters are compared against the old
    // decider's before they are accepted; the new decider is reset here. The old decider is
    // only read: its parameters are tallied on a private copy.
    void restart(const EllipticalDecider *oldDecider, EllipticalDecider *newDecider);
    // Ends any run: Rejected, without a message.
    void stop();
    // Runs steps with the sample until one needs another sample or the run ends (or `stop`
    // becomes true). Returns the last step code; 0 when Accepted or Rejected.
    int feed(float3 sample, const std::atomic<bool> *stop = nullptr);

    EllipticalParameters buildParameters() const;

    Stage stage() const { return m_stage; }
    bool isIdle() const { return m_stage == Stage::Accepted || m_stage == Stage::Rejected; }

    const float2 *outline() const { return m_outline; }
    int outlineCount() const { return m_outlineCount; }
    float2 centre2D() const { return m_centre2D; }
    float3 centre3D() const { return m_centre3D; }
    float innerRadius() const { return m_innerRadius; }
    float3 sphereCentre() const { return m_sphereCentre; }
    float sphereRadius() const { return m_sphereRadius; }
    float3 planeNormal() const { return m_normal; }
    const Matrix3x3 &basis() const { return m_basis; }
    float rangeMin() const { return m_rangeMin; }
    float rangeMax() const { return m_rangeMax; }
    int collectedCount() const { return m_collected; }
    const float3 *learningSet() const { return m_samples; }
    const Comparison &comparison() const { return m_comparison; }

private:
    int step(float3 sample, const std::atomic<bool> *stop);
    int stepCollect(float3 sample);
    int stepBoundingSphere();
    int stepPlaneFit();
    int stepProject();
    int stepOutline();
    int stepCentreSearch(const std::atomic<bool> *stop);
    int stepCompare();
    void enter(Stage stage);
    uint32_t nextRandomIndex();
    bool insideOutline(float2 p) const;

    Stage m_stage = Stage::Rejected;
    const EllipticalDecider *m_oldDecider = nullptr;
    EllipticalDecider *m_newDecider = nullptr;
    // A copy of the old decider, fed the learning set so that the old parameters are judged
    // on the same samples as the new ones while the decider in use stays untouched.
    EllipticalDecider m_oldScratch;

    float3 m_samples[SampleCount];
    float2 m_projected[SampleCount];
    float3 m_sphereCentre {0, 0, 0};
    float m_sphereRadius = 1.0f;
    float3 m_normal {0, 0, 1};
    Matrix3x3 m_basis;
    Matrix3x3 m_inverse;
    float m_rangeMin = 0.0f;
    float m_rangeMax = 0.0f;
    float2 m_outline[SampleCount];
    int m_outlineCount = 0;
    float2 m_centre2D {0, 0};
    float3 m_centre3D {0, 0, 0};
    float m_innerRadius = 1.0f;
    uint32_t m_random = RandomSeed;

    // Collect
    int m_collected = 0;
    int m_nearCount = 0;
    // Outline
    uint16_t m_order[SampleCount];
    float m_angles[SampleCount];
    bool m_removed[SampleCount];
    // CentreSearch
    float2 m_candidates[CentreCandidates];
    float m_scores[CentreCandidates];
    int m_level = 0;
    int m_subStep = 0;
    int m_scanIndex = 0;
    // Compare
    int m_compareStep = 0;
    Comparison m_comparison;
};
