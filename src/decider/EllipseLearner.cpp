/*
 * Turns a stream of filtered samples into the plane, centre and radii of a loop. feed() drives
 * step(), which runs the handler of the current stage; each handler leaves its result in members
 * that the next one reads, so the stages depend on their order. The projected points, the outline
 * and the centre search share one plane frame whose origin is the sphere centre. Random picks
 * restart from a fixed seed with each run, so the same samples give the same parameters.
 */
#include "EllipseLearner.h"

#include "DeciderCategory.h"

#include <QDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float AngleEpsilon = 0.000001f;
constexpr float TurnEpsilon = 0.000001f;
constexpr float EdgeEpsilon = 0.000001f;
// Squared length: a cross product shorter than 0.01 is too small to give a plane direction.
constexpr float DegenerateNormalSquared = 0.0001f;
// CentreAngles steps of this size, 24 times 15°, make one full turn.
constexpr float AngleStep = 0.2617994f; // 15°

// Divides by the length without a check, so a zero vector would give NaN; stepPlaneFit() rules out
// such input before each call.
float3 normalised(float3 v)
{
    const float len = v.length();
    return {v.x / len, v.y / len, v.z / len};
}

// Positive when b points counter-clockwise from a: (1, 0) and (0, 1) give 1, swapped they give -1.
// Zero means parallel.
float cross2(float2 a, float2 b)
{
    return a.x * b.y - a.y * b.x;
}

