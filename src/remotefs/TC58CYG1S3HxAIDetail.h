#pragma once

// Geometry of the logger's SPI-NAND part (TC58CYG1S3HxAI) as the link presents it: every read is one
// 528-byte sector (512 data bytes and 16 spare bytes); a page is four sectors, a block 64 pages.

#include <cstddef>
#include <cstdint>

namespace TC58CYG1S3HxAIDetail {

struct EccParameters {
    static constexpr uint32_t SectorSize = 528;
    static constexpr uint32_t SectorDataSize = 512;
    static constexpr uint32_t SectorSpareSize = 16;
    static constexpr uint32_t SectorsPerPage = 4;
    static constexpr uint32_t PageSize = SectorSize * SectorsPerPage; // 2112
    static constexpr uint32_t PageDataSize = SectorDataSize * SectorsPerPage; // 2048
    static constexpr uint32_t PagesPerBlock = 64;
    static constexpr uint32_t SectorsPerBlock = SectorsPerPage * PagesPerBlock; // 256
    static constexpr uint32_t BlockCount = 2048;
    static constexpr uint32_t PageCount = PagesPerBlock * BlockCount; // 131072
    static constexpr uint32_t SectorCount = SectorsPerBlock * BlockCount; // 524288
    static constexpr uint32_t LastSector = SectorCount - 1; // 0x7FFFF

    static constexpr uint32_t pageOfSector(uint32_t offset528) { return offset528 >> 2; }
    static constexpr uint32_t blockOfSector(uint32_t offset528) { return offset528 >> 8; }
};

} // namespace TC58CYG1S3HxAIDetail
