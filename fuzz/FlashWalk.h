#pragma once

// What the filesystem service does with a flash, done directly on a filesystem object: import the
// exported state, scan the sessions, look up each session's start and end times and walk each
// download. Every walk is bounded: one that does not end within a trip round the whole flash
// (plus its pages) is a hang and stops the run.

#include "FuzzSupport.h"
#include "LocalFlashAdapter.h"
#include "SessionCatalogue.h"
#include "SpiFlashFilesystem.h"
#include "TC58CYG1S3HxAIDetail.h"

#include <atomic>

namespace Fuzz {

using Ecc = TC58CYG1S3HxAIDetail::EccParameters;
using LocalFilesystem = SpiFlashFilesystem<Ecc, LocalFlashAdapter<Ecc>>;

// Steps of one walk before it counts as endless: every sector once, and a page change per page.
constexpr uint64_t MaxWalkSteps = 2ull * (Ecc::LastSector + 1) + 16;

inline void walkFilesystem(LocalFilesystem &fs, const uint8_t *exportBytes, size_t exportSize)
{
    fs.importState(exportBytes, exportSize);
    std::atomic<bool> cancel {false};
    SessionCatalogue catalogue(&cancel);
    const int scan = fs.scanSessions(catalogue, false);
    FUZZ_CHECK(scan == 0 || scan == 1);

    for (const auto &[index, entry] : catalogue.entries()) {
        if (entry.startSector < 0 || !entry.session)
            continue;
        const SessionSpan span = entry.span(index);
        (void)fs.findSessionStartTime(span, cancel);
        (void)fs.findSessionEndTime(span, cancel);

        DatablockCursor cursor {index, uint32_t(entry.startSector), entry.endSector};
        uint64_t steps = 0;
        for (bool done = false; !done;) {
            FUZZ_CHECK(++steps <= MaxWalkSteps);
            const uint8_t *block = nullptr;
            switch (fs.nextDatablock(cursor, &block)) {
            case StepFound:
                FUZZ_CHECK(block != nullptr);
                break;
            case StepEnd:
            case StepError:
                done = true;
                break;
            case StepSkipped:
            case StepPageDone:
                break;
            }
        }
    }
}

} // namespace Fuzz
