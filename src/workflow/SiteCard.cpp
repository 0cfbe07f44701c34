/*
 * Turns readings taken from a logger into a short list of green or amber lines, and those into one
 * verdict. A map of inputs goes through evaluate(), which has inputsFromMap() fill a
 * SiteCardInputs, passes that to lines() for judging, and hands the resulting list to
 * readyToLeave() and summary(). The remaining functions work out the days of flash left and the
 * wording for faults and clock skew. A negative reading stands for "not known" along the whole
 * path, so the fallbacks in inputsFromMap() and the tests in lines() have to agree. Nothing is
 * stored between calls: the result depends on the inputs alone.
 */
#include "SiteCard.h"

#include "NetworkEnums.h"

#include <QStringList>

#include <cmath>

namespace {

// Truncated to hundredths, so a cell just below a threshold never reads as the threshold.
QString volts(int milliVolts)
{
    // The integer division drops the last digit before the value becomes a double: 3399 mV gives
    // 339 and reads "3.39 V", where rounding would show "3.40 V" on an amber line. This holds
    // while the thresholds are multiples of 10 mV.
    return QString::number((milliVolts / 10) / 100.0, 'f', 2) + QStringLiteral(" V");
}

SiteCardLine line(const char *key, const QString &text, bool ok, const QString &reason)
{
    return SiteCardLine {QString::fromLatin1(key), text, ok, reason};
}

} // namespace

double SiteCard::daysLeft(double usedFraction, double fractionPerDay)
{
    // A rate of zero also ends here, which keeps the division below from running on it.
    if (usedFraction < 0 || fractionPerDay <= 0)
        return -1;
    // Clamped at 0 because a negative result means "cannot be told": a fraction above 1 gives 0
    // days, not an unknown. Half used at 0.01 a day gives 50 days.
    return std::max(0.0, 1.0 - usedFraction) / fractionPerDay;
}

QString SiteCard::faultNames(quint32 flags)
{
    // The order of this table is the order of the names in the text.
    static const struct {
        quint32 flag;
        const char *name;
    } Names[] = {
        {Network::ErrorFlag_RtcFault, "RTC Fault"},
        {Network::ErrorFlag_FlashFault, "Flash Fault"},
        {Network::ErrorFlag_MagnetometerFault, "Magnetometer Fault"},
        {Network::ErrorFlag_RtcNotCalibrated, "RTC Uncalibrated"},
    };
    QStringList out;
    quint32 named = 0;
    for (const auto &n : Names) {
        // Collects each flag the table knows, set or not, so that what remains of flags after the
        // loop is exactly the bits without a name. They are shown in hex and not dropped: a
        // remainder of 0x30 reads "other flags 0x30".
        named |= n.flag;
        if (flags & n.flag)
            out << QString::fromLatin1(n.name);
    }
    if (flags & ~named)
        out << QStringLiteral("other flags 0x%1").arg(flags & ~named, 0, 16);
    return out.join(QStringLiteral(", "));
}

QString SiteCard::skewText(qint64 skewMs)
{
    // The size is worked out without its sign, which comes back as "ahead" or "behind" at the end.
    // The two largest units are kept and the rest is cut off: -3725000 ms is 1 h 2 min 5 s and
    // reads "1 h 2 min behind".
    const qint64 a = skewMs < 0 ? -skewMs : skewMs;
    if (a < 1000)
        return QStringLiteral("in step");
    QString size;
    if (a >= 86400000)
        size = QStringLiteral("%1 d %2 h").arg(a / 86400000).arg(a % 86400000 / 3600000);
    else if (a >= 3600000)
        size = QStringLiteral("%1 h %2 min").arg(a / 3600000).arg(a % 3600000 / 60000);
    else if (a >= 60000)
        size = QStringLiteral("%1 min %2 s").arg(a / 60000).arg(a % 60000 / 1000);
    else
        size = QStringLiteral("%1 s").arg(a / 1000);
    return size + (skewMs > 0 ? QStringLiteral(" ahead") : QStringLiteral(" behind"));
}

