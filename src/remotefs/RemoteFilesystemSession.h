#pragma once

// One session found on the logger's flash. Created by the filesystem worker, shown by the UI, and
// always held through a RemoteFilesystemSessionPtr; its place on the flash never changes, its start
// and end times arrive after the scan.

#include "SharedTypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

class RemoteFilesystemSession : public QObject, public std::enable_shared_from_this<RemoteFilesystemSession> {
    Q_OBJECT
    Q_PROPERTY(quint32 sessionIndex READ sessionIndex CONSTANT)
    Q_PROPERTY(quint32 startAddress READ startAddress CONSTANT)
    Q_PROPERTY(quint32 endAddress READ endAddress CONSTANT)
    Q_PROPERTY(quint32 filetype READ filetype CONSTANT)
    Q_PROPERTY(quint64 filesize READ filesize CONSTANT)
    Q_PROPERTY(QString filename READ filename CONSTANT)
    Q_PROPERTY(QDateTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QDateTime endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    Q_PROPERTY(QString dateString READ dateString NOTIFY dateStringChanged)

public:
    RemoteFilesystemSession(quint32 sessionIndex, quint32 startAddress, quint32 endAddress, quint32 filetype,
        quint64 filesize, const QString &filename);

    // A shared pointer whose deleter destroys the object on its own thread (the UI thread once the
    // worker has handed it over), whichever thread drops the last reference.
    static RemoteFilesystemSessionPtr create(quint32 sessionIndex, quint32 startAddress, quint32 endAddress,
        quint32 filetype, quint64 filesize, const QString &filename);

    quint32 sessionIndex() const { return m_sessionIndex; }
    quint32 startAddress() const { return m_startAddress; }
    quint32 endAddress() const { return m_endAddress; }
    quint32 filetype() const { return m_filetype; }
    quint64 filesize() const { return m_filesize; }
    QString filename() const { return m_filename; }
    QDateTime startTime() const { return m_startTime; }
    QDateTime endTime() const { return m_endTime; }
    // "MMM dd yyyy" of the start, and "-" and the end when the end falls on another date; "Unknown"
    // stands for a time not found.
    QString dateString() const;

public slots:
    void setStartTime(const QDateTime &startTime);
    void setEndTime(const QDateTime &endTime);

signals:
    void startTimeChanged();
    void endTimeChanged();
    void dateStringChanged();

private:
    const quint32 m_sessionIndex;
    const quint32 m_startAddress;
    const quint32 m_endAddress;
    const quint32 m_filetype;
    const quint64 m_filesize;
    const QString m_filename;
    QDateTime m_startTime;
    QDateTime m_endTime;
};
