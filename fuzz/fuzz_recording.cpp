// A sample recording (CSV) as a file: loading stays in bounds, and what loads survives saving and
// loading again.
#include "FileRecording.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    const QString input = Fuzz::writeScratch(QStringLiteral("input.csv"), data, size);
    FileRecording first;
    if (!first.load(input))
        return 0;
    FUZZ_CHECK(first.sampleCount() == first.samples().size());
    FUZZ_CHECK(first.sourceRate() >= 0.0);

    // A saved recording is a fixed point: loading it and saving again gives the same text. (The
    // first save may differ from the input: times start at zero, so a recording of fewer than
    // five samples may then count as untimed by the 80% rule.)
    const QString a = Fuzz::scratchPath(QStringLiteral("a.csv"));
    const QString b = Fuzz::scratchPath(QStringLiteral("b.csv"));
    const QString c = Fuzz::scratchPath(QStringLiteral("c.csv"));
    FUZZ_CHECK(first.save(a));
    FileRecording second;
    FUZZ_CHECK(second.load(a));
    FUZZ_CHECK(second.sampleCount() == first.sampleCount());
    FUZZ_CHECK(second.save(b));
    FileRecording third;
    FUZZ_CHECK(third.load(b));
    FUZZ_CHECK(third.sampleCount() == second.sampleCount());
    FUZZ_CHECK(third.timestamped() == second.timestamped());
    FUZZ_CHECK(third.save(c));
    FUZZ_CHECK(Fuzz::readScratch(b) == Fuzz::readScratch(c));
    return 0;
}
