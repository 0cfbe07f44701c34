#include "MagnetModel.h"

#include <algorithm>
#include <cmath>

namespace {

using Vec3 = MagnetModel::Vec3;

Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(Vec3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalised(Vec3 a)
{
    return a * (1.0 / std::sqrt(dot(a, a)));
}

// A meter magnet as installations typically see it: a few thousand counts of static field and a
// loop of a couple of thousand counts, tilted against the sensor.
constexpr Vec3 BaseOffset {1200.0, -800.0, 2500.0};
constexpr double SemiMajor = 1800.0;
constexpr double SemiMinor = 1100.0;
constexpr double TiltRadians = 30.0 * M_PI / 180.0;
constexpr double AzimuthRadians = 40.0 * M_PI / 180.0;
constexpr double InPlaneTurn = 0.5;
constexpr double DriftPeriods[3] = {600.0, 750.0, 900.0};

// The learned z band and radii leave room for this many standard deviations of noise.
constexpr double NoiseMargin = 3.0;
constexpr double FieldUnitsPerCount = 0.1;

int16_t toCount(double v)
{
    return int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

} // namespace

MagnetModel::MagnetModel(const MagnetConfig &config)
    : m_config(config)
    , m_noise(config.seed, 1)
    , m_a(SemiMajor)
    , m_b(SemiMinor)
    , m_offset(BaseOffset)
{
    m_n = normalised({std::sin(TiltRadians) * std::cos(AzimuthRadians),
        std::sin(TiltRadians) * std::sin(AzimuthRadians), std::cos(TiltRadians)});
    if (m_n.x + m_n.y + m_n.z < 0)
        m_n = m_n * -1.0;
    // The detector's frame: w = -n, u = unit(k x w) with k along (1, 1, 1), v = w x u.
    m_w = m_n * -1.0;
    m_u = normalised(cross(Vec3 {1, 1, 1} * std::sqrt(1.0 / 3.0), m_w));
    m_v = cross(m_w, m_u);
    m_e1 = m_u * std::cos(InPlaneTurn) + m_v * std::sin(InPlaneTurn);
    m_e2 = m_u * -std::sin(InPlaneTurn) + m_v * std::cos(InPlaneTurn);

    SimRandom setup(config.seed, 2);
    m_theta0 = 2.0 * M_PI * setup.uniform();
    for (double &p : m_driftPhase)
        p = 2.0 * M_PI * setup.uniform();

    // The detector's angle is atan2 of (u.d, v.d) = rotate(InPlaneTurn) * (a cos t, b sin t); it
    // reaches pi where (a cos t, b sin t) points along pi - InPlaneTurn.
    const double alpha = M_PI - InPlaneTurn;
    m_thetaCross = std::atan2(std::sin(alpha) / m_b, std::cos(alpha) / m_a);
}

double MagnetModel::phaseAt(int64_t hostNanos) const
{
    return m_theta0 + 2.0 * M_PI * (m_config.rpm / 60.0) * (double(hostNanos) * 1e-9);
}

int64_t MagnetModel::turnIndex(double phase) const
{
    return int64_t(std::floor((phase - m_thetaCross) / (2.0 * M_PI)));
}

MagnetModel::Vec3 MagnetModel::offsetAt(int64_t hostNanos) const
{
    const double t = double(hostNanos) * 1e-9;
    const double d = m_config.driftCounts;
    return m_offset
        + Vec3 {d * std::sin(2 * M_PI * t / DriftPeriods[0] + m_driftPhase[0]),
            d * std::sin(2 * M_PI * t / DriftPeriods[1] + m_driftPhase[1]),
            d * std::sin(2 * M_PI * t / DriftPeriods[2] + m_driftPhase[2])};
}

MagnetModel::Reading MagnetModel::readingAt(int64_t hostNanos)
{
    const double theta = phaseAt(hostNanos);
    const Vec3 f = offsetAt(hostNanos) + m_e1 * (m_a * std::cos(theta)) + m_e2 * (m_b * std::sin(theta));
    const double s = m_config.noiseCounts;
    Reading r;
    r.sample.x = toCount(f.x + s * m_noise.gaussian());
    r.sample.y = toCount(f.y + s * m_noise.gaussian());
    r.sample.z = toCount(f.z + s * m_noise.gaussian());

    const int64_t turn = turnIndex(theta);
    if (m_started) {
        const int64_t d = turn - m_lastTurn;
        r.revolutions = uint32_t(d < 0 ? -d : d);
    }
    m_lastTurn = turn;
    m_started = true;
    return r;
}

void MagnetModel::restartCountingAt(int64_t hostNanos)
{
    m_lastTurn = turnIndex(phaseAt(hostNanos));
    m_started = true;
}

AlgorithmBlock::EllipticalFields MagnetModel::learnedParameters(int64_t hostNanos) const
{
    AlgorithmBlock::EllipticalFields p;
    const Vec3 c = offsetAt(hostNanos) * FieldUnitsPerCount;
    const double margin = NoiseMargin * m_config.noiseCounts;
    p.centre[0] = float(c.x);
    p.centre[1] = float(c.y);
    p.centre[2] = float(c.z);
    p.normal[0] = float(m_n.x);
    p.normal[1] = float(m_n.y);
    p.normal[2] = float(m_n.z);
    // The largest empty circle around the centre of an ellipse is its minor circle; noise eats
    // into it, and it widens the bounding sphere.
    p.innerRadius = float(std::max(m_b - margin, 0.5 * m_b) * FieldUnitsPerCount);
    p.sphere[0] = p.sphere[1] = p.sphere[2] = 0.0f;
    p.sphereRadius = float((m_a + margin) * FieldUnitsPerCount);
    const Vec3 rows[3] = {m_u, m_v, m_w};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            const Vec3 &r = rows[row];
            p.basis[col * 3 + row] = float(col == 0 ? r.x : col == 1 ? r.y : r.z);
        }
    }
    // The loop is flat: only the noise spreads it across the plane.
    const double range = 2.0 * margin * FieldUnitsPerCount;
    p.zMiddle = 0.0f;
    p.zInverseHalfWidth = range > 0.002 ? float(1.0 / (range / 2.0)) : 1.0f;
    return p;
}
