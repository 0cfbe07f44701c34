/*
 * Fills a mounted filesystem writer with generated past sessions. The requested span is cut into
 * equal shares, and each share becomes a session that is opened, walked minute by minute and
 * closed. Each minute sets new readings, draws a rate around the hour's demand and logs single
 * revolutions up to its end. One generator supplies the random draws in sequence, so adding or
 * reordering a draw changes the data after it.
 */
#include "FlashHistory.h"

#include <cmath>
#include <random>

namespace {

constexpr int64_t NanosPerSecond = 1000000000;
constexpr int64_t NanosPerMinute = 60 * NanosPerSecond;
constexpr double Pi = 3.14159265358979323846;

// Daily demand: low at night, peaks in the morning and the evening.
double demandAt(double hourOfDay)
{
    const double morning = std::exp(-std::pow((hourOfDay - 7.5) / 1.5, 2.0));
    const double evening = std::exp(-std::pow((hourOfDay - 19.0) / 2.0, 2.0));
    // The 0.08 floor keeps a trickle at night: at hour 3 the sum is about 0.08, at 7.5 about 1.39.
    return 0.08 + 1.2 * morning + 0.9 * evening
        + 0.3 * std::max(0.0, std::sin((hourOfDay - 6.0) / 12.0 * Pi));
}

} // namespace

std::vector<uint32_t> prepareFlashHistory(FlashFilesystemWriter &writer, const FlashHistoryOptions &options)
{
    std::vector<uint32_t> indices;
    if (options.sessions <= 0 || options.days <= 0.0 || !writer.isMounted())
        return indices;
    std::mt19937_64 rng(options.seed * 0x9E3779B97F4A7C15ull + 0x4849535430ull);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);

    const int64_t span = int64_t(options.days * 86400.0 * NanosPerSecond);
    const int64_t spacing = span / options.sessions;
    // With the defaults, 168 h over 3 sessions gives a spacing of 56 h: a 7 h pause, then 49 h of
    // logging.
    const int64_t length = spacing - spacing / 8; // a pause between sessions
    const int64_t first = options.end.nanos - span;
    const int64_t commitEvery = std::max<int64_t>(1, options.commitMinutes) * NanosPerMinute;

    for (int i = 0; i < options.sessions; ++i) {
        const int64_t begin = first + i * spacing + spacing / 8;
        const int64_t stop = begin + length;
        const uint32_t index = writer.openSession(QStringLiteral("%1 %2").arg(options.namePrefix).arg(i + 1));
        if (index == 0)
            break;
        indices.push_back(index);
        int64_t nextCommit = begin + commitEvery;
        int64_t next = begin; // the next revolution
        for (int64_t minute = begin; minute < stop; minute += NanosPerMinute) {
            const double hour = std::fmod(double(minute) / NanosPerSecond / 3600.0, 24.0);
            const double day = double(minute - first) / NanosPerSecond / 86400.0;
            writer.setEnvironment({float(3.65 - 0.004 * day + 0.005 * gauss(rng)),
                float(14.0 + 6.0 * std::sin((hour - 9.0) / 12.0 * Pi) + 0.2 * gauss(rng))});
            const int64_t minuteEnd = std::min(minute + NanosPerMinute, stop);
            const double rate = options.rpm * demandAt(hour) * std::exp(0.25 * gauss(rng));
            const double meanInterval = 60.0 / std::max(rate, 1e-3) * NanosPerSecond;
            // Now and then the water stands still for the minute.
            if (unit(rng) < 0.15 / (1.0 + demandAt(hour)))
                next = std::max(next, minuteEnd);
            // next carries over between minutes because a gap can outlast one: 0.48 rpm means 125
            // s.
            while (next < minuteEnd) {
                writer.logRevolutions(index, FlashFilesystemWriter::Time(next), 1);
                // The 1 ms floor keeps time moving forward even when an extreme draw makes the
                // factor negative.
                next += std::max<int64_t>(1000000, int64_t(meanInterval * (1.0 + 0.1 * gauss(rng))));
            }
            if (minuteEnd >= nextCommit) {
                writer.commit();
                nextCommit += commitEvery;
            }
        }
        writer.closeSession(index);
    }
    return indices;
}
