#pragma once

#include "XyzSample.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class FileRecording;
class WrappedDecider;

// The live sample path of the shell: every sampleAvailable(XyzSampleTimestamped) of the current
// data source goes to the decider, is counted, and while capturing is added to the capture
// recording. 400 samples a second pass here, so it is native: no script call and no garbage
// per sample.
class SampleFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(WrappedDecider *decider READ decider WRITE setDecider NOTIFY deciderChanged)
    Q_PROPERTY(FileRecording *capture READ capture WRITE setCapture NOTIFY captureChanged)
    Q_PROPERTY(bool capturing READ capturing WRITE setCapturing NOTIFY capturingChanged)
    Q_PROPERTY(int pointsProcessed READ pointsProcessed NOTIFY pointsProcessedChanged)

public:
    explicit SampleFlow(QObject *parent = nullptr);

    QObject *source() const { return m_source.data(); }
    WrappedDecider *decider() const;
    FileRecording *capture() const;
    bool capturing() const { return m_capturing; }
    int pointsProcessed() const { return m_pointsProcessed; }

    // Samples counted since the previous call (the rate timer's interval count).
    Q_INVOKABLE int takeIntervalPoints();

public slots:
    // A source without the signal is kept but delivers nothing (logged once).
    void setSource(QObject *source);
    void setDecider(WrappedDecider *decider);
    void setCapture(FileRecording *capture);
    void setCapturing(bool capturing);
    void addSample(XyzSampleTimestamped sample);

signals:
    void sourceChanged();
    void deciderChanged();
    void captureChanged();
    void capturingChanged(bool capturing);
    void pointsProcessedChanged();

private:
    QPointer<QObject> m_source;
    QPointer<QObject> m_decider;
    QPointer<QObject> m_capture;
    QMetaObject::Connection m_connection;
    bool m_capturing = false;
    int m_pointsProcessed = 0;
    int m_intervalPoints = 0;
};
