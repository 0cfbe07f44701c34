#pragma once

#include "FileRecording.h"
#include "XyzSample.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Replays a FileRecording in real time as a data source, looping forever: at the recorded pace
// when the recording has times (unless overridden), else at targetHz. Emitted samples carry
// the playback time (from 0, never jumping back) in place of their recorded time.
class RecordingPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(FileRecording *recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(double targetHz READ targetHz WRITE setTargetHz NOTIFY targetHzChanged)
    Q_PROPERTY(bool overrideRecordedRate READ overrideRecordedRate WRITE setOverrideRecordedRate NOTIFY
            overrideRecordedRateChanged)

public:
    static constexpr int TickMillis = 10;
    static constexpr int MaxSamplesPerTick = 50;
    static constexpr double MinHz = 1.0;
    static constexpr double MaxHz = 10000.0;

    explicit RecordingPlayback(QObject *parent = nullptr);
    ~RecordingPlayback() override;

    FileRecording *recording() const { return m_recording; }
    double targetHz() const { return m_targetHz; }
    bool overrideRecordedRate() const { return m_overrideRecordedRate; }
    bool isPlaying() const { return m_timer.isActive(); }

public slots:
    void setRecording(FileRecording *recording);
    void setTargetHz(double targetHz);
    void setOverrideRecordedRate(bool overrideRecordedRate);
    void restart();

signals:
    void recordingChanged(FileRecording *recording);
    void targetHzChanged(double targetHz);
    void overrideRecordedRateChanged(bool overrideRecordedRate);
    void sampleAvailable(XyzSampleTimestamped sample);

private slots:
    void timerTick();

private:
    // Held weakly: the recording belongs to whoever created it and may go first.
    QPointer<FileRecording> m_recording;
    double m_targetHz = 400.0;
    bool m_overrideRecordedRate = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_nextIndex = 0;
    int64_t m_playbackTime = 0;
};
