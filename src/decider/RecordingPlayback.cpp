/*
 * Replays a recording against a running clock. Each timer tick emits the samples whose playback
 * time lies before the elapsed time, then moves that time on by the recorded gap or a fixed step.
 * Index, playback time and clock form one position, which restart resets together. A changed
 * sample count in the recording also triggers restart.
 */
#include "RecordingPlayback.h"

#include <algorithm>
#include <cmath>

RecordingPlayback::RecordingPlayback(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(TickMillis);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RecordingPlayback::timerTick);
}

RecordingPlayback::~RecordingPlayback() = default;

void RecordingPlayback::setRecording(FileRecording *recording)
{
    if (recording == m_recording)
        return;
    if (m_recording)
        disconnect(m_recording, &FileRecording::sampleCountChanged, this, &RecordingPlayback::restart);
    m_recording = recording;
    if (recording) {
        // Removing an existing link first keeps the connection single, so one change causes one
        // restart.
        disconnect(recording, &FileRecording::sampleCountChanged, this, &RecordingPlayback::restart);
        connect(recording, &FileRecording::sampleCountChanged, this, &RecordingPlayback::restart);
    }
    restart();
    emit recordingChanged(recording);
}

void RecordingPlayback::restart()
{
    m_nextIndex = 0;
    m_playbackTime = 0;
    if (m_recording && m_recording->sampleCount() > 0) {
        m_clock.start();
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void RecordingPlayback::setTargetHz(double targetHz)
{
    // A NaN never equals the stored value, so it could pass the clamp and the comparison and spoil
    // the step.
    if (std::isnan(targetHz))
        return;
    targetHz = std::min(std::max(targetHz, MinHz), MaxHz);
    if (targetHz == m_targetHz)
        return;
    m_targetHz = targetHz;
    emit targetHzChanged(targetHz);
}

void RecordingPlayback::setOverrideRecordedRate(bool overrideRecordedRate)
{
    if (overrideRecordedRate == m_overrideRecordedRate)
        return;
    m_overrideRecordedRate = overrideRecordedRate;
    emit overrideRecordedRateChanged(overrideRecordedRate);
}

void RecordingPlayback::timerTick()
{
    if (!m_recording || m_recording->sampleCount() < 2)
        return;
    const QVector<XyzSampleTimestamped> &samples = m_recording->samples();
    const int count = samples.size();
    const int64_t now = m_clock.nsecsElapsed();

    const bool recordedPace = m_recording->timestamped() && !m_overrideRecordedRate;
    int64_t step;
    if (recordedPace) {
        // At recorded pace the step only replaces negative gaps; a rate of 0.01 or less falls back
        // to the target rate.
        const double rate = m_recording->sourceRate();
        step = int64_t(1e9 / (rate > 0.01 ? rate : m_targetHz));
    } else {
        step = int64_t(1e9 / m_targetHz);
    }

    if (m_nextIndex >= count)
        m_nextIndex = 0;
    if (m_playbackTime >= now)
        return;

    // The cap limits the burst after a late tick. Playback time moves only with emitted samples,
    // so the rest stay due for the following ticks.
    for (int emitted = 0; emitted < MaxSamplesPerTick && m_playbackTime < now; ++emitted) {
        const int index = m_nextIndex;
        XyzSampleTimestamped s = samples[index];
        s.time = TimeTypes::Epoch1970::NanosI64(m_playbackTime);
        emit sampleAvailable(s);
        if (recordedPace) {
            // At index 0 the gap reaches back to the last sample: for times from 0 to 2.5 s it is
            // -2.5 s. The step then takes its place, so playback time does not run backwards at
            // the loop.
            const int64_t gap
                = samples[index].time.nanos - samples[index == 0 ? count - 1 : index - 1].time.nanos;
            m_playbackTime += gap < 0 ? step : gap;
        } else {
            m_playbackTime += step;
        }
        // A handler may have changed the recording; stop when it no longer holds this sample.
        if (!m_recording || m_recording->samples().size() != count)
            return;
        m_nextIndex = (index + 1) % count;
    }
}
