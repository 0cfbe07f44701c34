#pragma once

#include <QIODevice>
#include <QObject>

// Provides the I/O device that consumers (the firmware link, the bootloader) currently talk through,
// or none. Consumers follow ioDeviceChanged() and never own the device.
class IODeviceFactory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QIODevice *ioDevice READ ioDevice NOTIFY ioDeviceChanged)

public:
    explicit IODeviceFactory(QObject *parent = nullptr);
    ~IODeviceFactory() override;

    // The open device currently offered, or nullptr.
    virtual QIODevice *ioDevice() = 0;

public slots:
    // Close and re-open the device with the current parameters.
    virtual void reinit() = 0;

signals:
    void ioDeviceChanged();
};
