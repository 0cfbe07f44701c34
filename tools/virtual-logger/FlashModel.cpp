/*
 * Stands in for a flash with no filesystem: sector reads and state exports zero the caller's whole
 * 528-byte buffer, so no stale bytes are left in it.
 */
#include "FlashModel.h"

#include "PacketResponses.h"

#include <cstring>

FlashModel::~FlashModel() = default;

FlashModel::Status AbsentFlash::status() const
{
    return Status {};
}

Network::ReadStatus AbsentFlash::readSector(uint32_t, uint8_t *out)
{
    std::memset(out, 0, SectorSize);
    return Network::ReadStatus::NotMounted;
}

void AbsentFlash::exportState(uint8_t *out)
{
    std::memset(out, 0, StateSize);
}

uint16_t AbsentFlash::create(const std::function<void(uint16_t)> &)
{
    return Network::FlashCreateResult::Status_HardwareError;
}
