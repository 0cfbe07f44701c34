/*
 * Feeds writes to the model at once, unless the line is silent, and queues the answer in m_rx, or
 * in m_held while holding. Reads drain m_rx. Answers that arrive before the queued notification
 * runs share one readyRead.
 */
#include "Stm32PeerDevice.h"

#include <QMetaObject>

#include <cstring>
#include <vector>

Stm32PeerDevice::Stm32PeerDevice(QObject *parent)
    : QIODevice(parent)
{
    m_model.setRecording(true);
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void Stm32PeerDevice::release()
{
    m_holding = false;
    m_rx.append(m_held);
    m_held.clear();
    scheduleReadyRead();
}

qint64 Stm32PeerDevice::bytesAvailable() const
{
    return m_rx.size() + QIODevice::bytesAvailable();
}

qint64 Stm32PeerDevice::readData(char *data, qint64 maxSize)
{
    const int n = int(qMin<qint64>(maxSize, m_rx.size()));
    std::memcpy(data, m_rx.constData(), size_t(n));
    m_rx.remove(0, n);
    return n;
}

qint64 Stm32PeerDevice::writeData(const char *data, qint64 size)
{
    m_writes.append(QByteArray(data, int(size)));
    // The write still counts as taken, so the sender can notice the cut line only by the missing
    // answer.
    if (m_silent)
        return size;
    std::vector<uint8_t> reply;
    m_model.receive(reinterpret_cast<const uint8_t *>(data), size_t(size), reply);
    if (reply.empty())
        return size;
    const QByteArray bytes(reinterpret_cast<const char *>(reply.data()), int(reply.size()));
    if (m_holding) {
        m_held.append(bytes);
    } else {
        m_rx.append(bytes);
        scheduleReadyRead();
    }
    return size;
}

void Stm32PeerDevice::scheduleReadyRead()
{
    if (m_readyReadPending || m_rx.isEmpty())
        return;
    m_readyReadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a write made by a readyRead slot can queue the
            // next notification.
            m_readyReadPending = false;
            if (!m_rx.isEmpty())
                emit readyRead();
        },
        Qt::QueuedConnection);
}