// A null pointer means the run cannot be interrupted. Relaxed order is enough because the flag
// only ends loops here and announces no other data.
bool stopRequested(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

EllipseLearner::EllipseLearner() = default;

// Clears only the counters the entered stage works with. Results of earlier stages must survive,
// since later stages and buildParameters() read them.
void EllipseLearner::enter(Stage stage)
{
    m_stage = stage;
    switch (stage) {
    case Stage::Collect:
        m_collected = 0;
        m_nearCount = 0;
        break;
    case Stage::CentreSearch:
        m_level = 0;
        m_subStep = 0;
        m_scanIndex = 0;
        break;
    case Stage::Compare:
        m_compareStep = 0;
        m_comparison = Comparison();
        break;
    default:
        break;
    }
}

// Both pointers are kept until the next restart, and the comparison stage uses them long after
// this call, so the deciders must outlive the run. If either is null, the comparison is skipped
// and the centre search ends in Accepted.
void EllipseLearner::restart(const EllipticalDecider *oldDecider, EllipticalDecider *newDecider)
{
    m_oldDecider = oldDecider;
    m_newDecider = newDecider;
    m_sphereCentre = {0, 0, 0};
    m_sphereRadius = 1.0f;
    m_centre3D = {0, 0, 0};
    m_innerRadius = 1.0f;
    m_normal = {0, 0, 1};
    m_centre2D = {0, 0};
    m_outlineCount = 0;
    m_basis = Matrix3x3::identity();
    m_inverse = Matrix3x3::identity();
    m_rangeMin = 0.0f;
    m_rangeMax = 0.0f;
    m_random = RandomSeed;
    if (newDecider)
        newDecider->reset();
    enter(Stage::Collect);
}

void EllipseLearner::stop()
{
    m_stage = Stage::Rejected;
}

// Only the Collect stage reads the sample. The call that stores the 512th one therefore goes on
// through all remaining stages, unless stop is set. The flag is tested after a step, so at least
// one step runs; an interrupted call returns Continue, and the next call resumes there without
// using its own sample.
int EllipseLearner::feed(float3 sample, const std::atomic<bool> *stop)
{
    int code = Finished;
    do {
        if (isIdle())
            return Finished;
        code = step(sample, stop);
    } while (code == Continue && !stopRequested(stop));
    return isIdle() ? Finished : code;
}

int EllipseLearner::step(float3 sample, const std::atomic<bool> *stop)
{
    switch (m_stage) {
    case Stage::Collect:
        return stepCollect(sample);
    case Stage::BoundingSphere:
        return stepBoundingSphere();
    case Stage::PlaneFit:
        return stepPlaneFit();
    case Stage::Project:
        return stepProject();
    case Stage::Outline:
        return stepOutline();
    case Stage::CentreSearch:
        return stepCentreSearch(stop);
    case Stage::Compare:
        return stepCompare();
    case Stage::Accepted:
    case Stage::Rejected:
        break;
    }
    return Finished;
}

int EllipseLearner::stepCollect(float3 sample)
{
    // The distance is taken to the last stored sample, not the last one seen, so slow movement
    // adds up until it counts as far. The limit is about 5.7 units. Sixteen near samples are
    // stored; from the 17th on they are dropped, and a resting sensor stalls the collection.
    if (m_collected > 0) {
        const float3 d = sample - m_samples[m_collected - 1];
        if (d.dot(d) < NearDistanceSquared) {
            // Near samples add little; only a few of them may enter the whole run.
            if (++m_nearCount > NearBudget)
                return NeedSample;
        }
    }
    // The index stays in range because storing the 512th sample leaves this stage at once.
    m_samples[m_collected++] = sample;
    if (m_collected == SampleCount) {
        enter(Stage::BoundingSphere);
        return Continue;
    }
    return NeedSample;
}

// Computes three spheres that each cover the samples and keeps the smallest, as none of the
// methods is best for every shape.
int EllipseLearner::stepBoundingSphere()
{
    const float3 *p = m_samples;
    const int n = SampleCount;

    // 0: the middle of the axis-aligned box.
    float3 lo = p[0], hi = p[0];
    for (int i = 1; i < n; ++i) {
        lo = {std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
        hi = {std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
    }
    float3 centres[3];
    float radii[3];
    // Half the diagonal reaches every corner: a box from (0, 0, 0) to (6, 8, 0) gives centre (3,
    // 4, 0) and radius 5.
    centres[0] = (lo + hi) * 0.5f;
    radii[0] = (centres[0] - lo).length();

    // 1: the mean, with the largest distance to a sample.
    float3 sum {0, 0, 0};
    for (int i = 0; i < n; ++i)
        sum = sum + p[i];
    centres[1] = sum * (1.0f / float(n));
    float far = 0.0f;
    for (int i = 0; i < n; ++i)
        far = std::max(far, (p[i] - centres[1]).length());
    radii[1] = far;

    // 2: one pass of Ritter's method.
    const auto farthestFrom = [&](float3 from) {
        int best = 0;
        float bestD = -1.0f;
        for (int i = 0; i < n; ++i) {
            const float3 d = p[i] - from;
            const float dd = d.dot(d);
            if (dd > bestD) {
                bestD = dd;
                best = i;
            }
        }
        return best;
    };
    // Two farthest-point searches find a pair that lies roughly a diameter apart, which serves as
    // the starting sphere.
    const float3 a = p[farthestFrom(p[0])];
    const float3 b = p[farthestFrom(a)];
    float3 c = (a + b) * 0.5f;
    float r = (a - b).length() * 0.5f;
    for (int i = 0; i < n; ++i) {
        const float3 toSample = p[i] - c;
        const float d = toSample.length();
        if (d > r) {
            // Grows the sphere just enough to touch the sample while still covering the old
            // sphere. With r = 10 and d = 14 the centre moves 2 towards the sample and r becomes
            // 12, so the opposite side stays where it was.
            const float shift = (d - r) * 0.5f;
            r = (r + d) * 0.5f;
            c = c + toSample * (shift / d);
        }
    }
    centres[2] = c;
    radii[2] = r;

    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (radii[k] < radii[best])
            best = k;
    m_sphereCentre = centres[best];
    m_sphereRadius = radii[best];

    // A NaN coordinate ends here too: it makes the mean NaN, std::max then keeps 0 as the largest
    // distance, and the radius is either 0 or NaN. Later stages divide by this radius and rely on
    // the minimum.
    if (std::isnan(m_sphereRadius) || m_sphereRadius < MinimumSphereRadius) {
        m_stage = Stage::Rejected;
        qCDebug(lcDecider).nospace() << "Calibration rejected (invalid bounding sphere radius:"
                                     << m_sphereRadius << ")";
        return Finished;
    }
    enter(Stage::PlaneFit);
    return Continue;
}

// A xorshift generator: its state must not be zero, or it would stay zero. The mask yields 0 to
// 511 without bias towards low indices only because SampleCount is a power of two.
uint32_t EllipseLearner::nextRandomIndex()
{
    uint32_t x = m_random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_random = x;
    return x & uint32_t(SampleCount - 1);
}

// Each candidate normal comes from a triangle of three random samples. The winner has the smallest
// sum of squared distances from the test points to the plane with that normal through the sphere
// centre.
int EllipseLearner::stepPlaneFit()
{
    float3 normals[PlaneCandidates];
    bool usable[PlaneCandidates];
    for (int k = 0; k < PlaneCandidates; ++k) {
        const float3 p0 = m_samples[nextRandomIndex()] - m_sphereCentre;
        const float3 p1 = m_samples[nextRandomIndex()] - m_sphereCentre;
        const float3 p2 = m_samples[nextRandomIndex()] - m_sphereCentre;
        const float3 nrm = (p0 - p1).cross(p1 - p2);
        // Drawing the same sample twice, or three samples on a line, gives a zero cross product.
        // Such candidates are left out; if all are, the normal stays (0, 0, 1).
        usable[k] = nrm.dot(nrm) >= DegenerateNormalSquared;
        normals[k] = usable[k] ? normalised(nrm) : nrm;
    }
    float3 tests[PlaneTestPoints];
    for (float3 &t : tests)
        t = m_samples[nextRandomIndex()] - m_sphereCentre;

    float3 bestNormal {0, 0, 1};
    float bestScore = FLT_MAX;
    for (int k = 0; k < PlaneCandidates; ++k) {
        if (!usable[k])
            continue;
        float score = 0.0f;
        for (const float3 &t : tests) {
            const float d = normals[k].dot(t);
            score += d * d;
        }
        if (score < bestScore) {
            bestScore = score;
            bestNormal = normals[k];
        }
    }
    // A normal and its opposite describe the same plane. Fixing the sign by the coordinate sum
    // keeps the frame, and with it the sense of rotation, from depending on the order of the drawn
    // samples.
    if (bestNormal.x + bestNormal.y + bestNormal.z < 0.0f)
        bestNormal = bestNormal * -1.0f;
    m_normal = bestNormal;

    const float3 w = m_normal * -1.0f;
    const float k = std::sqrt(1.0f / 3.0f);
    float3 side = float3 {k, k, k}.cross(w);
    if (side.dot(side) < 1e-12f) {
        // The normal lies along (1, 1, 1), where that helper axis gives no direction in the
        // plane; the x axis does.
        side = float3 {1, 0, 0}.cross(w);
    }
    const float3 u = normalised(side);
    // w and u are perpendicular unit vectors, so v has unit length already and u, v, w form a
    // right-handed frame.
    const float3 v = w.cross(u);
    m_basis = Matrix3x3::fromRows(u, v, w);
    m_inverse = m_basis.inverse();
    enter(Stage::Project);
    return Continue;
}

int EllipseLearner::stepProject()
{
    const float3 u = m_basis.row(0), v = m_basis.row(1), w = m_basis.row(2);
    // Starting from 0 makes the range include the sphere centre's own height: samples between 2
    // and 5 give a range of 0 to 5.
    m_rangeMin = 0.0f;
    m_rangeMax = 0.0f;
    for (int i = 0; i < SampleCount; ++i) {
        const float3 d = m_samples[i] - m_sphereCentre;
        m_projected[i] = {u.dot(d), v.dot(d)};
        const float h = w.dot(d);
        m_rangeMin = std::min(m_rangeMin, h);
        m_rangeMax = std::max(m_rangeMax, h);
    }
    enter(Stage::Outline);
    return Continue;
}

int EllipseLearner::stepOutline()
{
    m_outlineCount = 0;
    const float2 *pts = m_projected;
    const int n = SampleCount;

    // Pivot: smallest y, then smallest x.
    int pivot = 0;
    for (int i = 1; i < n; ++i)
        if (pts[i].y < pts[pivot].y || (pts[i].y == pts[pivot].y && pts[i].x < pts[pivot].x))
            pivot = i;
    const float2 origin = pts[pivot];

    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (i == pivot)
            continue;
        m_order[m++] = uint16_t(i);
        // No point lies below the pivot, so the angles run from 0 to π and sorting them has no
        // wrap-around to handle.
        m_angles[i] = std::atan2(pts[i].y - origin.y, pts[i].x - origin.x);
    }
    // By angle; equal angles by index, so that a run is reproducible.
    std::sort(m_order, m_order + m, [this](uint16_t a, uint16_t b) {
        return m_angles[a] < m_angles[b] || (m_angles[a] == m_angles[b] && a < b);
    });

    // Of a run of neighbours with (nearly) the same angle only the farthest from the pivot can
    // be on the hull; keeping a nearer one would let the scan drop the farthest on the last ray.
    const auto dist2 = [&](int i) {
        const float2 d = pts[i] - origin;
        return d.dot(d);
    };
    // The flags and farthest refer to positions in m_order, not to sample indices.
    std::fill(m_removed, m_removed + m, false);
    int farthest = 0;
    for (int i = 1; i < m; ++i) {
        if (m_angles[m_order[i]] - m_angles[m_order[i - 1]] < AngleEpsilon) {
            if (dist2(m_order[i]) > dist2(m_order[farthest])) {
                m_removed[farthest] = true;
                farthest = i;
            } else {
                m_removed[i] = true;
            }
        } else {
            farthest = i;
        }
    }
    int kept = 0;
    // Compacting in place works because kept does not overtake i.
    for (int i = 0; i < m; ++i)
        if (!m_removed[i])
            m_order[kept++] = m_order[i];

    if (kept + 1 >= 3) {
        // Graham scan; the stack is the outline, counter-clockwise from the pivot.
        float2 *stack = m_outline;
        int top = 0;
        stack[top++] = origin;
        stack[top++] = pts[m_order[0]];
        stack[top++] = pts[m_order[1]];
        for (int i = 2; i < kept; ++i) {
            const float2 q = pts[m_order[i]];
            // Pops points that do not make a left turn. With (0, 0), (4, 0), (3, 1) stacked and q
            // = (4, 4), the cross product is -4, so (3, 1) goes; the next one is 16, so (4, 0)
            // stays.
            while (top > 1 && cross2(stack[top - 1] - stack[top - 2], q - stack[top - 1]) <= TurnEpsilon)
                --top;
            stack[top++] = q;
        }
        // Scales towards the sphere centre, the origin of these coordinates. A radius of 20 gives
        // 0.8, so a point at that distance moves in by 4 and nearer points by less. The minimum
        // radius of 5 keeps the factor at 0.2 or more.
        const float shrink = (m_sphereRadius - 4.0f) / m_sphereRadius;
        for (int i = 0; i < top; ++i)
            stack[i] = stack[i] * shrink;
        // Fewer than three points left on the stack enclose nothing.
        m_outlineCount = top >= 3 ? top : 0;
    }
    enter(Stage::CentreSearch);
    return Continue;
}

// A point is inside a convex outline when it lies on the same side of every edge, so all cross
// products must share one sign. A point on an edge's line gives no sign and that edge is skipped;
// on the closing edge it counts as inside, since all earlier edges agreed.
bool EllipseLearner::insideOutline(float2 p) const
{
    const int n = m_outlineCount;
    if (n < 3)
        return false;
    int sign = 0;
    for (int i = 0; i < n; ++i) {
        const bool closing = i == n - 1;
        const float2 a = m_outline[i];
        const float2 b = m_outline[closing ? 0 : i + 1];
        const float cr = cross2(b - a, a - p);
        if (std::fabs(cr) <= EdgeEpsilon) {
            if (closing)
                return true;
            continue;
        }
        const int s = cr > 0.0f ? 1 : -1;
        // No earlier edge gave a sign, so the closing edge alone cannot prove that the point is
        // enclosed.
        if (sign == 0) {
            if (closing)
                return false;
            sign = s;
        } else if (s != sign) {
            return false;
        }
    }
    return true;
}

// Each level passes through three sub-steps: lay out candidates, score them, pick the best. The
// position is kept in members, so a level can be interrupted and resumed.
int EllipseLearner::stepCentreSearch(const std::atomic<bool> *stop)
{
    switch (m_subStep) {
    case 0: {
        // Level start: the grid of candidates around the best centre so far.
        if (m_level == 0)
            m_innerRadius = m_sphereRadius;
        // The spacing is a power of the base: for a sphere radius of 16 the base is 0.707, so
        // rings lie 0.707 apart on level 0, reaching 11.3, and 0.5 apart on level 1.
        const float step = std::pow(m_sphereRadius * 0.70710677f * 0.0625f, float(m_level + 1));
        if (m_level == 2 || step < 0.025f) {
            // The third coordinate is 0, so the centre keeps the sphere centre's height and the
            // range measured along w stays valid relative to it.
            m_centre3D = m_inverse * float3 {m_centre2D.x, m_centre2D.y, 0.0f} + m_sphereCentre;
            if (m_oldDecider && m_newDecider) {
                enter(Stage::Compare);
                return Continue;
            }
            m_stage = Stage::Accepted;
            return Finished;
        }
        // Keeping the current centre as a candidate means a finer level cannot end with a worse
        // score than the one before.
        m_candidates[0] = m_centre2D;
        for (int i = 0; i < CentreAngles; ++i) {
            const float a = float(i) * AngleStep;
            const float2 dir {std::cos(a), std::sin(a)};
            // Slot 0 is taken, so angle 2 on ring 3 lands at 1 + 32 + 2 = 35.
            for (int j = 1; j <= CentreRings; ++j)
                m_candidates[1 + CentreRings * i + (j - 1)] = m_centre2D + dir * (float(j) * step);
        }
        // Scores only shrink from here, so a candidate outside the outline stays at 0 and loses to
        // any positive score.
        for (int c = 0; c < CentreCandidates; ++c)
            m_scores[c] = insideOutline(m_candidates[c]) ? FLT_MAX : 0.0f;
        m_scanIndex = 0;
        m_subStep = 1;
        return Continue;
    }
    case 1: {
        // Each candidate's score: its squared distance to the nearest learning sample.
        for (; m_scanIndex < SampleCount; ++m_scanIndex) {
            // The scan index is a member, so after a stop the next call continues with this very
            // sample, none skipped.
            if ((m_scanIndex & 63) == 0 && stopRequested(stop))
                return Continue;
            const float2 p = m_projected[m_scanIndex];
            for (int c = 0; c < CentreCandidates; ++c) {
                const float2 d = m_candidates[c] - p;
                m_scores[c] = std::min(m_scores[c], d.dot(d));
            }
        }
        m_subStep = 2;
        return Continue;
    }
    default: {
        int best = 0;
        // The strict comparison leaves ties with the lower index, so the current centre moves only
        // for a real gain.
        for (int c = 1; c < CentreCandidates; ++c)
            if (m_scores[c] > m_scores[best])
                best = c;
        m_centre2D = m_candidates[best];
        m_innerRadius = std::sqrt(m_scores[best]);
        ++m_level;
        m_subStep = 0;
        return Continue;
    }
    }
}

// Meaningful once the centre search has ended, because only then is the 3D centre set.
EllipticalParameters EllipseLearner::buildParameters() const
{
    EllipticalParameters p;
    p.centre = m_centre3D;
    p.normal = m_normal;
    p.innerRadius = m_innerRadius;
    // The sphere centre as seen from the loop centre, in the plane frame, where the decider
    // measures its outer limit.
    p.sphere = m_basis * (m_sphereCentre - m_centre3D);
    p.sphereRadius = m_sphereRadius;
    p.basis = m_basis;
    p.zMiddle = (m_rangeMin + m_rangeMax) * 0.5f;
    const float width = m_rangeMax - m_rangeMin;
    // Scales the height range to -1 to 1: a range of -2 to 4 has middle 1 and factor 1/3. A nearly
    // flat range uses 1 instead of dividing by almost zero.
    p.zInverseHalfWidth = width > 0.002f ? 1.0f / (width * 0.5f) : 1.0f;
    return p;
}

// Step n tallies the outcome of sample n - 1 and then feeds sample n. Step 0 only sets up and
// feeds, and step 512 only tallies and decides, so 513 steps cover 512 samples.
int EllipseLearner::stepCompare()
{
    const int n = m_compareStep++;
    Comparison &t = m_comparison;
    if (n == 0) {
        m_newDecider->apply(buildParameters());
        m_oldScratch = *m_oldDecider;
        t.innerRadiusOld = m_oldDecider->parameters().innerRadius;
        t.innerRadiusNew = m_innerRadius;
    } else {
        const auto tally = [](const EllipticalDecider &d, int &pulses, int &bad, float &zError) {
            if (d.lastResult() == DeciderResult::Revolution)
                ++pulses;
            if (d.isBad())
                ++bad;
            zError += std::fabs(d.projectedPoint().z);
        };
        tally(m_oldScratch, t.pulsesOld, t.badOld, t.zErrorOld);
        tally(*m_newDecider, t.pulsesNew, t.badNew, t.zErrorNew);
    }
    if (n < SampleCount) {
        m_oldScratch.process(m_samples[n]);
        m_newDecider->process(m_samples[n]);
        return Continue;
    }

    t.hadCycles = t.pulsesNew > 0;
    // Two of three criteria must favour the new parameters, and they must have produced a
    // revolution. Equal bad counts favour the new side, but equal errors or radii do not, so
    // identical parameters score one win and are rejected.
    const int wins = int(t.zErrorOld > t.zErrorNew) + int(t.innerRadiusNew > t.innerRadiusOld)
        + int(t.badNew <= t.badOld);
    t.favourable = t.hadCycles && wins >= 2;
    m_stage = t.favourable ? Stage::Accepted : Stage::Rejected;
    qCDebug(lcDecider).nospace().noquote()
        << (t.favourable ? "Favorable" : "Unfavorable")
        << " AutoCal calibration comparison: [hadCycles:" << (t.hadCycles ? "true" : "false")
        << " badPointsOld:" << t.badOld << " badPointsNew:" << t.badNew << " zErrorOld:" << t.zErrorOld
        << " zErrorNew:" << t.zErrorNew << " innerRadOld:" << t.innerRadiusOld
        << " innerRadNew:" << t.innerRadiusNew << "]";
    return Finished;
}
