#pragma once

// The desktop program's queue of sessions for the office store. Every saved session file is
// queued; a worker thread sends them one at a time and keeps its connection between them. While
// the server cannot be reached (or refuses the login, or has no store) the sessions stay queued and
// the queue tries again after a pause that doubles from minimumRetryMs up to maximumRetryMs; a
// file the store refuses (not a log, no serial number) is marked failed with the reason and is not
// tried again until retryFailed(). The queue lives in a JSON file (queueFile), rewritten safely on
// every change, so it survives restarts; a technician can work offline all day.
//
// The address is a libpq connection string, URI or "service=NAME"; one that holds a password is
// refused (the password belongs in the password file or the service file).

#include "StoreConnection.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

class QThread;

namespace Store {
class QueueWorker;
}

class StoreQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString queueFile READ queueFile WRITE setQueueFile NOTIFY queueFileChanged)
    Q_PROPERTY(int minimumRetryMs READ minimumRetryMs WRITE setMinimumRetryMs NOTIFY minimumRetryMsChanged)
    Q_PROPERTY(int maximumRetryMs READ maximumRetryMs WRITE setMaximumRetryMs NOTIFY maximumRetryMsChanged)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY countsChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY countsChanged)
    Q_PROPERTY(int sentCount READ sentCount NOTIFY countsChanged)
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(ConnectionFailure connectionFailure READ connectionFailure NOTIFY lastErrorChanged)

public:
    enum SessionState { SessionState_Queued, SessionState_Sent, SessionState_Failed };
    Q_ENUM(SessionState)
    enum ConnectionFailure {
        ConnectionFailure_None = int(Store::Failure::None),
        ConnectionFailure_Unreachable = int(Store::Failure::Unreachable),
        ConnectionFailure_LoginRefused = int(Store::Failure::LoginRefused),
        ConnectionFailure_SecureConnectionFailed = int(Store::Failure::SecureConnectionFailed),
        ConnectionFailure_SchemaMissing = int(Store::Failure::SchemaMissing),
        ConnectionFailure_SchemaTooNew = int(Store::Failure::SchemaTooNew),
        ConnectionFailure_Other = int(Store::Failure::Other),
    };
    Q_ENUM(ConnectionFailure)

    explicit StoreQueue(QObject *parent = nullptr);
    ~StoreQueue() override;

    QString address() const { return m_address; }
    // Empty until set: then the queue is kept in memory only.
    QString queueFile() const { return m_queueFile; }
    int minimumRetryMs() const { return m_minimumRetryMs; }
    int maximumRetryMs() const { return m_maximumRetryMs; }
    int queuedCount() const { return count(SessionState_Queued); }
    int failedCount() const { return count(SessionState_Failed); }
    int sentCount() const { return count(SessionState_Sent); }
    // One map per session, in the order queued: file, state (SessionState), stateText ("sent",
    // "queued", "failed"), reason (why it failed, or why it is still queued), outcome (for a sent
    // one: "stored", "already in the store", ...), queuedAt, sentAt.
    QVariantList sessions() const;
    bool sending() const { return m_sending; }
    // Why the last attempt to reach the store failed, in words; empty after a success.
    QString lastError() const { return m_lastError; }
    ConnectionFailure connectionFailure() const { return m_connectionFailure; }

    // The map of sessions() for one file; an empty map when it was never queued.
    Q_INVOKABLE QVariantMap sessionState(const QString &file) const;
    // Why an address cannot be kept as it stands, in words (empty when it can): one libpq cannot
    // read, or one that holds a password (that belongs in the password file or the service file).
    Q_INVOKABLE QString addressProblem(const QString &address) const;

public slots:
    void setAddress(const QString &address);
    // Loads the queue kept there (a missing file is an empty queue) and keeps it there from now on.
    void setQueueFile(const QString &queueFile);
    void setMinimumRetryMs(int ms);
    void setMaximumRetryMs(int ms);

    // Queues a saved session file (again, if it was sent or failed before).
    void enqueue(const QString &file);
    // Tries the queued sessions now instead of after the pause.
    void retryNow();
    // Queues the failed sessions again.
    void retryFailed();
    // Connects to the address (or the given one) and checks the store, on the worker thread; the
    // answer comes with connectionTested.
    void testConnection(const QString &address = QString());

signals:
    void addressChanged(const QString &address);
    void queueFileChanged(const QString &queueFile);
    void minimumRetryMsChanged(int ms);
    void maximumRetryMsChanged(int ms);
    void countsChanged();
    void sessionsChanged();
    void sendingChanged(bool sending);
    void lastErrorChanged();
    void sessionStateChanged(const QString &file, int state, const QString &reason);
    // ok, the failure (ConnectionFailure), its words ("server unreachable", "login refused",
    // "secure connection failed", "schema missing", "schema too new") and the server's own message.
    void connectionTested(bool ok, int failure, const QString &words, const QString &detail);

private:
    struct Item {
        QString file;
        SessionState state = SessionState_Queued;
        QString reason;
        QString outcome;
        QDateTime queuedAt;
        QDateTime sentAt;
    };

    void pushed(const QString &file, int outcome, const QString &outcomeText, const QString &error,
        bool retryable, int failure);
    void tested(bool ok, int failure, const QString &detail);
    void schedule();
    void sendNext();
    void setSending(bool sending);
    void setLastError(const QString &error, ConnectionFailure failure);
    int count(SessionState state) const;
    int find(const QString &file) const;
    void changed(const Item &item);
    void load();
    void save();

    QString m_address;
    QString m_queueFile;
    int m_minimumRetryMs = 2000;
    int m_maximumRetryMs = 60000;
    int m_retryMs = 0; // the pause before the next try; 0 when the last try reached the store
    QVector<Item> m_items;
    bool m_sending = false;
    QString m_lastError;
    ConnectionFailure m_connectionFailure = ConnectionFailure_None;
    QTimer m_retryTimer;
    QThread *m_thread = nullptr;
    Store::QueueWorker *m_worker = nullptr;
};
