#pragma once

// The arithmetic and text rules of the log screens (session list, viewer, export dialog), kept
// out of the documents so that they can be tested directly. Stateless; the UI reaches it as the
// singleton LogScreenRules. File names follow FileNames, which the command-line tool uses too.

#include "PulseLog.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class LogScreenRules : public QObject {
    Q_OBJECT
    // One map per export format, in the order the export dialog lists them: name, suffix, filter,
    // grouped (takes the interval and flow rate), raw (the raw log save).
    Q_PROPERTY(QVariantList exportFormats READ exportFormats CONSTANT)
    // One map per volume unit: name (as offered), stored, singular, gallons (per unit).
    Q_PROPERTY(QVariantList volumeUnits READ volumeUnits CONSTANT)
    Q_PROPERTY(QStringList monthNames READ monthNames CONSTANT)
    Q_PROPERTY(QStringList meterMakes READ meterMakes CONSTANT)
    Q_PROPERTY(QStringList readingUnits READ readingUnits CONSTANT)

public:
    enum ExportFormat {
        ExportFormat_Raw = 0,
        ExportFormat_Xlsx = 1,
        ExportFormat_Rk210 = 2,
        ExportFormat_FullCsv = 3,
        ExportFormat_GroupedCsv = 4,
        ExportFormat_EnvironmentCsv = 5,
        ExportFormat_MetaDataCsv = 6,
    };
    Q_ENUM(ExportFormat)

    enum FlowRateMode {
        FlowRate_Computed = 0,
        FlowRate_ComputedRounded = 1,
        FlowRate_KnownPulsesPerUnit = 2,
        FlowRate_KnownVolumePerPulse = 3,
    };
    Q_ENUM(FlowRateMode)

    explicit LogScreenRules(QObject *parent = nullptr);

    QVariantList exportFormats() const;
    QVariantList volumeUnits() const;
    QStringList monthNames() const;
    QStringList meterMakes() const;
    QStringList readingUnits() const;

    // Session list.
    Q_INVOKABLE static QString sessionFileName(
        const QString &deviceName, quint32 sessionIndex, const QString &slotName, quint32 filetype);
    // A size as a person reads it: bytes below 1 KiB, KiB with one decimal below 1 MiB, else MiB
    // with one decimal ("512 B", "1.0 KiB", "1.5 MiB").
    Q_INVOKABLE static QString sizeText(double bytes);
    // A listed session's size, an estimate from its extent on the flash: "~" + sizeText.
    Q_INVOKABLE static QString sessionSizeText(double filesize);
    // "File system is " + percent (flashPercentUsed / 655.35, one decimal) + "% full."
    Q_INVOKABLE static QString fullnessText(double flashPercentUsed);
    // status: the filesystem service's RemoteFileSystem::Status.
    Q_INVOKABLE static QString statusText(int status);
    Q_INVOKABLE static bool statusBusy(int status);
    Q_INVOKABLE static bool statusShowsList(int status);
    Q_INVOKABLE static bool statusAllowsTransfer(int status);
    Q_INVOKABLE static bool statusAllowsErase(int status);
    Q_INVOKABLE static QString createResultText(int createStatus);
    // The message severity (Globals.Success or Globals.Failure) of a filesystem creation.
    Q_INVOKABLE static int createResultPositivity(int createStatus);
    // A download's progress as a person reads it: sectors done of total, rate and time left.
    // total is the session's extent in sectors (an estimate: the end may come sooner).
    Q_INVOKABLE static QString downloadProgressText(qint64 sectorsDone, qint64 sectorsTotal, double elapsedSeconds);
    Q_INVOKABLE static qint64 sessionSectorCount(double filesize);

    // Viewer and export dialog.
    // The whole number typed into an interval field (0 for anything else).
    Q_INVOKABLE static int intervalValue(const QString &intervalText);
    // max(1, the whole number typed) seconds, in milliseconds.
    Q_INVOKABLE static quint32 binMilliseconds(const QString &intervalText);
    Q_INVOKABLE static QString intervalPhrase(qint64 seconds);
    // {label, scale} of the revolution graph's y axis from the log's metadata.
    Q_INVOKABLE static QVariantMap yAxis(const QVariantMap &metaData, qint64 totalPulseCount, quint32 binMs);
    // "yyyy-MM-dd HH:mm:ss" in the en_US locale; empty for an invalid time.
    Q_INVOKABLE static QString dateText(const QDateTime &dateTime);

    // Why a log file did not open: a missing file, one too large to load (tooLarge: the load refused
    // it for its size), one that read but holds no revolution log (loaded: it was read), or one that
    // could not be read.
    Q_INVOKABLE static QString openFailureText(const QString &path, bool loaded, bool tooLarge = false);

    Q_INVOKABLE static QString defaultOutputName(int format, const QString &fullFilename, const QString &intervalText);
    Q_INVOKABLE static QString firstFreeName(const QString &name);
    // Creates the folder a file is to be written into (a fresh log folder does not exist yet);
    // false when it cannot be made.
    Q_INVOKABLE static bool makeFolderFor(const QString &file);
    // The unit offered first: the metadata's unit when it is a stored name, else the setting's.
    Q_INVOKABLE static int initialUnitIndex(const QString &metaDataUnit, const QString &settingUnit);
    Q_INVOKABLE static QStringList flowRateModes(int unitIndex);
    // {volumePerPulse, pulsesPerUnit, volumeValid, pulsesValid, valid}; known is the typed value of
    // the two known modes (pulses per unit, or volume per pulse).
    Q_INVOKABLE static QVariantMap flowRate(
        int mode, double initialReading, double endingReading, qint64 totalPulseCount, double known);
    // {unitsPerPulse, initialReading, endReading} in gallons, as the grouped exports take them. The
    // computed mode takes the typed readings; the other modes start at the typed initial reading
    // (rounded mode) or the metadata's "Meter Reading Start" (known modes, 0 when missing) and end
    // the log's volume later, so the readings agree with the volume exported.
    Q_INVOKABLE static QVariantMap groupedExportArguments(int mode, int unitIndex, double initialReading,
        double endingReading, qint64 totalPulseCount, double volumePerPulse, const QVariantMap &metaData);

    // The viewer's totals: {unit, perRevolution, decimals, log, selection}. log and selection are
    // {revolutionCount, and as shown (en_US digits) revolutions, volume, begin, end}; selection is
    // empty when the range has one date. The volume per revolution and the readings are the export
    // dialog's defaults from the metadata ("Meter Reading Start" and "End", the unit or else
    // settingUnit); the selection is counted and its readings spread by revolutions as an export
    // limited to it does. Without usable readings perRevolution is 0 and volume and readings are a
    // dash.
    Q_INVOKABLE static QVariantMap logTotals(
        PulseLog *log, const QDateTime &rangeStart, const QDateTime &rangeEnd, const QString &settingUnit);

    // Metadata editor.
    // True when name (trimmed) equals a fixed name or an existing key, ignoring case.
    Q_INVOKABLE static bool fieldExists(
        const QString &name, const QStringList &fixedFieldNames, const QVariantMap &metaData);
    // The keys that are not fixed names, sorted by their lower-case forms.
    Q_INVOKABLE static QStringList customFieldNames(const QVariantMap &metaData, const QStringList &fixedFieldNames);
};
