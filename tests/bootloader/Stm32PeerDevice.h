#pragma once

// An in-process serial line to a modelled STM32 bootloader. What the engine writes goes to the
// model; the answers come back as readyRead on a later event-loop turn, as from a real port.
// Every write call is kept, so tests can check frames byte for byte and one write per frame.

#include "Stm32BootloaderModel.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>

class Stm32PeerDevice : public QIODevice {
    Q_OBJECT
public:
    explicit Stm32PeerDevice(QObject *parent = nullptr);

    Stm32BootloaderModel &model() { return m_model; }

    QList<QByteArray> writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    // How many write calls carried exactly this frame.
    int countWrites(const QByteArray &frame) const { return m_writes.count(frame); }

    // Silent: the line is cut; the bootloader neither hears nor answers (writes are still kept).
    void setSilent(bool silent) { m_silent = silent; }
    // Holding: answers are kept back until release().
    void setHolding(bool holding) { m_holding = holding; }
    void release();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void scheduleReadyRead();

    Stm32BootloaderModel m_model;
    QList<QByteArray> m_writes;
    QByteArray m_rx;
    QByteArray m_held;
    bool m_silent = false;
    bool m_holding = false;
    bool m_readyReadPending = false;
};
