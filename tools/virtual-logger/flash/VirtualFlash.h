#pragma once

// A sparse model of the logger's SPI-NAND (TC58CYG1S3HxAI as the firmware addresses it): 2048
// blocks of 256 sectors of 528 bytes. Erased bytes read 0xFF; programming only clears bits, so a
// sector must be erased (with its block) before it can take new data. Only blocks that were ever
// programmed take memory.
//
// Reads report a status like the chip's ECC: now and then "corrected" at a configurable rate (the
// data are still right), reproducibly from a seed.
//
// The image file keeps the programmed sectors between runs:
//   "VFLASH01" | u32 sector count n | n x (u32 offset528, 528 bytes) | u32 CRC of all before it

#include "NetworkEnums.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

class VirtualFlash {
public:
    static constexpr uint32_t SectorSize = 528;
    static constexpr uint32_t SectorsPerBlock = 256;
    static constexpr uint32_t BlockCount = 2048;
    static constexpr uint32_t SectorCount = SectorsPerBlock * BlockCount;

    VirtualFlash();

    // Raw contents (0xFF where erased). Offsets outside the chip read as erased.
    void readSector(uint32_t offset528, uint8_t *out) const;
    // A read as the firmware reports it: BadRequest outside the chip, otherwise Ok or, at the
    // configured rate, EccCorrected (with the right data).
    Network::ReadStatus readSectorWithStatus(uint32_t offset528, uint8_t *out);

    // ANDs the data into the sector (NAND programming clears bits only). False outside the chip.
    bool programSector(uint32_t offset528, const uint8_t *data);
    void eraseBlock(uint32_t block);
    void eraseAll();

    bool isSectorErased(uint32_t offset528) const;
    bool isBlockErased(uint32_t block) const;
    size_t programmedBlockCount() const { return m_blocks.size(); }
    // Blocks that hold programmed data, ascending.
    std::vector<uint32_t> programmedBlocks() const;

    // Probability (0..1) that a read reports EccCorrected.
    void setEccRate(double rate);
    double eccRate() const { return m_eccRate; }
    void setSeed(uint64_t seed);

    // Counters for tests and the statistics.
    uint64_t programCount() const { return m_programs; }
    uint64_t eraseCount() const { return m_erases; }

    // The programmed sectors to a file (written atomically) and back. A load that fails leaves
    // the flash as it was and says why in *error.
    bool saveImage(const QString &path, QString *error = nullptr) const;
    bool loadImage(const QString &path, QString *error = nullptr);

private:
    using Block = std::array<uint8_t, SectorSize * SectorsPerBlock>;

    std::unordered_map<uint32_t, std::unique_ptr<Block>> m_blocks;
    double m_eccRate = 0.0;
    std::mt19937_64 m_rng;
    uint64_t m_programs = 0;
    uint64_t m_erases = 0;
};
