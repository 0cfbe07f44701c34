#pragma once

// What the logger keeps when it is off: saved persistents, saved permanents and the detector
// calibration. With --state FILE it lives in a JSON file (written atomically on every change),
// so it survives runs of the simulator; without it, it lives only as long as the process (and
// still survives C2S_Restart and the bootloader).

#include "AlgorithmBlock.h"
#include "NetworkEnums.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class StateStore {
public:
    using Value256 = std::array<uint8_t, 32>;

    struct Persistents {
        std::array<uint16_t, Network::PersistentName16Count> values16 {};
        std::array<Value256, Network::PersistentName256Count> values256 {};
    };
    struct Permanents {
        std::array<uint16_t, Network::PermanentName16Count> values16 {};
        std::array<Value256, Network::PermanentName256Count> values256 {};
    };

    explicit StateStore(QString path = QString());

    QString path() const { return m_path; }

    // Reads the file; a missing file is a logger with nothing saved. False with a reason when the
    // file exists but cannot be used.
    bool load(QString *error);

    // Each returns false with a reason when the file could not be written; the record in memory
    // is updated either way.
    bool savePersistents(const Persistents &p, QString *error);
    bool erasePersistents(QString *error);
    bool savePermanents(const Permanents &p, QString *error);
    bool saveAlgorithmBlock(const AlgorithmBlock::Bytes &block, QString *error);

    const std::optional<Persistents> &persistents() const { return m_persistents; }
    const std::optional<Permanents> &permanents() const { return m_permanents; }
    const std::optional<AlgorithmBlock::Bytes> &algorithmBlock() const { return m_algorithm; }

private:
    bool write(QString *error);

    QString m_path;
    std::optional<Persistents> m_persistents;
    std::optional<Permanents> m_permanents;
    std::optional<AlgorithmBlock::Bytes> m_algorithm;
};
