#pragma once

#include "Decider.h"
#include "NetworkEnums.h"
#include "TimeTypes.h"
#include "XyzSample.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The UI-facing face of a pulse detector: it takes every sample of the current data source,
// counts pulses and publishes the state of detection and learning. Abstract; the elliptical
// detector is WrappedEllipticalDecider.
class WrappedDecider : public QObject {
    Q_OBJECT
    Q_PROPERTY(float angleRadians READ angleRadians NOTIFY deciderUpdated)
    Q_PROPERTY(float learningPercent READ learningPercent NOTIFY deciderUpdated)
    Q_PROPERTY(QString error READ error NOTIFY deciderUpdated)
    Q_PROPERTY(Network::Algorithm algorithm READ algorithm CONSTANT)
    Q_PROPERTY(int pulseCount READ pulseCount WRITE setPulseCount NOTIFY pulseCountChanged)
    Q_PROPERTY(DeciderStatus status READ status NOTIFY deciderUpdated)

public:
    enum DeciderType {
        DeciderType_Fft = 0,
        DeciderType_Elliptical = 1,
    };
    Q_ENUM(DeciderType)

    enum DeciderStatus {
        DeciderStatus_NotReady = 0,
        DeciderStatus_LearningParameters = 1,
        DeciderStatus_Running = 2,
        DeciderStatus_RunningBackgroundLearning = 3,
    };
    Q_ENUM(DeciderStatus)

    explicit WrappedDecider(QObject *parent = nullptr);
    ~WrappedDecider() override;

    // The decider's phase, 0 to 2π.
    float angleRadians() const;
    int pulseCount() const { return m_pulseCount; }

    // The virtual operations are declared in a fixed order (algorithm, learningPercent, reset,
    // status, error, decider, decider const, serialize, deserialize, addSample): that order is
    // this interface's table layout, so keep it when adding to the class.
    virtual Network::Algorithm algorithm() const = 0;
    virtual float learningPercent() const = 0;

public slots:
    // Makes the decider uncalibrated; learning, pulse count and histories stay.
    virtual void reset();

public:
    virtual DeciderStatus status() const = 0;
    virtual QString error() const = 0;
    virtual Decider *decider() = 0;
    virtual const Decider *decider() const = 0;
    // The algorithm-parameter packet image (138 bytes) of the current parameters.
    Q_INVOKABLE virtual QByteArray serialize() const = 0;
    // Installs parameters from an algorithm-parameter packet; false when it does not apply.
    Q_INVOKABLE virtual bool deserialize(const QByteArray &data) = 0;

public slots:
    virtual void addSample(XyzSampleTimestamped sample) = 0;
    void setPulseCount(int pulseCount);

signals:
    void deciderUpdated();
    void pulseCountChanged();
    void strategyChanged();
    void learningPercentChanged();
    // Once per pulse, with the time stamp of the sample that completed the revolution.
    void pulsed(TimeTypes::Epoch1970::NanosI64 timestamp);

private:
    int m_pulseCount = 0;
};
