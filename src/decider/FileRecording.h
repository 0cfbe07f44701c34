#pragma once

#include "XyzSample.h"

#include <QObject>
#include <QString>
#include <QVector>

// Magnetometer samples held in memory, saved to and loaded from a small CSV file:
//   "x,y,z,time" CR LF, then one line per sample: x, y, z in field units (counts × 0.1) and the
//   time in seconds, in the text stream's default number form.
// Loading also accepts the three-column form without times, and repairs imperfect times.
class FileRecording : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename NOTIFY filenameChanged)
    Q_PROPERTY(bool timestamped READ timestamped NOTIFY timestampedChanged)
    Q_PROPERTY(int sampleCount READ sampleCount NOTIFY sampleCountChanged)
    Q_PROPERTY(double sourceRate READ sourceRate NOTIFY sourceRateChanged)

public:
    explicit FileRecording(QObject *parent = nullptr);
    ~FileRecording() override;

    QString filename() const { return m_filename; }
    bool timestamped() const { return m_timestamped; }
    int sampleCount() const { return m_samples.size(); }
    // Samples per second over the recording; 0 without samples or times.
    double sourceRate() const;
    const QVector<XyzSampleTimestamped> &samples() const { return m_samples; }

    // Decides whether a list's times are usable (at least 80% positive and 80% not below any
    // earlier time); unusable times become 0. Usable but imperfect times are repaired in
    // place, which may drop samples at the end. Returns whether the list is timestamped.
    static bool checkTimestamps(QVector<XyzSampleTimestamped> &samples);

public slots:
    void addSample(XyzSampleTimestamped magSample);
    void clear();
    void shiftToTimeZero();
    bool save(const QString &filename);
    bool load(const QString &filename);

signals:
    void filenameChanged(QString filename);
    void timestampedChanged(bool timestamped);
    void sampleCountChanged(int sampleCount);
    void sourceRateChanged();

private slots:
    void setFilename(const QString &filename);
    void setTimestamped(bool timestamped);

private:
    QVector<XyzSampleTimestamped> m_samples;
    QString m_filename;
    bool m_timestamped = false;
};
