#pragma once

// The simulator's flash with a filesystem on it: the NAND model and the firmware's filesystem
// writer behind the FlashModel interface the protocol handler answers from.
//
// At start it loads --flash-image (when the file exists) and mounts the newest state record on it;
// otherwise it formats the flash and, with --sessions, lays down a recorded history. Revolutions
// the firmware logs go into an open session (one is opened at the first revolution), committed
// every FlashLogging_CommitMinutes of logger time and on C2S_FlashCommitNow. The image is written
// after every commit, create and at the end.

#include "FlashFilesystemWriter.h"
#include "FlashModel.h"
#include "VirtualFlash.h"

#include <QString>
#include <cstdint>

struct FlashConfig {
    bool enabled = true; // false: no filesystem at all (AbsentFlash)
    int sessions = 0; // sessions of history laid down on a fresh flash
    double days = 7.0; // the span of that history, ending now
    double historyRpm = 30.0; // meter speed of the history while water flows
    QString imagePath; // kept between runs when set
    double eccRate = 0.0; // share of reads reported as EccCorrected
    uint64_t seed = 1;
    int commitMinutes = 60;
};

class FilesystemFlash : public FlashModel {
public:
    explicit FilesystemFlash(const FlashConfig &config);

    // Loads or prepares the flash; `nowEpochNanos` is the logger's clock. False with a reason when
    // the image cannot be read.
    bool initialize(int64_t nowEpochNanos, QString *error);
    // Writes the image (when one is kept). False with a reason when that fails.
    bool save(QString *error = nullptr);

    Status status() const override;
    Network::ReadStatus readSector(uint32_t offset528, uint8_t *out) override;
    void exportState(uint8_t *out) override;
    void commitNow() override;
    uint16_t create(const std::function<void(uint16_t progress)> &progress) override;
    void logRevolutions(int64_t epochNanos, uint32_t count) override;
    void setWritesInhibited(bool inhibited) override;
    void setCommitMinutes(uint16_t minutes) override;

    FlashFilesystemWriter &writer() { return m_writer; }
    VirtualFlash &flash() { return m_flash; }

private:
    FlashConfig m_config;
    VirtualFlash m_flash;
    FlashFilesystemWriter m_writer;
    uint32_t m_liveSession = 0;
    int64_t m_lastCommitEpoch = 0;
};
