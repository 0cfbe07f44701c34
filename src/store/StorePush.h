#pragma once

// Pushing one saved revolution log into the store: the log is loaded and checked as `log info`
// checks it, then written in one transaction (the session row through vantrel.begin_push, the
// entries by a binary COPY). Pushing is idempotent: the same file again writes nothing; a longer
// download of the same session (same logger, same first entry) replaces the shorter copy in the
// same transaction, so no revolution is counted twice. A failure anywhere leaves nothing written.

#include "StoreConnection.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class PulseLog;

namespace Store {

struct PushResult {
    enum Outcome {
        Stored, // a new session
        Superseded, // a longer copy replaced a shorter one
        Already, // this file is in the store
        Covered, // the same session is in the store with at least as many entries
        Refused, // the file is not something the store takes (not a log, no serial, no entries)
        Failed, // the server or the connection failed; trying again later may succeed
    };
    Outcome outcome = Failed;
    QString error; // for Refused and Failed
    QString warning; // a damaged file that still loaded
    QString serial;
    int sessionId = 0;
    int replacedSessionId = 0;
    qint64 entries = 0;
    qint64 revolutions = 0;
    // For Failed: whether the cause lies with the server or the link (down, login, schema), so the
    // same push may succeed later, or with this log's data (the server refused what it holds).
    bool retryable = false;
    Failure failure = Failure::None;

    bool ok() const { return outcome != Refused && outcome != Failed; }
    bool wroteSomething() const { return outcome == Stored || outcome == Superseded; }
    // "stored", "superseded", "already in the store", ...
    QString outcomeText() const;
    // "stored", "superseded", "already", "covered", "refused", "failed" (for --json)
    QString outcomeName() const;
};

// The session number a downloaded file's name carries: downloads are named
// <device name prefix><index, four digits>_<slot name>.rlog.
std::optional<int> sessionNumberFromFileName(const QString &fileName, const QString &deviceName);

class Pusher {
public:
    explicit Pusher(Connection &connection)
        : m_connection(connection)
    {
    }

    // Called with entries sent so far and the total while the entries are copied.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // loggerSerial: the serial number for a log without a "Logger Serial" (empty: such a log is
    // refused). A log whose own serial differs from a given one is refused too.
    PushResult push(const QString &file, const QString &loggerSerial = QString(), const Progress &progress = {});

private:
    PushResult write(const PulseLog &log, const QByteArray &sha256, const QString &serial,
        const QString &sourceFile, const Progress &progress);
    bool copyEntries(const PulseLog &log, int loggerId, int sessionId, const Progress &progress);

    Connection &m_connection;
};

} // namespace Store
