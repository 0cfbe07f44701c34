#include "LocalTime.h"

#include <limits>

namespace {

constexpr int64_t kMsPerDay = 86400000;

int64_t floorDiv(int64_t a, int64_t m)
{
    const int64_t q = a / m;
    return (a % m != 0 && (a < 0) != (m < 0)) ? q - 1 : q;
}

LocalDateTimeFields fromQDateTime(int64_t ms)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate d = dt.date();
    const QTime t = dt.time();
    LocalDateTimeFields f;
    f.year = d.year();
    f.month = d.month();
    f.day = d.day();
    f.hour = t.hour();
    f.minute = t.minute();
    f.second = t.second();
    f.msec = t.msec();
    return f;
}

bool sameFields(const LocalDateTimeFields &a, const LocalDateTimeFields &b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour
        && a.minute == b.minute && a.second == b.second && a.msec == b.msec;
}

} // namespace

LocalTimeConverter::LocalTimeConverter() = default;

LocalDateTimeFields LocalTimeConverter::fieldsAtOffset(int64_t msecsSinceEpoch, int offsetSeconds)
{
    const int64_t local = msecsSinceEpoch + int64_t(offsetSeconds) * 1000;
    const int64_t days = floorDiv(local, kMsPerDay);
    int64_t msOfDay = local - days * kMsPerDay;
    LocalDateTimeFields f;
    f.msec = int(msOfDay % 1000);
    msOfDay /= 1000;
    f.second = int(msOfDay % 60);
    f.minute = int((msOfDay / 60) % 60);
    f.hour = int(msOfDay / 3600);
    // Days since 1970-01-01 to a civil date (H. Hinnant's algorithm, eras of 400 years).
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    f.day = int(doy - (153 * mp + 2) / 5 + 1);
    f.month = int(mp < 10 ? mp + 3 : mp - 9);
    f.year = int(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
    return f;
}

void LocalTimeConverter::lookUp(int64_t ms)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    m_spanViaQDateTime = false;
    if (!m_zoneAsked) {
        // Asked at the first conversion, not at construction: most converters never convert.
        m_zoneAsked = true;
        m_zone = QTimeZone::systemTimeZone();
        m_zoneUsable = m_zone.isValid();
    }
    if (!m_zoneUsable) {
        // No usable zone: this millisecond alone, converted by QDateTime.
        m_spanBegin = ms;
        m_spanEnd = ms + 1;
        m_spanViaQDateTime = true;
        return;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    m_offsetSeconds = m_zone.offsetFromUtc(at);
    m_spanBegin = kMin;
    m_spanEnd = kMax;
    if (m_zone.hasTransitions()) {
        // The transition at or before ms, and the first one after it.
        const QTimeZone::OffsetData previous
            = m_zone.previousTransition(QDateTime::fromMSecsSinceEpoch(ms + 1, Qt::UTC));
        const QTimeZone::OffsetData next = m_zone.nextTransition(at);
        if (previous.atUtc.isValid())
            m_spanBegin = previous.atUtc.toMSecsSinceEpoch();
        if (next.atUtc.isValid())
            m_spanEnd = next.atUtc.toMSecsSinceEpoch();
    }
    if (m_spanBegin > ms || m_spanEnd <= ms) {
        m_spanBegin = ms;
        m_spanEnd = ms + 1;
    }
    // The C library and Qt's own reading of the zone database can differ (dates before the zone's
    // first record, rule strings Qt does not read): QDateTime's answer is the one to keep.
    if (!sameFields(fieldsAtOffset(ms, m_offsetSeconds), fromQDateTime(ms)))
        m_spanViaQDateTime = true;
}

LocalDateTimeFields LocalTimeConverter::fields(int64_t msecsSinceEpoch)
{
    if (msecsSinceEpoch < m_spanBegin || msecsSinceEpoch >= m_spanEnd)
        lookUp(msecsSinceEpoch);
    if (m_spanViaQDateTime)
        return fromQDateTime(msecsSinceEpoch);
    return fieldsAtOffset(msecsSinceEpoch, m_offsetSeconds);
}

QString LocalTimeConverter::toString(int64_t msecsSinceEpoch, const QString &format)
{
    const LocalDateTimeFields f = fields(msecsSinceEpoch);
    // Formatted as a UTC time holding the local fields, which asks the C library nothing.
    const QDateTime wallClock(
        QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second, f.msec), Qt::UTC);
    return wallClock.toString(format);
}