QVector<SiteCardLine> SiteCard::lines(const SiteCardInputs &in)
{
    QVector<SiteCardLine> out;

    const QString name = in.deviceName.isEmpty() ? QStringLiteral("(no device name)") : in.deviceName;
    out << line("name", in.jobName.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + in.jobName, true,
        QStringLiteral("Device and job name"));

    // The unread case must come first: -1 is also below the threshold and would otherwise be shown
    // as a low battery of "0.00 V". Exactly 3400 mV is green.
    if (in.inputMilliVolts < 0)
        out << line("battery", QStringLiteral("Battery: not read"), false, QStringLiteral("The logger has not reported its battery yet"));
    else if (in.inputMilliVolts < LowBatteryMilliVolts)
        out << line("battery", QStringLiteral("Battery: ") + volts(in.inputMilliVolts), false,
            QStringLiteral("Below %1: replace the battery before leaving").arg(volts(LowBatteryMilliVolts)));
    else
        out << line("battery", QStringLiteral("Battery: ") + volts(in.inputMilliVolts), true,
            QStringLiteral("At or above %1").arg(volts(LowBatteryMilliVolts)));

    // An unread clock battery adds no line at all, so unlike an unread main battery it does not
    // turn the card amber.
    if (in.clockBatteryMilliVolts >= 0) {
        const bool ok = in.clockBatteryMilliVolts >= LowClockBatteryMilliVolts;
        out << line("clockBattery", QStringLiteral("Clock battery: ") + volts(in.clockBatteryMilliVolts), ok,
            ok ? QStringLiteral("At or above %1").arg(volts(LowClockBatteryMilliVolts))
               : QStringLiteral("Below %1: the clock may stop when the battery is changed").arg(volts(LowClockBatteryMilliVolts)));
    }

    {
        // Judged by the skew as it is now, even after a sync, so a clock that was set but is still
        // off stays amber. The limit is inclusive and wider than the "in step" wording: 1500 ms
        // reads "1 s ahead" and is still green.
        const bool inStep = std::llabs(in.skewAfterMs) <= ClockToleranceMs;
        QString text;
        if (in.clockSynced)
            text = QStringLiteral("Clock: was %1, set to this computer's time").arg(skewText(in.skewBeforeMs));
        else
            text = QStringLiteral("Clock: %1 (not synced)").arg(skewText(in.skewAfterMs));
        out << line("clock", text, inStep,
            inStep ? QStringLiteral("Within %1 s of this computer").arg(ClockToleranceMs / 1000)
                   : QStringLiteral("Off by more than %1 s: sync the clock").arg(ClockToleranceMs / 1000));
    }

    if (in.flashUsedFraction < 0) {
        out << line("flash", QStringLiteral("Flash: not read"), false, QStringLiteral("The logger has not reported its flash yet"));
    } else {
        const QString used = QStringLiteral("Flash: %1% used").arg(in.flashUsedFraction * 100.0, 0, 'f', 1);
        const double days = daysLeft(in.flashUsedFraction, in.flashFractionPerDay);
        // Without a usable rate the line falls back to the fill level alone, amber from 90% up.
        // With a rate only the days count: 95% used at 0.001 a day leaves about 50 days and is
        // green.
        if (days < 0)
            out << line("flash", used, in.flashUsedFraction < 0.9,
                in.flashUsedFraction < 0.9 ? QStringLiteral("No recent rate to estimate the days left")
                                           : QStringLiteral("Nearly full: download and erase the sessions"));
        else {
            const bool ok = days >= DaysUntilNextVisit;
            // Rounded down so the text agrees with the colour: 34.9 days is amber and shows 34,
            // not 35.
            out << line("flash", used + QStringLiteral(", about %1 days left").arg(std::floor(days), 0, 'f', 0), ok,
                ok ? QStringLiteral("Lasts past the next visit at the recent rate")
                   : QStringLiteral("Full before the next visit: download and erase the sessions"));
        }
    }

    // Information only: both states are green, so this line never holds up the verdict.
    if (in.pulseOutputEnabled)
        out << line("pulseOutput",
            QStringLiteral("Pulse output: on, divider %1, %2 ms").arg(in.pulseOutputDivider).arg(in.pulseDurationMs, 0, 'f', 2),
            true, QStringLiteral("As set on the logger"));
    else
        out << line("pulseOutput", QStringLiteral("Pulse output: off"), true, QStringLiteral("As set on the logger"));

    if (in.errorFlags == 0)
        out << line("faults", QStringLiteral("No faults"), true, QStringLiteral("The logger reports no error flags"));
    else
        out << line("faults", QStringLiteral("Faults: ") + faultNames(in.errorFlags), false,
            QStringLiteral("The logger reports error flags"));

    if (in.sessionsNotDownloaded < 0)
        out << line("sessions", QStringLiteral("Sessions: not listed yet"), false, QStringLiteral("The session list has not been read"));
    else if (in.sessionsNotDownloaded == 0)
        out << line("sessions", QStringLiteral("Every session downloaded"), true, QStringLiteral("Nothing left on the logger to fetch"));
    else
        out << line("sessions",
            in.sessionsNotDownloaded == 1 ? QStringLiteral("1 session not downloaded")
                                          : QStringLiteral("%1 sessions not downloaded").arg(in.sessionsNotDownloaded),
            false, QStringLiteral("Download new sessions before leaving"));
    return out;
}

