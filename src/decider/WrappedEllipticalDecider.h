#pragma once

#include "DisplayRing.h"
#include "EllipseLearner.h"
#include "EllipticalDecider.h"
#include "FloatVec.h"
#include "SampleKalmanFilter.h"
#include "SignalStrengthEstimator.h"
#include "WrappedDecider.h"

#include <QMutex>
#include <QVector3D>
#include <QVector>

// The elliptical pulse detector as the UI sees it. For every sample: Kalman pre-filter,
// signal strength, a warm-up of 195 samples, the relearning rule, the learner, the decider,
// and a ring of the last 512 points with a shade each for the 3D view.
//
// Locking: one non-recursive mutex guards everything below. addSample holds it for the whole
// sample, including the emission of its signals, so a handler of those signals must not call
// a locking operation (deserialize, beginLearningParameters, setAutoCalibrate(true),
// shiftCenter, addSample) of the same wrapper synchronously. A painter takes mutex() and then
// reads the display rings, the main decider's parameters, status() and outline(); status()
// itself takes no lock.
class WrappedEllipticalDecider : public WrappedDecider {
    Q_OBJECT
    Q_PROPERTY(float signalStrength READ signalStrength NOTIFY signalStrengthChanged)
    Q_PROPERTY(bool autoCalibrate READ autoCalibrate WRITE setAutoCalibrate NOTIFY autoCalibrateChanged)

public:
    static constexpr int DisplayCapacity = 512;
    // Samples after construction that only fill the display.
    static constexpr int WarmUpSamples = 195;
    static constexpr int SerializedSize = 138;

    explicit WrappedEllipticalDecider(QObject *parent = nullptr);
    ~WrappedEllipticalDecider() override;

    Network::Algorithm algorithm() const override { return Network::Algorithm::Elliptical; }
    float learningPercent() const override { return 0.0f; }
    DeciderStatus status() const override;
    QString error() const override { return QString(); }
    Decider *decider() override { return &m_main; }
    const Decider *decider() const override { return &m_main; }
    QByteArray serialize() const override;
    bool deserialize(const QByteArray &data) override;

    float signalStrength() const { return m_signalStrength; }
    bool autoCalibrate() const { return m_autoCalibrate; }
    // The main decider's centre in field units.
    Q_INVOKABLE QVector3D center() const;

    // ---- Read access for painting: hold mutex() while reading ----
    QMutex &mutex() const { return m_mutex; }
    // Display points and shades, i = 0 the oldest. A shade of 1 or more marks an ordinary
    // point; lower shades points inside the learned inner radius or beyond the z band.
    int displayPointCount() const { return m_points.count(); }
    float3 displayPoint(int i) const { return m_points.at(i); }
    int displayShadeCount() const { return m_shades.count(); }
    float displayShade(int i) const { return m_shades.at(i); }
    // Copies up to `capacity` points and shades, oldest first; returns how many.
    int copyDisplay(float3 *points, float *shades, int capacity) const;
    // The learner's outline after the last accepted run, relative to the learned centre.
    const QVector<float2> &outline() const { return m_outline; }
    // The decider that produces pulses (inner radius, sphere u v w and radius for the view).
    const EllipticalDecider &mainDecider() const { return m_main; }
    const EllipticalDecider &candidateDecider() const { return m_candidate; }
    const EllipseLearner &learner() const { return m_learner; }
    // Filtered samples seen, saturating at 512.
    int sampleCount() const { return m_sampleCount; }

public slots:
    void addSample(XyzSampleTimestamped sample) override;
    void setAutoCalibrate(bool autoCalibrate);
    // A plain learning run, accepted without comparison.
    void beginLearningParameters();
    void shiftCenter(float x, float y, float z);

signals:
    void signalStrengthChanged(float signalStrength);
    void autoCalibrateChanged(bool autoCalibrate);

private:
    void pushDisplay(float3 point, float shade);
    bool qualityIsLow() const;

    mutable QMutex m_mutex;
    SampleKalmanFilter m_filter;
    int m_sampleCount = 0;
    DisplayRing<float3, DisplayCapacity> m_points;
    DisplayRing<float, DisplayCapacity> m_shades;
    EllipticalDecider m_main;
    EllipticalDecider m_candidate;
    EllipseLearner m_learner;
    SignalStrengthEstimator m_strength;
    QVector<float2> m_outline;
    float m_signalStrength = 0.0f;
    bool m_autoCalibrate = false;
};
