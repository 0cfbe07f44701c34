/*
 * Sends session files to the store one at a time from a worker thread, while the list of sessions,
 * its JSON copy and the retry pause stay on the thread that owns StoreQueue. Public calls change
 * the list and end in schedule(), which starts sendNext() at once or after the pause. sendNext()
 * posts one file to the worker, whose answer returns as a queued signal to pushed(), which updates
 * the item and calls schedule() again. m_sending is set between those two steps. The two threads
 * share no data: paths and addresses travel as copies, so there are no locks.
 */
#include "StoreQueue.h"

#include "StoreCategory.h"
#include "StorePush.h"
#include "StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

namespace Store {

// Lives on the queue's thread: one connection, opened when needed and kept between pushes.
class QueueWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // Each path through here must emit pushed exactly once. StoreQueue clears m_sending when that
    // signal arrives, so a path without it would stop the queue for good. Outcome and failure
    // travel as int, which a queued connection carries without registering the enums.
    void push(const QString &address, const QString &file)
    {
        QString error;
        Failure failure = Failure::None;
        if (!connect(address, &failure, &error)) {
            // Every failure to connect counts as retryable, because it says nothing about the
            // file, so the session stays queued.
            emit pushed(file, int(PushResult::Failed), QString(), error, true, int(failure));
            return;
        }
        Pusher pusher(m_connection);
        const PushResult r = pusher.push(file);
        // A lost connection is opened again for the next push.
        if (!r.ok() && !m_connection.isOpen())
            m_connection.close();
        const bool retryable = r.outcome == PushResult::Failed && r.retryable;
        emit pushed(file, int(r.outcome), r.outcomeText(), r.error,
            retryable, int(r.outcome == PushResult::Failed ? r.failure : Failure::None));
    }

    void test(const QString &address)
    {
        // Dropping the open connection and its address makes connect() skip its shortcut, so the
        // test goes through a real login and schema check. If it succeeds, the new connection
        // stays open and serves later pushes to the same address.
        m_connection.close();
        m_address.clear();
        QString error;
        Failure failure = Failure::None;
        const bool ok = connect(address, &failure, &error);
        emit tested(ok, int(failure), error);
    }

signals:
    void pushed(const QString &file, int outcome, const QString &outcomeText, const QString &error,
        bool retryable, int failure);
    void tested(bool ok, int failure, const QString &detail);

private:
    bool connect(const QString &address, Failure *failure, QString *error)
    {
        // Checked before anything is opened, so such an address never reaches the server.
        if (Connection::addressHoldsPassword(address)) {
            *failure = Failure::Other;
            *error = QStringLiteral("the address holds a password; keep it in the password file or the service "
                                    "file instead");
            return false;
        }
        // An open connection is reused without another schema check. This is sound because one
        // that fails the check below is closed again.
        if (m_connection.isOpen() && address == m_address)
            return true;
        m_address = address;
        if (!m_connection.open(address)) {
            *failure = m_connection.failure();
            *error = m_connection.errorText();
            return false;
        }
        int version = 0;
        *failure = Schema::check(m_connection, &version, error);
        if (*failure != Failure::None) {
            // Left open, this connection would pass the shortcut above at the next call and be
            // used without a usable schema.
            m_connection.close();
            return false;
        }
        return true;
    }

    Connection m_connection;
    QString m_address;
};

} // namespace Store

namespace {

// Indexed by SessionState, so the order must follow the enum: SessionState_Failed is 2 and gives
// "failed". The same words go into the queue file, where load() compares against them.
const char *const kStateNames[] = {"queued", "sent", "failed"};

} // namespace

