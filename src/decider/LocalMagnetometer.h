#pragma once

#include "FloatVec.h"
#include "XyzSample.h"

#include <QElapsedTimer>
#include <QMagnetometer>
#include <QObject>
#include <QString>

// The platform's own magnetometer as a data source. After start it measures the rate at which
// the sensor really delivers (about 6 s from the 20th reading), then emits every reading,
// padded up to about 400 samples/s by linear interpolation when the sensor is slower.
//
// Samples are in the logger's units: x, y, z = microtesla × 10 rounded, time stamps from the
// reading times (nanoseconds since 1970, interpolated samples spaced evenly between readings).
class LocalMagnetometer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(float nativeHz READ nativeHz NOTIFY nativeHzChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QMagnetometer *magnetometer READ magnetometer NOTIFY magnetometerChanged)

public:
    enum State {
        State_Unstarted = 0,
        State_Initializing = 1,
        State_Running = 2,
    };
    Q_ENUM(State)

    static constexpr int TargetHz = 400;
    static constexpr int SettleReadings = 20;
    static constexpr qint64 MeasureMillis = 6000;

    explicit LocalMagnetometer(QObject *parent = nullptr);
    ~LocalMagnetometer() override;

    bool enabled() const { return m_enabled; }
    State state() const { return m_state; }
    float nativeHz() const { return m_nativeHz; }
    QString error() const { return m_error; }
    QMagnetometer *magnetometer() const { return m_magnetometer; }
    int interpolationFactor() const { return m_interpolationFactor; }

    // The sample of a field in microtesla at a time: components × 10, rounded, saturated.
    static XyzSampleTimestamped toSample(float3 microtesla, int64_t nanosSince1970);

public slots:
    void setEnabled(bool enabled);

signals:
    void enabledChanged(bool enabled);
    void stateChanged(LocalMagnetometer::State state);
    void nativeHzChanged(float nativeHz);
    void errorChanged(QString error);
    void magnetometerChanged(QMagnetometer *magnetometer);
    void sampleAvailable(XyzSampleTimestamped sample);

private slots:
    void setState(State state);
    void setNativeHz(float nativeHz);
    void setError(const QString &error);
    void handleReading();

private:
    void startSensor();
    void deleteSensor();

    bool m_enabled = false;
    State m_state = State_Unstarted;
    float m_nativeHz = 0.0f;
    QString m_error;
    QMagnetometer *m_magnetometer = nullptr;
    qint64 m_readingCount = 0;
    QElapsedTimer m_rateClock;
    int m_interpolationFactor = 1;
    float3 m_previous {0, 0, 0};
    // Reading time of the previous reading (nanoseconds since 1970), 0 = none in this run.
    int64_t m_previousTime = 0;
    // Added to a reading's own time stamp to place it on the 1970 time line.
    int64_t m_timeOffset = 0;
};
