/*
 * Keeps a session's fixed place on the flash together with its later-arriving times, from which
 * the date label is worked out on each call, so either time setter also announces a label change.
 */
#include "RemoteFilesystemSession.h"

#include <QMetaObject>
#include <QThread>

RemoteFilesystemSession::RemoteFilesystemSession(quint32 sessionIndex, quint32 startAddress,
    quint32 endAddress, quint32 filetype, quint64 filesize, const QString &filename)
    : m_sessionIndex(sessionIndex)
    , m_startAddress(startAddress)
    , m_endAddress(endAddress)
    , m_filetype(filetype)
    , m_filesize(filesize)
    , m_filename(filename)
{
}

RemoteFilesystemSessionPtr RemoteFilesystemSession::create(quint32 sessionIndex, quint32 startAddress,
    quint32 endAddress, quint32 filetype, quint64 filesize, const QString &filename)
{
    auto *session
        = new RemoteFilesystemSession(sessionIndex, startAddress, endAddress, filetype, filesize, filename);
    // deleteLater needs an event loop in the owning thread, so a finished or absent thread gets a
    // plain delete.
    return RemoteFilesystemSessionPtr(session, [](RemoteFilesystemSession *s) {
        if (s->thread() == QThread::currentThread() || !s->thread() || s->thread()->isFinished())
            delete s;
        else
            s->deleteLater();
    });
}

static QString formatDate(const QDateTime &t)
{
    if (!t.isValid())
        return QStringLiteral("Unknown");
    return t.toString(QStringLiteral("MMM dd yyyy"));
}

QString RemoteFilesystemSession::dateString() const
{
    // Two missing times count as the same date and give a single "Unknown". With only the start
    // known, as between the two setter calls, the label reads like "Mar 05 2024-Unknown".
    const bool sameDate = m_startTime.isValid() == m_endTime.isValid()
        && (!m_startTime.isValid() || m_startTime.date() == m_endTime.date());
    if (sameDate)
        return formatDate(m_startTime);
    return formatDate(m_startTime) + QLatin1Char('-') + formatDate(m_endTime);
}

void RemoteFilesystemSession::setStartTime(const QDateTime &startTime)
{
    if (startTime == m_startTime)
        return;
    // Stored before the signals, so handlers that read back get the new time and label.
    m_startTime = startTime;
    emit startTimeChanged();
    emit dateStringChanged();
}

void RemoteFilesystemSession::setEndTime(const QDateTime &endTime)
{
    if (endTime == m_endTime)
        return;
    m_endTime = endTime;
    emit endTimeChanged();
    emit dateStringChanged();
}
