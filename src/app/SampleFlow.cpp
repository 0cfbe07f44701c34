/*
 * Connects a data source chosen at run time to the decider and the capture, finding its signal by
 * name so that the source needs no common base class. The three objects are held in guarded
 * pointers and are not owned: one that is destroyed reads as null and is passed over. Listeners to
 * pointsProcessedChanged() run after the decider and the capture have been given the sample.
 */
#include "SampleFlow.h"

#include "AppCategory.h"
#include "FileRecording.h"
#include "WrappedDecider.h"

#include <QDebug>
#include <QMetaMethod>

SampleFlow::SampleFlow(QObject *parent)
    : QObject(parent)
{
}

WrappedDecider *SampleFlow::decider() const
{
    return static_cast<WrappedDecider *>(m_decider.data());
}

FileRecording *SampleFlow::capture() const
{
    return static_cast<FileRecording *>(m_capture.data());
}

// Reads and clears, so a sample falls into one interval only: two calls in a row give the count,
// then 0.
int SampleFlow::takeIntervalPoints()
{
    const int points = m_intervalPoints;
    m_intervalPoints = 0;
    return points;
}

void SampleFlow::setSource(QObject *source)
{
    if (m_source == source)
        return;
    // Without this the old source's samples would keep arriving beside the new one's.
    disconnect(m_connection);
    m_connection = {};
    m_source = source;
    if (source) {
        const QMetaObject *meta = source->metaObject();
        // The text must match the signal's normalised signature exactly, argument type included.
        const int signal = meta->indexOfSignal("sampleAvailable(XyzSampleTimestamped)");
        if (signal < 0) {
            qCDebug(lcApp).noquote() << "Data source has no samples [class:"
                    + QString::fromLatin1(meta->className()) + "]";
        } else {
            const QMetaMethod slot = staticMetaObject.method(
                staticMetaObject.indexOfSlot("addSample(XyzSampleTimestamped)"));
            m_connection = connect(source, meta->method(signal), this, slot);
        }
    }
    emit sourceChanged();
}

void SampleFlow::setDecider(WrappedDecider *decider)
{
    if (m_decider == decider)
        return;
    m_decider = decider;
    emit deciderChanged();
}

void SampleFlow::setCapture(FileRecording *capture)
{
    if (m_capture == capture)
        return;
    m_capture = capture;
    emit captureChanged();
}

void SampleFlow::setCapturing(bool capturing)
{
    if (m_capturing == capturing)
        return;
    m_capturing = capturing;
    emit capturingChanged(capturing);
}

void SampleFlow::addSample(XyzSampleTimestamped sample)
{
    if (WrappedDecider *d = decider())
        d->addSample(sample);
    ++m_pointsProcessed;
    ++m_intervalPoints;
    if (m_capturing) {
        if (FileRecording *c = capture())
            c->addSample(sample);
    }
    emit pointsProcessedChanged();
}
