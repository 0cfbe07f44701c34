#pragma once

// The site card: what a technician checks before leaving a logger at a meter for another month.
// Each line is green or amber with a one-line reason, and the card sums them up as "Ready to
// leave" or as the number of things to look at. Pure rules over the values the link and the
// download ledger already hold, so the desktop program and the tool say the same thing.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

struct SiteCardInputs {
    QString deviceName;
    QString jobName;
    int inputMilliVolts = -1; // the logger's battery; below 0 when not read
    int clockBatteryMilliVolts = -1; // the clock's backup cell; below 0 when not read
    bool clockSynced = false; // set by this visit
    qint64 skewBeforeMs = 0; // logger clock minus this computer's, when the logger was attached
    qint64 skewAfterMs = 0; // the same now
    double flashUsedFraction = -1; // 0..1; below 0 when not read
    double flashFractionPerDay = -1; // the recent rate of use; below 0 when not known
    bool pulseOutputEnabled = false;
    int pulseOutputDivider = 1;
    double pulseDurationMs = 0;
    quint32 errorFlags = 0;
    int sessionsNotDownloaded = -1; // below 0 while the session list is not known
};

struct SiteCardLine {
    QString key; // "name", "battery", "clockBattery", "clock", "flash", "pulseOutput", "faults", "sessions"
    QString text; // what the line shows
    bool ok = true; // green; amber when false
    QString reason; // one line: why it is amber, or what was checked
};

class SiteCard : public QObject {
    Q_OBJECT
public:
    // Below these the cell wants replacing before the next visit.
    static constexpr int LowBatteryMilliVolts = 3400;
    static constexpr int LowClockBatteryMilliVolts = 2700;
    // A clock further off than this after the visit is wrong enough to matter in the logs.
    static constexpr qint64 ClockToleranceMs = 2000;
    // The flash must last until the next visit, a month on, with some days to spare.
    static constexpr double DaysUntilNextVisit = 35;

    explicit SiteCard(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    static QVector<SiteCardLine> lines(const SiteCardInputs &in);
    static bool readyToLeave(const QVector<SiteCardLine> &lines);
    // "Ready to leave", or "Check before leaving: 2 items" (1 item).
    static QString summary(const QVector<SiteCardLine> &lines);
    // Days of logging left at the recent rate; below 0 when it cannot be told.
    static double daysLeft(double usedFraction, double fractionPerDay);
    // "RTC Fault, Flash Fault": the names of the set flags in bit order.
    static QString faultNames(quint32 flags);
    // "1 h 0 min ahead", "12 s behind", "in step".
    static QString skewText(qint64 skewMs);

    // For QML: the inputs as a map with the field names above; each line as {key, text, ok,
    // reason}, and {ready, summary, lines}.
    Q_INVOKABLE QVariantMap evaluate(const QVariantMap &inputs) const;
    static SiteCardInputs inputsFromMap(const QVariantMap &m);
};
