#pragma once

// What answers the line while the logger is in its bootloader. The firmware hands over after
// acknowledging C2S_EnterBootloader; the bootloader hands back (the firmware boots again) when
// advance() returns false.

#include "ByteOutput.h"

#include <cstddef>
#include <cstdint>

class BootloaderDevice {
public:
    virtual ~BootloaderDevice();
    virtual void enter(int64_t now) = 0;
    virtual void receive(const uint8_t *data, size_t size, int64_t now, ByteOutput &out) = 0;
    // False when the bootloader starts the firmware.
    virtual bool advance(int64_t now, ByteOutput &out) = 0;
    virtual int64_t nextDeadline() const = 0;
};

// A bootloader that says nothing and ignores what it hears, and restarts the firmware after a
// time-out, as the chip's watchdog would.
class SilentBootloader : public BootloaderDevice {
public:
    explicit SilentBootloader(int64_t timeoutNanos)
        : m_timeout(timeoutNanos)
    {
    }
    void enter(int64_t now) override { m_leaveAt = now + m_timeout; }
    void receive(const uint8_t *, size_t, int64_t, ByteOutput &) override { }
    bool advance(int64_t now, ByteOutput &) override { return now < m_leaveAt; }
    int64_t nextDeadline() const override { return m_leaveAt; }

private:
    int64_t m_timeout;
    int64_t m_leaveAt = 0;
};
