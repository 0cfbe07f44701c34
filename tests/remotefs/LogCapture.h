/*
 * Registers a static function as Qt's message handler for the object's lifetime and stores the
 * text of each message in a list. Writers and readers of that list share one mutex, so a test can
 * look at it while other threads still log. The static pointer leads the handler to the object,
 * which is why it can't be copied.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the log lines written (from any thread) while it exists.
class LogCapture {
public:
    LogCapture()
    {
        s_instance = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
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
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        QStringList l;
        // The swap empties the list under the same lock, so a line is handed out once.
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

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *self = s_instance) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines << message;
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    static inline LogCapture *s_instance = nullptr;
};