StoreQueue::StoreQueue(QObject *parent)
    : QObject(parent)
{
    // schedule() takes an active timer to mean that a pause is running. A repeating timer would
    // stay active after firing and block it.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &StoreQueue::sendNext);
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("StoreQueue"));
    // Created without a parent, since QObject refuses to move an object that has one to another
    // thread.
    m_worker = new Store::QueueWorker;
    m_worker->moveToThread(m_thread);
    // The worker is deleted as its thread ends, and its connection with it.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Sender and receiver live on different threads, so these connections are queued and both
    // slots run on the thread of StoreQueue, where m_items may be changed.
    connect(m_worker, &Store::QueueWorker::pushed, this, &StoreQueue::pushed);
    connect(m_worker, &Store::QueueWorker::tested, this, &StoreQueue::tested);
    m_thread->start();
}

StoreQueue::~StoreQueue()
{
    // A push under way finishes (or fails) first; its session stays queued until then.
    m_thread->quit();
    // Blocks until the worker's current call returns. The thread object is a child of this one and
    // must not be destroyed while it still runs.
    m_thread->wait();
}

void StoreQueue::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    m_address = address;
    emit addressChanged(m_address);
    m_retryMs = 0;
    schedule();
}

void StoreQueue::setQueueFile(const QString &queueFile)
{
    if (queueFile == m_queueFile)
        return;
    m_queueFile = queueFile;
    emit queueFileChanged(m_queueFile);
    load();
    schedule();
}

void StoreQueue::setMinimumRetryMs(int ms)
{
    if (ms == m_minimumRetryMs)
        return;
    m_minimumRetryMs = ms;
    emit minimumRetryMsChanged(ms);
}

void StoreQueue::setMaximumRetryMs(int ms)
{
    if (ms == m_maximumRetryMs)
        return;
    m_maximumRetryMs = ms;
    emit maximumRetryMsChanged(ms);
}

QVariantList StoreQueue::sessions() const
{
    QVariantList list;
    for (const Item &item : m_items)
        list << sessionState(item.file);
    return list;
}

QVariantMap StoreQueue::sessionState(const QString &file) const
{
    const int i = find(file);
    if (i < 0)
        return {};
    const Item &item = m_items[i];
    return QVariantMap {{QStringLiteral("file"), item.file}, {QStringLiteral("state"), int(item.state)},
        {QStringLiteral("stateText"), QLatin1String(kStateNames[item.state])},
        {QStringLiteral("reason"), item.reason}, {QStringLiteral("outcome"), item.outcome},
        {QStringLiteral("queuedAt"), item.queuedAt}, {QStringLiteral("sentAt"), item.sentAt}};
}

QString StoreQueue::addressProblem(const QString &address) const
{
    const QString parseError = Store::Connection::addressError(address);
    if (!parseError.isEmpty())
        return parseError;
    if (Store::Connection::addressHoldsPassword(address))
        return QStringLiteral("The address holds a password; keep it in the password file (~/.pgpass) or the "
                              "service file instead.");
    return QString();
}

void StoreQueue::enqueue(const QString &file)
{
    // Items are keyed by absolute path, so a relative and an absolute name of one file meet in the
    // same item. find() converts its argument in the same way.
    const QString path = QFileInfo(file).absoluteFilePath();
    int i = find(path);
    // A known file keeps its item and its place in the list; its state is merely reset below.
    if (i < 0) {
        Item item;
        item.file = path;
        m_items.append(item);
        i = m_items.size() - 1;
    }
    Item &item = m_items[i];
    item.state = SessionState_Queued;
    item.reason.clear();
    item.outcome.clear();
    item.queuedAt = QDateTime::currentDateTimeUtc();
    item.sentAt = QDateTime();
    changed(item);
    schedule();
}

void StoreQueue::retryNow()
{
    m_retryMs = 0;
    // schedule() returns early while the timer is active, so the pause has to be stopped first.
    m_retryTimer.stop();
    schedule();
}

void StoreQueue::retryFailed()
{
    for (Item &item : m_items) {
        if (item.state == SessionState_Failed) {
            item.state = SessionState_Queued;
            item.reason.clear();
            changed(item);
        }
    }
    retryNow();
}

