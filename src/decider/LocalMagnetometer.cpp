/*
 * Runs the platform magnetometer and turns its readings into timestamped samples. Enabling creates
 * and starts a sensor, whose readings all arrive in handleReading. That method lets the first
 * readings pass, measures the delivery rate against its own clock, and only then emits samples,
 * interpolated if the sensor is slow. Disabling or a failed start removes the sensor again, and a
 * new start begins a new count and time origin.
 */
#include "LocalMagnetometer.h"

#include "DeciderCategory.h"
#include "TimeTypes.h"

#include <QDebug>
#include <QMagnetometerReading>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

LocalMagnetometer::LocalMagnetometer(QObject *parent)
    : QObject(parent)
{
}

LocalMagnetometer::~LocalMagnetometer()
{
    delete m_magnetometer;
}

XyzSampleTimestamped LocalMagnetometer::toSample(float3 microtesla, int64_t nanosSince1970)
{
    const auto count = [](float uT) {
        const float v = std::round(uT * 10.0f);
        // Only a NaN differs from itself; it becomes 0 because converting it to an integer is
        // undefined.
        if (!(v == v))
            return int16_t(0);
        return int16_t(std::min(std::max(v, -32768.0f), 32767.0f));
    };
    XyzSampleTimestamped s;
    s.sample = {count(microtesla.x), count(microtesla.y), count(microtesla.z)};
    s.time = TimeTypes::Epoch1970::NanosI64(nanosSince1970);
    return s;
}

void LocalMagnetometer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled) {
        setError(QString());
        startSensor();
    } else {
        setState(State_Unstarted);
        deleteSensor();
    }
    emit enabledChanged(enabled);
}

void LocalMagnetometer::deleteSensor()
{
    if (!m_magnetometer)
        return;
    QMagnetometer *sensor = m_magnetometer;
    // Cleared before the sensor is stopped, so code that runs during the stop or the signal finds
    // no sensor.
    m_magnetometer = nullptr;
    // Later, not at once: the call may come from a handler of the sensor's own signal.
    disconnect(sensor, nullptr, this, nullptr);
    sensor->stop();
    sensor->deleteLater();
    emit magnetometerChanged(nullptr);
}

void LocalMagnetometer::startSensor()
{
    deleteSensor();
    m_readingCount = 0;
    m_previousTime = 0;

    m_magnetometer = new QMagnetometer();
    // The sensor has no parent and is deleted by this class, so the QML engine must never claim
    // it.
    QQmlEngine::setObjectOwnership(m_magnetometer, QQmlEngine::CppOwnership);
    connect(m_magnetometer, &QMagnetometer::readingChanged, this, &LocalMagnetometer::handleReading);
    emit magnetometerChanged(m_magnetometer);

    m_magnetometer->setDataRate(TargetHz);
    if (m_magnetometer->connectToBackend() && m_magnetometer->start()) {
        qCDebug(lcDecider) << "Successfully started LocalMagnetometer";
        setState(State_Initializing);
        return;
    }
    // The cause has to be read before deleteSensor clears the pointer. The enabled flag stays true
    // after a failure, so another attempt needs setEnabled(false) first.
    if (!m_magnetometer->isConnectedToBackend())
        setError(QStringLiteral("Unable to find or connect to sensor"));
    else if (m_magnetometer->isBusy())
        setError(QStringLiteral("Sensor busy"));
    else
        setError(QStringLiteral("Unknown error"));
    qCDebug(lcDecider) << "Failed to start LocalMagnetometer";
    deleteSensor();
    setState(State_Unstarted);
}

void LocalMagnetometer::handleReading()
{
    if (!m_magnetometer)
        return;
    const QMagnetometerReading *reading = m_magnetometer->reading();
    if (!reading)
        return;
    const qint64 k = ++m_readingCount;

    // Reading times are microseconds from the platform's own origin; the first reading of a
    // run fixes where that origin lies on the 1970 time line.
    const int64_t readingNanos = int64_t(reading->timestamp()) * 1000;
    // Fixed once per run, so later samples keep the sensor's own spacing and not the jitter of
    // their arrival.
    if (k == 1)
        m_timeOffset = TimeTypes::Epoch1970::NanosI64::now().nanos - readingNanos;
    const int64_t time = m_timeOffset + readingNanos;
    const int64_t previousTime = m_previousTime;
    // Stored in every state, so the first reading handled while running already has a predecessor
    // to span from.
    m_previousTime = time;

    if (m_state == State_Running) {
        const float3 sample {float(reading->x() * 1000000.0), float(reading->y() * 1000000.0),
            float(reading->z() * 1000000.0)};
        const int n = m_interpolationFactor;
        if (n > 1) {
            const int64_t span = time - (previousTime ? previousTime : time);
            // Step 0 is the previous reading at its own time; the current reading is emitted as
            // step 0 of the next call. With n = 4 and a span of 10 ms the samples lie 10, 7.5, 5
            // and 2.5 ms before the current time.
            for (int i = 0; i < n; ++i) {
                const float d = float(i) / float(n);
                const float3 value = m_previous * (1.0f - d) + sample * d;
                emit sampleAvailable(toSample(value, time - span + span * i / n));
            }
        } else {
            emit sampleAvailable(toSample(sample, time));
        }
        m_previous = sample;
        return;
    }

    if (k < SettleReadings)
        return;
    // The clock starts at this reading, so the rate below counts only the readings after it.
    if (k == SettleReadings) {
        m_rateClock.start();
        return;
    }
    const qint64 elapsedNanos = m_rateClock.nsecsElapsed();
    if (elapsedNanos <= MeasureMillis * 1000000)
        return;
    // The count is at least 1 here, so the rate is above zero and can be divided by. Reading 621
    // at 6.01 s gives 601 / 6.01 = 100 Hz.
    const float rate = float(double(k - SettleReadings) / (double(elapsedNanos) / 1e9));
    setNativeHz(rate);
    qCDebug(lcDecider) << "Magnetometer nativeHz:" << rate;
    if (rate < float(TargetHz)) {
        // Rounded to the nearest whole factor: 100 Hz gives 4, 250 Hz gives 2 (from 1.6), and 300
        // Hz gives 1, which means no interpolation.
        const int f = int(std::lround(float(TargetHz) / rate));
        qCDebug(lcDecider) << "interpolation factor:" << f;
        m_interpolationFactor = f > 1 ? f : 1;
    }
    setState(State_Running);
}

void LocalMagnetometer::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void LocalMagnetometer::setNativeHz(float nativeHz)
{
    if (nativeHz == m_nativeHz)
        return;
    m_nativeHz = nativeHz;
    emit nativeHzChanged(nativeHz);
}

void LocalMagnetometer::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    qCDebug(lcDecider) << "LocalMagnetometer error:" << error;
    emit errorChanged(error);
}
