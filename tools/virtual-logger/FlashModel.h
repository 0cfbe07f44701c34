#pragma once

// The logger's flash as the firmware sees it. The firmware answers every flash request through
// this interface, so a flash model with a filesystem can be put in without touching the protocol.

#include "NetworkEnums.h"

#include <cstdint>
#include <functional>

class FlashModel {
public:
    static constexpr size_t SectorSize = 528;
    static constexpr size_t StateSize = 528;

    virtual ~FlashModel();

    // The flashStatus values of the statistics record, as the firmware's filesystem reports them.
    enum FlashStatus : uint16_t {
        FlashStatus_NotMounted = 0,
        FlashStatus_Mounted = 1,
        FlashStatus_NotFound = 2, // no valid state record on the flash
        FlashStatus_HardwareError = 3, // the flash does not answer
        FlashStatus_Inconsistent = 4, // a state record that contradicts itself
    };

    // The flash fields of the statistics record.
    struct Status {
        uint16_t flashStatus = FlashStatus_NotMounted;
        uint16_t percentUsed = 0; // fraction used x 65535
        uint32_t sessionIndex = 0;
        uint32_t badPageCount = 0;
    };
    virtual Status status() const = 0;

    // One 528-byte sector into `out` (zero-filled on failure).
    virtual Network::ReadStatus readSector(uint32_t offset528, uint8_t *out) = 0;

    // The exported filesystem state; its first u32 is 1 when mounted.
    virtual void exportState(uint8_t *out) = 0;

    virtual void commitNow() = 0;

    // Formats the flash; progress (0..65535) is reported through `progress`. Returns the create
    // status (Network::FlashCreateResult::Status_...).
    virtual uint16_t create(const std::function<void(uint16_t progress)> &progress) = 0;

    // The firmware logs every revolution (when flash logging is on and writes are not inhibited).
    virtual void logRevolutions(int64_t epochNanos, uint32_t count) = 0;
    virtual void setWritesInhibited(bool inhibited) = 0;
    // FlashLogging_CommitMinutes: how often the open session is committed, in logger minutes.
    virtual void setCommitMinutes(uint16_t minutes) = 0;
};

// A logger whose flash holds no filesystem: reads report NotMounted, the exported state says
// not mounted, and creating one fails with a hardware error.
class AbsentFlash : public FlashModel {
public:
    Status status() const override;
    Network::ReadStatus readSector(uint32_t offset528, uint8_t *out) override;
    void exportState(uint8_t *out) override;
    void commitNow() override { }
    uint16_t create(const std::function<void(uint16_t progress)> &progress) override;
    void logRevolutions(int64_t, uint32_t) override { }
    void setWritesInhibited(bool) override { }
    void setCommitMinutes(uint16_t) override { }
};