void StoreQueue::testConnection(const QString &address)
{
    const QString a = address.isEmpty() ? m_address : address;
    // Runs after a push already under way, because the worker handles its calls one by one.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, a] { worker->test(a); }, Qt::QueuedConnection);
}

void StoreQueue::tested(bool ok, int failure, const QString &detail)
{
    const Store::Failure f = Store::Failure(failure);
    emit connectionTested(ok, failure, Store::failureWords(f), detail);
    // A good answer is worth a try of what waits.
    if (ok)
        retryNow();
}

void StoreQueue::schedule()
{
    // Nothing to do while a push is out (pushed() calls here again), without an address, during a
    // pause (the timer calls sendNext() itself) or with nothing queued.
    if (m_sending || m_address.isEmpty() || m_retryTimer.isActive() || count(SessionState_Queued) == 0)
        return;
    // Even without a pause the send goes through the event loop, so the caller finishes its own
    // changes first. Several calls may post several sends; the m_sending test in sendNext() lets
    // one through.
    if (m_retryMs > 0)
        m_retryTimer.start(m_retryMs);
    else
        QTimer::singleShot(0, this, &StoreQueue::sendNext);
}

void StoreQueue::sendNext()
{
    if (m_sending || m_address.isEmpty())
        return;
    // The first queued item in list order goes out. One that met a retryable failure is still
    // queued, so it is first again next time and the later ones wait behind it.
    for (const Item &item : qAsConst(m_items)) {
        if (item.state != SessionState_Queued)
            continue;
        setSending(true);
        // The address and path are copied into the call, since both may change here while the
        // worker is busy.
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, a = m_address, f = item.file] { worker->push(a, f); },
            Qt::QueuedConnection);
        return;
    }
}

void StoreQueue::pushed(const QString &file, int outcome, const QString &outcomeText, const QString &error,
    bool retryable, int failure)
{
    setSending(false);
    // This is -1 if another queue file was loaded during the push. The error state and the pause
    // are then still updated, but no item is.
    const int i = find(file);
    const auto result = Store::PushResult::Outcome(outcome);
    if (result == Store::PushResult::Failed && retryable) {
        // The store is not there (or not usable) now: everything waits for the next try.
        const Store::Failure f = Store::Failure(failure);
        const QString words = f == Store::Failure::Other ? error : Store::failureWords(f) + QStringLiteral(": ") + error;
        setLastError(words, ConnectionFailure(failure));
        // Repeated tries with the same error neither rewrite the queue file nor send signals
        // again.
        if (i >= 0 && m_items[i].reason != words) {
            m_items[i].reason = words;
            changed(m_items[i]);
        }
        // With the default limits the pauses run 2000, 4000, 8000, 16000, 32000 and then 60000 ms,
        // as 64000 is cut to the maximum.
        m_retryMs = m_retryMs == 0 ? m_minimumRetryMs : std::min(m_maximumRetryMs, m_retryMs * 2);
        qCInfo(lcStore).noquote() << "Store not reached; trying again in" << m_retryMs << "ms:" << words;
        schedule();
        return;
    }
    // Reaching this point means the store was reached, even if it did not take this file, so the
    // error is cleared and the next session goes without a pause.
    setLastError(QString(), ConnectionFailure_None);
    m_retryMs = 0;
    if (i >= 0) {
        Item &item = m_items[i];
        // Enqueued again while it was on its way: the newer request stands.
        if (item.state == SessionState_Queued) {
            // A Failed that is not retryable lies with the log's data, so it is set aside like a
            // refused file and does not hold up the rest.
            if (result == Store::PushResult::Refused || result == Store::PushResult::Failed) {
                item.state = SessionState_Failed;
                item.reason = error;
            } else {
                item.state = SessionState_Sent;
                item.reason.clear();
                item.outcome = outcomeText;
                item.sentAt = QDateTime::currentDateTimeUtc();
            }
            changed(item);
        }
    }
    schedule();
}

