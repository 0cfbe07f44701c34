#pragma once

#include "SerialComm.h"
#include "SerialMetaTypes.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <atomic>

// Stands in for the adapter check: records the names it is given and can hold the first calls
// (as an elevation prompt would) until released.
class RecordingCheck {
public:
    explicit RecordingCheck(int heldCalls = 0, int holdMs = -1)
        : m_held(heldCalls)
        , m_holdMs(holdMs)
    {
    }
    ~RecordingCheck() { release(100); }

    SerialComm::PortCheck hook()
    {
        return [this](const QString &name) {
            {
                QMutexLocker lock(&m_mutex);
                m_names.append(name);
            }
            if (m_held.fetchAndSubOrdered(1) > 0) {
                entered.release();
                if (m_holdMs >= 0)
                    QThread::msleep(static_cast<unsigned long>(m_holdMs));
                else
                    m_gate.tryAcquire(1, 5000); // never hang a failing test
                finished.store(true);
            }
        };
    }
    void release(int n = 1) { m_gate.release(n); }
    QStringList names() const
    {
        QMutexLocker lock(&m_mutex);
        return m_names;
    }

    QSemaphore entered; // one per held call that started
    std::atomic<bool> finished {}; // a held call returned

private:
    mutable QMutex m_mutex;
    QStringList m_names;
    QAtomicInt m_held;
    int m_holdMs;
    QSemaphore m_gate;
};

// Counts how often the transport starts offering a device (none -> some).
class OfferRecorder : public QObject {
    Q_OBJECT
public:
    explicit OfferRecorder(SerialComm &comm)
        : m_comm(comm)
    {
        connect(&comm, &SerialComm::ioDeviceChanged, this, &OfferRecorder::onChanged);
    }
    int offers() const { return m_offers; }
    int vanishes() const { return m_vanishes; }

private slots:
    void onChanged()
    {
        QIODevice *now = m_comm.ioDevice();
        if (now && !m_last)
            ++m_offers;
        if (!now && m_last)
            ++m_vanishes;
        m_last = now;
    }

private:
    SerialComm &m_comm;
    QIODevice *m_last = nullptr;
    int m_offers = 0;
    int m_vanishes = 0;
};

// The type names the application registers, so signals spelled with the alias can be queued and spied.
inline void registerSerialTypeNames()
{
    registerSerialMetaTypes();
}
