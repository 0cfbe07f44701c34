#pragma once

// A recorded past for the simulated logger: sessions of meter revolutions over some days, laid
// down through the firmware's filesystem writer exactly as live logging would lay them.

#include "FlashFilesystemWriter.h"

#include <QString>
#include <cstdint>
#include <vector>

struct FlashHistoryOptions {
    int sessions = 3;
    double days = 7.0; // the span the sessions share, ending at `end`
    FlashFilesystemWriter::Time end; // when the last session has ended
    double rpm = 6.0; // mean meter speed while water flows, revolutions per minute
    uint64_t seed = 1;
    int commitMinutes = 240; // a state record this often during a session
    QString namePrefix = QStringLiteral("Session");
};

// Returns the indices of the sessions written (fewer when the writer is not mounted).
std::vector<uint32_t> prepareFlashHistory(FlashFilesystemWriter &writer, const FlashHistoryOptions &options);