void StoreQueue::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    emit sendingChanged(sending);
}

void StoreQueue::setLastError(const QString &error, ConnectionFailure failure)
{
    if (error == m_lastError && failure == m_connectionFailure)
        return;
    m_lastError = error;
    m_connectionFailure = failure;
    emit lastErrorChanged();
}

int StoreQueue::count(SessionState state) const
{
    return int(std::count_if(
        m_items.begin(), m_items.end(), [state](const Item &item) { return item.state == state; }));
}

int StoreQueue::find(const QString &file) const
{
    const QString path = QFileInfo(file).absoluteFilePath();
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].file == path)
            return i;
    }
    return -1;
}

void StoreQueue::changed(const Item &item)
{
    // Saved before the signals, so a slot that reacts to them finds the file already up to date.
    save();
    emit sessionStateChanged(item.file, int(item.state), item.reason);
    emit sessionsChanged();
    emit countsChanged();
}

void StoreQueue::load()
{
    m_items.clear();
    QFile file(m_queueFile);
    if (!m_queueFile.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        // After a parse error the document is empty, so the loop below adds nothing.
        if (error.error != QJsonParseError::NoError)
            qCWarning(lcStore).noquote() << "Store queue unreadable, starting empty:" << m_queueFile
                                         << error.errorString();
        for (const QJsonValue &v : doc.object().value(QStringLiteral("sessions")).toArray()) {
            const QJsonObject o = v.toObject();
            Item item;
            item.file = o.value(QStringLiteral("file")).toString();
            if (item.file.isEmpty())
                continue;
            const QString state = o.value(QStringLiteral("state")).toString();
            // An unknown or absent state becomes queued. Sending such a file once more does no
            // harm, as pushing the same file again writes nothing.
            item.state = state == QLatin1String("sent") ? SessionState_Sent
                : state == QLatin1String("failed")      ? SessionState_Failed
                                                        : SessionState_Queued;
            item.reason = o.value(QStringLiteral("reason")).toString();
            item.outcome = o.value(QStringLiteral("outcome")).toString();
            item.queuedAt = QDateTime::fromString(o.value(QStringLiteral("queuedAt")).toString(), Qt::ISODateWithMs);
            // A session not yet sent has an invalid date, which save() writes as an empty string
            // and which reads back here as invalid.
            item.sentAt = QDateTime::fromString(o.value(QStringLiteral("sentAt")).toString(), Qt::ISODateWithMs);
            m_items.append(item);
        }
    }
    emit sessionsChanged();
    emit countsChanged();
}

void StoreQueue::save()
{
    if (m_queueFile.isEmpty())
        return;
    QJsonArray list;
    for (const Item &item : qAsConst(m_items)) {
        list.append(QJsonObject {{QStringLiteral("file"), item.file},
            {QStringLiteral("state"), QLatin1String(kStateNames[item.state])},
            {QStringLiteral("reason"), item.reason}, {QStringLiteral("outcome"), item.outcome},
            {QStringLiteral("queuedAt"), item.queuedAt.toString(Qt::ISODateWithMs)},
            {QStringLiteral("sentAt"), item.sentAt.toString(Qt::ISODateWithMs)}});
    }
    // QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(m_queueFile).absolutePath());
    // Writes to a temporary file that replaces the old one at commit(), so a failure halfway
    // leaves the previous queue intact. It is logged and the queue carries on in memory.
    QSaveFile out(m_queueFile);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(QJsonDocument(QJsonObject {{QStringLiteral("version"), 1}, {QStringLiteral("sessions"), list}})
                         .toJson())
            < 0
        || !out.commit())
        qCWarning(lcStore).noquote() << "Store queue not saved:" << m_queueFile << out.errorString();
}

#include "StoreQueue.moc"
