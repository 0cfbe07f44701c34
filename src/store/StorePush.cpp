/*
 * Checks a revolution log file and stores its entries in the database. push() makes the checks
 * that need no server, hashes the file and settles the logger's serial number, then calls write().
 * write() has the month partitions made, opens a transaction and lets the database function
 * begin_push decide what becomes of the log. Unless the store already has it, copyEntries()
 * streams the entries as binary COPY data before the commit. Everything runs over m_connection,
 * which must be open beforehand; otherwise the push ends as Failed.
 */
#include "StorePush.h"

#include "FileNames.h"
#include "PulseLog.h"
#include "StoreCategory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <string>

namespace Store {

// Refused and Failed have no fixed words: their text is the error set where the push stopped.
QString PushResult::outcomeText() const
{
    switch (outcome) {
    case Stored:
        return QStringLiteral("stored");
    case Superseded:
        return QStringLiteral("stored, superseding a shorter copy of the same session");
    case Already:
        return QStringLiteral("already in the store");
    case Covered:
        return QStringLiteral("already in the store (a copy of the same session with at least as many entries)");
    case Refused:
    case Failed:
        break;
    }
    return error;
}

// The outcome's value is the index, so the names must keep the order of the enum.
QString PushResult::outcomeName() const
{
    static const char *const names[] = {"stored", "superseded", "already", "covered", "refused", "failed"};
    return QLatin1String(names[outcome]);
}

// Reads the digits between the device's prefix and the next underscore: after the prefix, "0042_"
// gives 42. Three digits, or ten, do not match, and nine at most always fit an int.
std::optional<int> sessionNumberFromFileName(const QString &fileName, const QString &deviceName)
{
    const QString prefix = FileNames::deviceNamePrefix(deviceName);
    if (!fileName.startsWith(prefix))
        return std::nullopt;
    static const QRegularExpression index(QStringLiteral("^(\\d{4,9})_"));
    const QRegularExpressionMatch m = index.match(fileName.mid(prefix.size()));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

namespace {

// Binary COPY: big-endian fields, each with its length.
class CopyBuffer {
public:
    void header()
    {
        static const char signature[] = "PGCOPY\n\377\r\n";
        // The signature is 11 bytes long and its last is a zero byte; the array's own terminator
        // supplies it.
        m_bytes.append(signature, 11);
        put32(0); // flags
        put32(0); // header extension length
    }
    // A row takes 42 bytes: 2 for the field count, 4 + 4 for each id, 4 + 8 for the time and for
    // the count. Order and widths must match the column list in copyEntries(), because binary COPY
    // converts nothing.
    void row(int32_t logger, int32_t session, int64_t atNs, int64_t count)
    {
        put16(4);
        put32(4);
        put32(uint32_t(logger));
        put32(4);
        put32(uint32_t(session));
        put32(8);
        put64(uint64_t(atNs));
        put32(8);
        put64(uint64_t(count));
    }
    // A field count of -1, which is 0xFFFF in 16 bits, marks the end of the data.
    void trailer() { put16(0xFFFF); }
    const std::string &bytes() const { return m_bytes; }
    void clear() { m_bytes.clear(); }
    size_t size() const { return m_bytes.size(); }

private:
    void put16(uint16_t v)
    {
        const char b[2] = {char(v >> 8), char(v)};
        m_bytes.append(b, 2);
    }
    // Shifts put the high byte first whatever the machine's own byte order.
    void put32(uint32_t v)
    {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        m_bytes.append(b, 4);
    }
    void put64(uint64_t v)
    {
        put32(uint32_t(v >> 32));
        put32(uint32_t(v));
    }
    std::string m_bytes;
};

// A missing key and an empty text both give nullopt, which optionalParam() turns into SQL NULL.
std::optional<QString> metaText(const QVariantMap &metaData, const char *key)
{
    const QString value = metaData.value(QLatin1String(key)).toString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Rounds down, also below zero, where plain division rounds towards zero. For -1 it gives
// -(1000000 / 1000000) = -1, so an instant just before 1970 falls in December 1969 and not in
// January 1970.
int64_t floorMs(int64_t nanos)
{
    return nanos >= 0 ? nanos / 1000000 : -((-nanos + 999999) / 1000000);
}

Param optionalParam(const std::optional<QString> &value)
{
    return value ? Param(*value) : Param();
}

} // namespace

PushResult Pusher::push(const QString &file, const QString &loggerSerial, const Progress &progress)
{
    PushResult result;
    // Every early return below is a refusal, so the outcome is set once in advance.
    result.outcome = PushResult::Refused;
    const QFileInfo info(file);
    if (!info.exists()) {
        result.error = QStringLiteral("%1: no such file").arg(file);
        return result;
    }
    QFile f(file);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: cannot be read (permission denied or not a file)").arg(file);
        return result;
    }
    // The content's hash is the file's identity: the same file pushed twice is found by it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file to its end as raw bytes, so damaged parts and metadata count towards the
    // identity too.
    if (!hash.addData(&f)) {
        result.error = QStringLiteral("%1: cannot be read").arg(file);
        return result;
    }
    f.close();

    PulseLog log;
    if (!log.load(file)) {
        result.error = QStringLiteral("%1: cannot be read (permission denied or not a file)").arg(file);
        return result;
    }
    const PulseLog::LoadSummary &found = log.loadSummary();
    // Metadata without a valid block still passes as a log; it is the check for entries further
    // down that refuses it.
    if (found.validBlocks == 0 && found.metadataRecords == 0) {
        result.error = QStringLiteral("%1: not a revolution log").arg(file);
        return result;
    }
    // Damage only warns, and the valid blocks are still stored. Erased blocks appear in the text
    // but do not cause the warning by themselves.
    if (found.invalidBlocks > 0 || found.trailingBytes > 0 || found.damagedMetadataRecords > 0) {
        result.warning = QStringLiteral("%1 is damaged; loaded %2 valid blocks (%3 invalid, %4 erased, "
                                        "%5 damaged metadata records, %6 stray bytes at the end)")
                             .arg(file)
                             .arg(found.validBlocks)
                             .arg(found.invalidBlocks)
                             .arg(found.erasedBlocks)
                             .arg(found.damagedMetadataRecords)
                             .arg(found.trailingBytes);
    }
    // write() relies on this check: it takes the first and last entry without testing for an empty
    // list.
    if (log.entries().empty()) {
        result.error = QStringLiteral("%1 holds no revolution entries to store").arg(file);
        return result;
    }
    const QString ownSerial = log.metaData().value(QStringLiteral("Logger Serial")).toString().trimmed();
    const QString given = loggerSerial.trimmed();
    if (ownSerial.isEmpty() && given.isEmpty()) {
        result.error = QStringLiteral("%1 has no \"Logger Serial\"; give the logger's serial number with --logger")
                           .arg(file);
        return result;
    }
    // A serial number given by the caller may fill in a missing one but not contradict the file's.
    // Both are trimmed, so stray spaces make no difference.
    if (!ownSerial.isEmpty() && !given.isEmpty() && ownSerial != given) {
        result.error = QStringLiteral("%1 belongs to logger %2, not %3").arg(file, ownSerial, given);
        return result;
    }
    const QString serial = ownSerial.isEmpty() ? given : ownSerial;
    PushResult written = write(log, hash.result(), serial, info.fileName(), progress);
    // write() starts a result of its own, so the damage warning has to be carried over.
    written.warning = result.warning;
    return written;
}

PushResult Pusher::write(const PulseLog &log, const QByteArray &sha256, const QString &serial,
    const QString &sourceFile, const Progress &progress)
{
    PushResult result;
    result.serial = serial;
    const auto &entries = log.entries();
    result.entries = qint64(entries.size());
    result.revolutions = log.totalPulseCount();
    // The error is read before the ROLLBACK, which could replace it if it fails as well. When the
    // partition call fails there is no transaction yet, and PostgreSQL merely warns about the
    // ROLLBACK.
    const auto failed = [&] {
        result.outcome = PushResult::Failed;
        result.error = m_connection.errorText();
        result.failure = m_connection.failure();
        // Data exceptions, integrity and syntax errors come back the same every time.
        const QByteArray state = m_connection.sqlState();
        // Anything else, such as a lost connection, may go through on a later try.
        result.retryable = !(state.startsWith("22") || state.startsWith("23") || state.startsWith("42"));
        m_connection.command("ROLLBACK");
        return result;
    };

    // One time stamp per month the entries fall in; the partitions are made (and committed) before
    // the data goes in, so a new month never holds up other pushers for long.
    QByteArray stamps = "{";
    // Start after end makes an empty range, so the first entry is sure to add a stamp.
    int64_t monthStart = 1, monthEnd = 0; // the month of the last stamp, [start, end) in ns
    for (const auto &e : entries) {
        // With entries in January, January and February, the second is skipped and two stamps go
        // out. Only the last month is remembered, so a month that comes back after another is
        // stamped again.
        const int64_t t = e.timestamp.nanos;
        if (t >= monthStart && t < monthEnd)
            continue;
        const QDate day = QDateTime::fromMSecsSinceEpoch(floorMs(t), Qt::UTC).date();
        const QDate first(day.year(), day.month(), 1);
        // Months are cut in UTC, and milliseconds become nanoseconds to compare with the entries.
        monthStart = QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000000;
        monthEnd = QDateTime(first.addMonths(1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000000;
        // A size of 1 means only the opening brace is there, so the first stamp gets no comma.
        if (stamps.size() > 1)
            stamps += ',';
        stamps += QByteArray::number(qint64(t));
    }
    stamps += '}';
    // Runs before BEGIN, so the partitions stay even when the push itself is rolled back.
    if (!m_connection.command("SELECT vantrel.ensure_month_partitions($1::bigint[])", {Param(stamps)}))
        return failed();

    const QVariantMap metaData = log.metaData();
    const std::optional<QString> deviceName = metaText(metaData, "Logger Device Name");
    const std::optional<int> sessionNumber
        = sessionNumberFromFileName(sourceFile, deviceName.value_or(QString()));
    const QByteArray metadataJson
        = QJsonDocument(QJsonObject::fromVariantMap(metaData)).toJson(QJsonDocument::Compact);

    if (!m_connection.command("BEGIN"))
        return failed();
    // Parameters travel as text, hence the casts, and the hash goes as hex for decode() to turn
    // into bytes. The four columns are read by position below, so their order matters.
    Result decision = m_connection.exec(
        "SELECT outcome, stored_session, stored_logger, replaced_session FROM vantrel.begin_push("
        "$1, $2, $3, $4, $5, $6::integer, $7::bigint, $8::bigint, $9::bigint, $10::bigint, "
        "decode($11, 'hex'), $12::jsonb, $13)",
        {Param(serial), optionalParam(metaText(metaData, "Logger Model")),
            optionalParam(metaText(metaData, "Logger Revision")), optionalParam(deviceName),
            optionalParam(metaText(metaData, "Logger Job Name")),
            sessionNumber ? Param(*sessionNumber) : Param(), Param(qint64(entries.front().timestamp.nanos)),
            Param(qint64(entries.back().timestamp.nanos)), Param(result.revolutions), Param(result.entries),
            Param(sha256.toHex()), Param(metadataJson), Param(sourceFile)});
    if (!decision)
        return failed();
    const QString outcome = text(decision, 0, 0);
    result.sessionId = int(integer(decision, 0, 1));
    const int loggerId = int(integer(decision, 0, 2));
    // 0 stands for "no session replaced".
    result.replacedSessionId = isNull(decision, 0, 3) ? 0 : int(integer(decision, 0, 3));
    // The store keeps what it has: the rollback undoes whatever begin_push changed, and no entry
    // is sent.
    if (outcome == QLatin1String("already") || outcome == QLatin1String("covered")) {
        m_connection.command("ROLLBACK");
        result.outcome = outcome == QLatin1String("already") ? PushResult::Already : PushResult::Covered;
        return result;
    }
    if (!copyEntries(log, loggerId, result.sessionId, progress))
        return failed();
    // Until this succeeds nothing of the session is visible to others, so a push that breaks off
    // leaves no partial copy.
    if (!m_connection.command("COMMIT"))
        return failed();
    result.outcome = outcome == QLatin1String("superseded") ? PushResult::Superseded : PushResult::Stored;
    qCDebug(lcStore).noquote() << "Pushed [session:" + QString::number(result.sessionId)
            + " entries:" + QString::number(result.entries) + " outcome:" + outcome + "]";
    return result;
}

// On false the error is already in m_connection, where write() picks it up before rolling back.
bool Pusher::copyEntries(const PulseLog &log, int loggerId, int sessionId, const Progress &progress)
{
    if (!m_connection.beginCopy(
            "COPY vantrel.revolution_entries (logger_id, session_id, at_ns, count) FROM STDIN (FORMAT binary)"))
        return false;
    const auto &entries = log.entries();
    const qint64 total = qint64(entries.size());
    // 256 KiB. The test comes after a row is added, so a chunk runs slightly over: the 19-byte
    // header and 6242 rows of 42 bytes make 262183 bytes.
    constexpr size_t kChunk = 1 << 18;
    CopyBuffer buffer;
    buffer.header();
    qint64 done = 0;
    for (const auto &e : entries) {
        buffer.row(loggerId, sessionId, e.timestamp.nanos, e.count);
        ++done;
        if (buffer.size() >= kChunk) {
            if (!m_connection.sendCopy(buffer.bytes().data(), int(buffer.size())))
                return false;
            buffer.clear();
            if (progress)
                progress(done, total);
        }
    }
    // Goes out with the rows left over, or alone when the last row happened to fill a chunk.
    buffer.trailer();
    if (!m_connection.sendCopy(buffer.bytes().data(), int(buffer.size())))
        return false;
    // Full progress means that everything was sent; the server can still reject the data in
    // endCopy(), and the commit comes later.
    if (progress)
        progress(total, total);
    return m_connection.endCopy();
}

} // namespace Store
