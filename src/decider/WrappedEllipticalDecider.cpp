/*
 * Turns raw samples into pulses, display points and a calibration that can be saved as a packet.
 * In addSample the filtered point reaches the learner before the main decider, so parameters
 * accepted on a sample already apply to it. Learned results, received packets and centre shifts
 * all go into that one main decider, and serialize reads them back from there. The display rings
 * fill from the first sample on, whatever the decider's state.
 */
#include "WrappedEllipticalDecider.h"

#include "DeciderCategory.h"
#include "LittleEndian.h"
#include "PacketFraming.h"

#include <QDebug>
#include <QMutexLocker>

#include <cmath>

namespace {
// Packet image offsets.
constexpr int AlgorithmOffset = 8;
constexpr int ParametersOffset = 10;
constexpr int StateOffset = ParametersOffset + int(EllipticalParameters::Size); // 98
constexpr int FillOffset = StateOffset + 4; // 102
constexpr int FillEnd = 106;
} // namespace

WrappedEllipticalDecider::WrappedEllipticalDecider(QObject *parent)
    : WrappedDecider(parent)
{
}

WrappedEllipticalDecider::~WrappedEllipticalDecider() = default;

WrappedDecider::DeciderStatus WrappedEllipticalDecider::status() const
{
    const bool running = m_main.state() == 1;
    if (m_learner.isIdle())
        return running ? DeciderStatus_Running : DeciderStatus_NotReady;
    return running ? DeciderStatus_RunningBackgroundLearning : DeciderStatus_LearningParameters;
}

void WrappedEllipticalDecider::pushDisplay(float3 point, float shade)
{
    m_points.push(point);
    m_shades.push(shade);
}

// Takes no lock, so the caller holds mutex(). With 512 points stored and a capacity of 100, the
// oldest 100 are copied, not the newest.
int WrappedEllipticalDecider::copyDisplay(float3 *points, float *shades, int capacity) const
{
    const int n = std::min(std::min(m_points.count(), m_shades.count()), capacity);
    for (int i = 0; i < n; ++i) {
        points[i] = displayPoint(i);
        shades[i] = displayShade(i);
    }
    return n;
}

// One failing test is enough. State 0 counts as low, so with auto-calibration on an uncalibrated
// decider starts learning; a bad count of 50 still passes, 51 does not.
bool WrappedEllipticalDecider::qualityIsLow() const
{
    return m_main.state() == 0 || m_main.innerBadSquared() < 0.5f || m_main.badCount() > 50
        || m_main.movingWithoutRevolution() > 2000;
}

