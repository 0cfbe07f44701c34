/*
 * Records Qt log messages by taking the place of the global message handler for the lifetime of an
 * object. Qt accepts only a plain function there, so the static handler finds the object through
 * s_instance, which has room for one capture at a time.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every log message (from any thread) while it exists, and passes each on to the handler
// it replaced.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, since a message may arrive at once and is dropped
        // while this is null.
        s_instance = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        // The reverse order of the constructor: the old handler returns first, then the pointer is
        // cleared.
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // The lines so far, leaving none behind.
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        QStringList l;
        l.swap(m_lines);
        return l;
    }
    int count(const QString &part) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = s_instance;
        if (!self)
            return;
        {
            // The scope frees the mutex before the previous handler runs, so that handler is never
            // called under the lock.
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(message);
        }
        if (self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline LogCapture *s_instance = nullptr;
    // Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
