// A raw revolution log file: load, then every export into the scratch folder, then save and load
// again, which must give the same entries, readings, raw data and metadata.
#include "FuzzSupport.h"
#include "PulseLog.h"

#include <cstring>

namespace {

bool sameReadings(const PulseLog::Readings &a, const PulseLog::Readings &b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!(i->first == j->first) || std::memcmp(&i->second, &j->second, sizeof i->second) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    const QString input = Fuzz::writeScratch(QStringLiteral("input.rlog"), data, size);
    PulseLog log;
    if (!log.load(input))
        return 0;
    const auto &entries = log.entries();
    for (size_t i = 1; i < entries.size(); ++i)
        FUZZ_CHECK(!(entries[i].timestamp < entries[i - 1].timestamp));

    if (!entries.empty()) {
        const QDateTime from = entries.front().timestamp.toLocalDateTime();
        const QDateTime to = entries.back().timestamp.toLocalDateTime();
        // Bins wide enough for a few thousand rows, however long the log claims to be.
        const qint64 span = std::max<qint64>(0, to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch());
        const quint32 bin = quint32(std::clamp<qint64>(span / 2000 + 1, 60000, 0xFFFFFFFFLL));
        const bool fewBins = span / bin < 20000;
        FUZZ_CHECK(log.exportMetaDataCsv(Fuzz::scratchPath(QStringLiteral("meta.csv"))));
        FUZZ_CHECK(log.exportPulsesCsv(Fuzz::scratchPath(QStringLiteral("pulses.csv")), from, to));
        FUZZ_CHECK(log.exportEnvironmentCsv(Fuzz::scratchPath(QStringLiteral("env.csv")), from, to));
        if (fewBins) {
            const QString unit = QStringLiteral("Gallons");
            FUZZ_CHECK(log.exportGroupedCsv(
                Fuzz::scratchPath(QStringLiteral("grouped.csv")), bin, unit, 0.1, 12.5, 0, from, to));
            FUZZ_CHECK(log.exportRK210(
                Fuzz::scratchPath(QStringLiteral("rk210.txt")), bin, unit, 0.1, 12.5, 0, from, to));
            if (entries.size() < 20000)
                (void)log.exportXLSX(
                    Fuzz::scratchPath(QStringLiteral("log.xlsx")), bin, unit, 0.1, 12.5, 0, from, to);
        }
    }

    const QString saved = Fuzz::scratchPath(QStringLiteral("saved.rlog"));
    if (!log.saveRaw(saved))
        return 0; // metadata that re-encodes above the record limit is refused with a message
    PulseLog again;
    FUZZ_CHECK(again.load(saved));
    FUZZ_CHECK(again.entries() == log.entries());
    FUZZ_CHECK(sameReadings(again.readings(), log.readings()));
    FUZZ_CHECK(again.rawData() == log.rawData());
    FUZZ_CHECK(again.metaData() == log.metaData());
    return 0;
}