void WrappedEllipticalDecider::addSample(XyzSampleTimestamped sample)
{
    QMutexLocker locker(&m_mutex);

    const float3 working {
        float(sample.sample.x) * 0.1f, float(sample.sample.y) * 0.1f, float(sample.sample.z) * 0.1f};
    const float3 f = m_filter.filter(working, sample.time.nanos);

    const float s = m_strength.update(f);
    if (!(s == m_signalStrength)) {
        m_signalStrength = s;
        emit signalStrengthChanged(s);
    }

    if (m_sampleCount < EllipseLearner::SampleCount)
        ++m_sampleCount;
    // Sample 195 is still warm-up, 196 is the first to go on. The filter and the strength estimate
    // have already taken these samples in, but deciderUpdated is not emitted for them.
    if (m_sampleCount <= WarmUpSamples) {
        pushDisplay(f, 1.0f);
        return;
    }

    // The idle test keeps further low-quality samples from restarting a run under way.
    if (m_autoCalibrate && m_learner.isIdle() && qualityIsLow()) {
        qCDebug(lcDecider) << "relearning because decider says quality is low";
        m_learner.restart(&m_main, &m_candidate);
    }

    if (!m_learner.isIdle()) {
        m_learner.feed(f);
        if (m_learner.stage() == EllipseLearner::Stage::Accepted) {
            m_main.apply(m_learner.buildParameters());
            const int n = m_learner.outlineCount();
            const float2 centre = m_learner.centre2D();
            // A copy, so the view keeps the last accepted outline while the learner runs again.
            // Around centre (10, 5), the point (12, 7) is stored as (2, 2).
            m_outline.resize(n);
            for (int i = 0; i < n; ++i)
                m_outline[i] = m_learner.outline()[i] - centre;
            qCDebug(lcDecider) << "Local calibration updated";
        } else if (m_learner.stage() == EllipseLearner::Stage::Rejected) {
            qCDebug(lcDecider) << "Local calibration rejected";
        }
    }

    if (m_main.state() == 1) {
        const DeciderResult r = m_main.process(f);
        if (r == DeciderResult::Revolution) {
            // Counted before pulsed goes out, so a directly connected handler already reads the
            // new count.
            setPulseCount(pulseCount() + 1);
            emit pulsed(TimeTypes::Epoch1970::NanosI64(sample.time.nanos));
        }
        const float3 p = m_main.projectedPoint();
        const float dz = m_main.deadZoneSquared();
        float shade = 1.0f;
        if (dz > 0.0001f) {
            const EllipticalParameters &params = m_main.parameters();
            // With dz = 4, x² + y² = 4 gives 0.5 and 8 gives 1. The band value is 2 at zMiddle and
            // 1 where the scaled distance reaches 1; the smaller of the two wins.
            const float radial = (p.x * p.x + p.y * p.y) / (2.0f * dz);
            const float band = 2.0f - std::fabs((p.z - params.zMiddle) * params.zInverseHalfWidth);
            shade = std::min(radial, band);
        }
        pushDisplay(p, shade);
    } else {
        pushDisplay(f, 1.0f);
    }

    emit deciderUpdated();
}

void WrappedEllipticalDecider::setAutoCalibrate(bool autoCalibrate)
{
    if (autoCalibrate == m_autoCalibrate)
        return;
    m_autoCalibrate = autoCalibrate;
    emit autoCalibrateChanged(autoCalibrate);
    if (autoCalibrate) {
        // Locked only after the signal is out, so its handlers may call locking operations.
        QMutexLocker locker(&m_mutex);
        m_learner.restart(nullptr, nullptr);
    } else {
        m_learner.stop();
    }
}

void WrappedEllipticalDecider::beginLearningParameters()
{
    QMutexLocker locker(&m_mutex);
    m_learner.restart(nullptr, nullptr);
}

QVector3D WrappedEllipticalDecider::center() const
{
    const float3 c = m_main.parameters().centre;
    return QVector3D(c.x, c.y, c.z);
}

void WrappedEllipticalDecider::shiftCenter(float x, float y, float z)
{
    QMutexLocker locker(&m_mutex);
    m_main.shiftCentre(x, y, z);
}

QByteArray WrappedEllipticalDecider::serialize() const
{
    uint8_t p[SerializedSize] = {};
    LittleEndian::writeU16(
        p + Network::PacketBase::TypeOffset, uint16_t(Network::PacketType::C2S_PushAlgorithmParameters));
    LittleEndian::writeU16(p + AlgorithmOffset, uint16_t(Network::Algorithm::Elliptical));
    m_main.parameters().writeTo(p + ParametersOffset);
    LittleEndian::writeI32(p + StateOffset, m_main.state());
    // Block and state are written in 8-byte groups; the last group is padded with 0xFF.
    for (int i = FillOffset; i < FillEnd; ++i)
        p[i] = 0xFF;
    return QByteArray(reinterpret_cast<const char *>(p), SerializedSize);
}

bool WrappedEllipticalDecider::deserialize(const QByteArray &data)
{
    QMutexLocker locker(&m_mutex);
    // Shorter than the parameters, the state and their fill: not a parameter packet.
    if (data.size() < FillEnd)
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    if (LittleEndian::readU16(p + AlgorithmOffset) != uint16_t(Network::Algorithm::Elliptical))
        return false;
    // Both refusals come earlier, so a rejected packet changes nothing. The packet's state is set
    // after apply and so has the last word. A learning run under way continues and may later
    // replace these parameters.
    m_main.apply(EllipticalParameters::readFrom(p + ParametersOffset));
    m_main.setState(LittleEndian::readI32(p + StateOffset));
    return true;
}