bool SiteCard::readyToLeave(const QVector<SiteCardLine> &lines)
{
    // An empty list counts as ready, and summary() agrees with that.
    for (const SiteCardLine &l : lines)
        if (!l.ok)
            return false;
    return true;
}

QString SiteCard::summary(const QVector<SiteCardLine> &lines)
{
    int amber = 0;
    for (const SiteCardLine &l : lines)
        amber += l.ok ? 0 : 1;
    if (amber == 0)
        return QStringLiteral("Ready to leave");
    return amber == 1 ? QStringLiteral("Check before leaving: 1 item")
                      : QStringLiteral("Check before leaving: %1 items").arg(amber);
}

SiteCardInputs SiteCard::inputsFromMap(const QVariantMap &m)
{
    SiteCardInputs in;
    // A missing key, a value that does not convert and a NaN or infinity all give the fallback, so
    // the comparisons in lines() only meet finite numbers.
    const auto num = [&m](const char *key, double fallback) {
        const QVariant v = m.value(QString::fromLatin1(key));
        bool ok = false;
        const double d = v.toDouble(&ok);
        return v.isValid() && ok && std::isfinite(d) ? d : fallback;
    };
    in.deviceName = m.value(QStringLiteral("deviceName")).toString();
    in.jobName = m.value(QStringLiteral("jobName")).toString();
    // The fallbacks repeat the defaults of SiteCardInputs; change them together, or a missing key
    // will differ from a field left unset.
    in.inputMilliVolts = int(num("inputMilliVolts", -1));
    in.clockBatteryMilliVolts = int(num("clockBatteryMilliVolts", -1));
    in.clockSynced = m.value(QStringLiteral("clockSynced")).toBool();
    in.skewBeforeMs = qint64(num("skewBeforeMs", 0));
    in.skewAfterMs = qint64(num("skewAfterMs", 0));
    in.flashUsedFraction = num("flashUsedFraction", -1);
    in.flashFractionPerDay = num("flashFractionPerDay", -1);
    in.pulseOutputEnabled = m.value(QStringLiteral("pulseOutputEnabled")).toBool();
    in.pulseOutputDivider = int(num("pulseOutputDivider", 1));
    in.pulseDurationMs = num("pulseDurationMs", 0);
    // A double holds every 32-bit integer exactly, so no flag bit is lost on the way through
    // num().
    in.errorFlags = quint32(num("errorFlags", 0));
    in.sessionsNotDownloaded = int(num("sessionsNotDownloaded", -1));
    return in;
}

QVariantMap SiteCard::evaluate(const QVariantMap &inputs) const
{
    // Evaluated once, so that the verdict, the summary and the rows all describe the same lines.
    const QVector<SiteCardLine> ls = lines(inputsFromMap(inputs));
    QVariantList rows;
    for (const SiteCardLine &l : ls)
        rows << QVariantMap {{QStringLiteral("key"), l.key}, {QStringLiteral("text"), l.text},
            {QStringLiteral("ok"), l.ok}, {QStringLiteral("reason"), l.reason}};
    return QVariantMap {{QStringLiteral("ready"), readyToLeave(ls)}, {QStringLiteral("summary"), summary(ls)},
        {QStringLiteral("lines"), rows}};
}
