#pragma once

// The simulator as one single-threaded event loop: the pty transport below, the firmware (or,
// after C2S_EnterBootloader, the bootloader) above, driven by poll and by the deadlines each
// layer reports. All time is the host's monotonic clock in nanoseconds since start.

#include "BootloaderDevice.h"
#include "Firmware.h"
#include "FlashModel.h"
#include "LoggerClock.h"
#include "MagnetModel.h"
#include "Options.h"
#include "PtyTransport.h"
#include "StateStore.h"

#include <memory>

class VirtualLogger {
public:
    enum class Mode { Firmware, Bootloader };

    explicit VirtualLogger(const Options &options);

    // Runs until a signal, or the end of standard input with --exit-on-stdin-eof. Returns the
    // process exit code.
    int run();

private:
    int64_t now() const;

    Options m_options;
    int64_t m_start = 0;
    StateStore m_store;
    std::unique_ptr<LoggerClock> m_clock;
    MagnetModel m_magnet;
    std::unique_ptr<FlashModel> m_flash;
    std::unique_ptr<BootloaderDevice> m_bootloader;
    PtyTransport m_transport;
    std::unique_ptr<Firmware> m_firmware;
    Mode m_mode = Mode::Firmware;
};
