#pragma once

// The logger after C2S_EnterBootloader: the STM32 system-memory bootloader on the same line,
// answering from the project's protocol model over 256 KB of program flash. The chip takes its
// time like the real part: erasing a 2 KB page and programming each 64-bit word keep it busy,
// and it reads nothing from the line meanwhile. With pacing, host bytes also arrive no faster than
// the line's baud rate. Go hands back to the firmware.
//
// States, in the order they happen:
//   enter      waits for 0x7F (flash contents kept)
//   serving    each host byte goes to the model; its answer is sent at once, or after the flash
//              work the command asked for
//   Go         accepted: advance() returns false, the firmware boots; the flash is saved to
//              --bootloader-flash when given

#include "BootloaderDevice.h"
#include "Stm32BootloaderModel.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct Options;

struct BootloaderConfig {
    uint16_t productId = Stm32BootloaderModel::ProductId;
    QString flashPath; // empty: the flash lives only as long as the process
    bool startInBootloader = false;
    // Flash work, from the STM32L43x datasheet (typical values).
    int64_t pageEraseNanos = 22000000;
    int64_t massEraseNanos = 22000000;
    int64_t doubleWordProgramNanos = 82000;
};

class BootloaderMode : public BootloaderDevice {
public:
    static constexpr int64_t Never = INT64_MAX;

    // `lineBaud` gives the baud rate host bytes arrive at, 0 for "at once" (no pacing).
    BootloaderMode(const BootloaderConfig &config, std::function<uint32_t()> lineBaud);
    ~BootloaderMode() override;

    // Writes the flash to --bootloader-flash (when given and changed); also done on Go and at the
    // end. False, with the reason, when the file cannot be written.
    bool save(QString *error);

    void enter(int64_t now) override;
    void receive(const uint8_t *data, size_t size, int64_t now, ByteOutput &out) override;
    bool advance(int64_t now, ByteOutput &out) override;
    int64_t nextDeadline() const override;

    const Stm32BootloaderModel &model() const { return m_model; }

private:
    bool load(QString *error);
    void process(int64_t now, ByteOutput &out);
    int64_t flashWorkNanos(const Stm32BootloaderModel::Transaction &t) const;

    BootloaderConfig m_config;
    std::function<uint32_t()> m_lineBaud;
    Stm32BootloaderModel m_model;
    // Host bytes not yet taken by the chip, with the time each is on the line in full.
    struct Incoming {
        uint8_t byte;
        int64_t arrival;
    };
    std::deque<Incoming> m_inbox;
    int64_t m_lineFreeAt = 0;
    int64_t m_busyUntil = 0;
    std::vector<uint8_t> m_held; // the answer that waits for the flash work
    std::vector<uint8_t> m_reply;
    bool m_dirty = false;
};

// The bootloader the simulator switches to: the STM32 one, or with --bootloader-timeout one that
// never answers.
std::unique_ptr<BootloaderDevice> makeBootloader(const Options &options, std::function<uint32_t()> lineBaud);
