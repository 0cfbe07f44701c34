#pragma once

// What the store's tests share: a database of their own on the private server that
// tests/store/with-server.sh started, logs written to files, the vantrel executable as a
// subprocess, and stopping and starting the server.

#include "PulseLog.h"
#include "RlogBlockWriter.h"
#include "StoreConnection.h"
#include "StoreSchema.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace StoreTest {

inline QString serverName()
{
    return qEnvironmentVariable("PGVERSION", QStringLiteral("15")) + QStringLiteral(" regress");
}

// A new, empty database on the test server; its address ("dbname=..."). Each test takes its own.
inline QString createDatabase(const QString &name)
{
    Store::Connection admin;
    if (!admin.open(QString()))
        qFatal("no test server: %s", qPrintable(admin.errorText()));
    admin.command(qPrintable(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name)));
    if (!admin.command(qPrintable(QStringLiteral("CREATE DATABASE \"%1\"").arg(name))))
        qFatal("cannot create database %s: %s", qPrintable(name), qPrintable(admin.errorText()));
    return QStringLiteral("dbname=") + name;
}

inline QString createStore(const QString &name)
{
    const QString address = createDatabase(name);
    Store::Connection c;
    int found = 0;
    QString error;
    if (!c.open(address) || Store::Schema::init(c, &found, &error) != Store::Schema::InitOutcome::Created)
        qFatal("cannot create the store: %s", qPrintable(error));
    return address;
}

// The first value of a query's first row, as text ("" for no row or NULL).
inline QString queryText(const QString &address, const char *sql, const std::vector<Store::Param> &params = {})
{
    Store::Connection c;
    if (!c.open(address))
        return QStringLiteral("<no connection: %1>").arg(c.errorText());
    Store::Result r = c.exec(sql, params);
    if (!r)
        return QStringLiteral("<error: %1>").arg(c.errorText());
    return Store::rows(r) == 0 ? QString() : Store::text(r, 0, 0);
}

inline qint64 queryNumber(const QString &address, const char *sql, const std::vector<Store::Param> &params = {})
{
    bool ok = false;
    const QString text = queryText(address, sql, params);
    const qint64 value = text.toLongLong(&ok);
    if (!ok && !text.isEmpty())
        qWarning("query %s gave %s", sql, qPrintable(text));
    return value;
}

// Stops or starts the test server (immediate stop: as a crash or a pulled cable would).
inline bool controlServer(const char *action)
{
    QStringList args;
    args << qEnvironmentVariable("PGVERSION", QStringLiteral("15")) << QStringLiteral("regress")
         << QLatin1String(action);
    if (qstrcmp(action, "stop") == 0)
        args << QStringLiteral("-m") << QStringLiteral("immediate");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("pg_ctlcluster"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

constexpr qint64 kNanosPerSecond = 1000000000;

inline qint64 utcNanos(const char *isoUtc)
{
    return QDateTime::fromString(QLatin1String(isoUtc), Qt::ISODate).toMSecsSinceEpoch() * 1000000;
}

// A recording: one revolution every 1.0 to 2.3 s (a fixed pattern) from start for seconds, one
// reading every ten minutes, laid onto blocks as the logger lays them.
inline QList<QByteArray> recordingBlocks(qint64 startNs, int seconds, int seed = 0)
{
    std::vector<Rlog::TimestampedEntry> entries;
    std::map<TimeTypes::Epoch1970::NanosI64, Rlog::EnvironmentReading> readings;
    qint64 t = startNs;
    int i = seed;
    while (t < startNs + qint64(seconds) * kNanosPerSecond) {
        entries.push_back({TimeTypes::Epoch1970::NanosI64(t), 1u + uint32_t(i % 3 == 0)});
        t += 1000000000 + qint64((i * 7919) % 14) * 100000000;
        ++i;
    }
    for (qint64 r = startNs; r < t; r += 600 * kNanosPerSecond)
        readings[TimeTypes::Epoch1970::NanosI64(r)] = {3.6f, 21.5f};
    return RlogBlockWriter::encodeSession(2, entries, readings);
}

// Writes blocks and metadata as a saved log; false when the file cannot be written.
inline bool writeLog(const QString &path, const QList<QByteArray> &blocks, const QVariantMap &metaData)
{
    PulseLog log;
    for (const QByteArray &block : blocks)
        log.appendRawDataNoSignal(block);
    log.setMetaData(metaData);
    return log.saveRaw(path);
}

inline QVariantMap loggerMeta(const QString &serial, const QString &device = QStringLiteral("Pump 3"),
    const QString &job = QStringLiteral("site"))
{
    return {{QStringLiteral("Logger Serial"), serial}, {QStringLiteral("Logger Device Name"), device},
        {QStringLiteral("Logger Job Name"), job}};
}

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    QByteArray describe() const { return "exit " + QByteArray::number(code) + "\nout: " + out + "\nerr: " + err; }
};

// Runs the vantrel executable with these arguments against the test server.
inline Run vantrel(const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral(VANTREL_CLI_PATH), arguments);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace StoreTest
