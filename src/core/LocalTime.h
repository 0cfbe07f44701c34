#pragma once

// Local date-time fields of millisecond time stamps without a system call per conversion.
//
// QDateTime's local-time conversion goes through the C library, which looks at the system's
// local-time file again on every call when TZ is unset. The converter asks the time-zone database
// once per span between two transitions and keeps that span's offset, so a long run of time stamps
// (an export, a dump, the labels of a graph) costs arithmetic only. Each span's result is checked once
// against QDateTime's; a span where the two disagree is converted by QDateTime, as before.

#include "TimeTypes.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdint>

struct LocalDateTimeFields {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1; // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};

class LocalTimeConverter {
public:
    // The system's time zone, as QDateTime's local time uses it.
    LocalTimeConverter();

    // The fields of QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch) in local time.
    LocalDateTimeFields fields(int64_t msecsSinceEpoch);
    // Through whole milliseconds, truncated, as every display and export converts time stamps.
    LocalDateTimeFields fields(TimeTypes::Epoch1970::NanosI64 t) { return fields(t.toMSecsSinceEpoch()); }

    // The local wall-clock time of a time stamp as milliseconds counted like UTC ones (the time
    // stamp plus the zone's offset then), so that whole days of it are local days. False where
    // QDateTime converts (fields() is then the way).
    bool localMsecs(int64_t msecsSinceEpoch, int64_t *local)
    {
        if (msecsSinceEpoch < m_spanBegin || msecsSinceEpoch >= m_spanEnd)
            lookUp(msecsSinceEpoch);
        // Offsets stay within a day: the sum cannot overflow away from the ends of the range.
        constexpr int64_t edge = INT64_MAX - 2 * 86400000LL;
        if (m_spanViaQDateTime || msecsSinceEpoch > edge || msecsSinceEpoch < -edge)
            return false;
        *local = msecsSinceEpoch + int64_t(m_offsetSeconds) * 1000;
        return true;
    }

    // The local time as text in a QDateTime format ("yyyy-MM-dd HH:mm"), for labels; the formats of
    // the time zone's name or offset are not available.
    QString toString(int64_t msecsSinceEpoch, const QString &format);

    // The fields of a time stamp shifted by offsetSeconds from UTC (proleptic Gregorian calendar).
    static LocalDateTimeFields fieldsAtOffset(int64_t msecsSinceEpoch, int offsetSeconds);

private:
    void lookUp(int64_t msecsSinceEpoch);

    QTimeZone m_zone;
    bool m_zoneAsked = false;
    bool m_zoneUsable = false;
    // The cached span [m_spanBegin, m_spanEnd) and its offset; empty until the first lookup.
    int64_t m_spanBegin = 0;
    int64_t m_spanEnd = 0;
    int m_offsetSeconds = 0;
    bool m_spanViaQDateTime = false;
};
