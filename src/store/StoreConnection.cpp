/*
 * Wraps one libpq connection and turns libpq's status codes into a Failure, an error text and an
 * SQLSTATE. open() connects, and on failure pings the server to find out what kind of failure it
 * was. Statements go through exec() or script(), and their errors are gathered by takeError().
 * Bulk data takes the order beginCopy(), sendCopy() as often as needed, endCopy(); no other
 * statement belongs in between. The free functions at the end read cells from a Result.
 */
#include "StoreConnection.h"

#include "StoreCategory.h"

#include <libpq-fe.h>

namespace Store {

// The switch has no default, so a compiler can warn when a new Failure lacks its words. Other
// shares the fallback text after it.
QString failureWords(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return QStringLiteral("connected");
    case Failure::Unreachable:
        return QStringLiteral("server unreachable");
    case Failure::LoginRefused:
        return QStringLiteral("login refused");
    case Failure::SecureConnectionFailed:
        return QStringLiteral("secure connection failed");
    case Failure::SchemaMissing:
        return QStringLiteral("schema missing");
    case Failure::SchemaTooNew:
        return QStringLiteral("schema too new");
    case Failure::Other:
        break;
    }
    return QStringLiteral("store error");
}

// Defined here so that the header manages with a forward declaration of pg_result.
void ResultDeleter::operator()(pg_result *result) const
{
    PQclear(result);
}

namespace {

QString trimmedMessage(const char *message)
{
    return QString::fromUtf8(message).trimmed();
}

} // namespace

Connection::~Connection()
{
    close();
}

// Looks at what the address itself says: PQconninfoParse does not fill in values from the
// environment, so PGPASSWORD does not count. "password=x" gives true, an empty "password=" false.
// An address that cannot be parsed gives false too; addressError() reports that one.
bool Connection::addressHoldsPassword(const QString &address)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(address.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return false;
    bool found = false;
    // libpq lists every option it knows, with a null `val` for those not given, and ends the list
    // with a null keyword.
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 && o->val && o->val[0] != '\0')
            found = true;
    }
    PQconninfoFree(options);
    return found;
}

QString Connection::addressError(const QString &address)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(address.toUtf8().constData(), &error);
    QString text;
    // The message is copied before it is freed below. libpq leaves it null when memory runs out,
    // hence the fixed text.
    if (!options)
        text = error ? trimmedMessage(error) : QStringLiteral("not a connection string");
    PQfreemem(error);
    PQconninfoFree(options);
    return text;
}

bool Connection::open(const QString &address)
{
    close();
    m_failure = Failure::None;
    m_error.clear();
    // Kept in a variable because values[] and plainValues[] point into it until the last ping.
    const QByteArray conninfo = address.toUtf8();
    // The program's own name in pg_stat_activity; the address may still name another.
    const char *keywords[] = {"fallback_application_name", "dbname", nullptr};
    const char *values[] = {"vantrel", conninfo.constData(), nullptr};
    // The final 1 makes libpq expand "dbname" when it holds a whole connection string or URI.
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) {
        // Times and numbers come back in one form whatever the server's settings.
        PQclear(PQexec(m_conn, "SET TIME ZONE 'UTC'; SET client_encoding = 'UTF8'"));
        return true;
    }
    // The text belongs to the connection, so it has to be copied before PQfinish. libpq returns no
    // connection object at all only when memory runs out.
    m_error = m_conn ? trimmedMessage(PQerrorMessage(m_conn)) : QStringLiteral("out of memory");
    PQfinish(m_conn);
    m_conn = nullptr;
    // The server's answer to a ping tells a refused login from a server that is not there.
    switch (PQpingParams(keywords, values, 1)) {
    case PQPING_OK:
        m_failure = Failure::LoginRefused;
        break;
    case PQPING_REJECT:
    case PQPING_NO_RESPONSE: {
        // A server that answers without TLS is there: the secure connection is what failed.
        const char *plainKeywords[] = {"fallback_application_name", "dbname", "sslmode", nullptr};
        const char *plainValues[] = {"vantrel", conninfo.constData(), "prefer", nullptr};
        // "sslmode" stands after "dbname" and so overrides a mode given in the address. With
        // "prefer", a server without TLS can answer; if it does, TLS was the obstacle, and if not,
        // the server counts as unreachable.
        m_failure = PQpingParams(plainKeywords, plainValues, 1) == PQPING_OK ? Failure::SecureConnectionFailed
                                                                             : Failure::Unreachable;
        break;
    }
    case PQPING_NO_ATTEMPT:
        m_failure = Failure::Other;
        break;
    }
    qCDebug(lcStore).noquote() << "Store connection failed [" + failureWords(m_failure) + "]:" << m_error;
    return false;
}

// Clearing the pointer lets close() run repeatedly: open() calls it first and the destructor calls
// it last.
void Connection::close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

// Tells the last state libpq knows, without asking the server; a dropped connection shows only
// after a call has failed on it.
bool Connection::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

// Takes the result's message, or the connection's when there is no result or its text is empty. By
// the prefixes, 57P01 (server shut down by an administrator) becomes Unreachable, while 57014
// (query cancelled) stays Other.
void Connection::takeError(const pg_result *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    m_sqlState = state ? QByteArray(state) : QByteArray();
    const char *message = result ? PQresultErrorMessage(result) : nullptr;
    m_error = trimmedMessage(message && message[0] ? message : PQerrorMessage(m_conn));
    // Class 08 is a connection failure; no SQLSTATE at all means the server went away.
    if (PQstatus(m_conn) != CONNECTION_OK || m_sqlState.startsWith("08") || m_sqlState.startsWith("57P"))
        m_failure = Failure::Unreachable;
    else
        m_failure = Failure::Other;
}

// Takes a single statement, as PQexecParams allows no more. Results come back as text, which
// text() and integer() rely on.
Result Connection::exec(const char *sql, const std::vector<Param> &params)
{
    if (!m_conn) {
        m_failure = Failure::Unreachable;
        m_error = QStringLiteral("not connected");
        return nullptr;
    }
    // Holds pointers into `params`, which outlives the call. A null pointer means SQL NULL; an
    // empty text is a pointer to "" and stays an empty string.
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const Param &p : params)
        values.push_back(p.null ? nullptr : p.value.constData());
    Result result(PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // PGRES_COPY_IN counts as success so that beginCopy() can use exec().
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return result;
    takeError(result.get());
    return nullptr;
}

// Uses PQexec, which accepts several statements and returns the last result. That one must be
// without rows: a closing SELECT would be reported as an error.
bool Connection::script(const char *sql)
{
    // Lets exec() set the "not connected" error.
    if (!m_conn)
        return exec(sql) != nullptr;
    Result result(PQexec(m_conn, sql));
    if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK)
        return true;
    takeError(result.get());
    return false;
}

// Rows are accepted and dropped, so a SELECT run for its effect works as well.
bool Connection::command(const char *sql, const std::vector<Param> &params)
{
    return exec(sql, params) != nullptr;
}

bool Connection::beginCopy(const char *sql)
{
    Result result = exec(sql);
    if (!result)
        return false;
    // An ordinary statement also passes exec(), but the server would then not be waiting for data.
    if (PQresultStatus(result.get()) != PGRES_COPY_IN) {
        m_failure = Failure::Other;
        m_error = QStringLiteral("the server did not start the copy");
        return false;
    }
    return true;
}

// Success means the bytes were queued. What the server thinks of the rows is usually learnt in
// endCopy().
bool Connection::sendCopy(const char *data, int size)
{
    if (PQputCopyData(m_conn, data, size) == 1)
        return true;
    takeError(nullptr);
    return false;
}

// Results have to be read until null comes back, even after an error, or the connection would not
// take its next statement.
bool Connection::endCopy()
{
    if (PQputCopyEnd(m_conn, nullptr) != 1) {
        takeError(nullptr);
        return false;
    }
    bool ok = true;
    // The COPY's own result, then the end of the results.
    while (pg_result *raw = PQgetResult(m_conn)) {
        Result result(raw);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
            takeError(raw);
            ok = false;
        }
    }
    if (ok && PQstatus(m_conn) != CONNECTION_OK) {
        takeError(nullptr);
        ok = false;
    }
    return ok;
}

// NULL and an empty string look the same here; isNull() tells them apart.
QString text(const Result &result, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(result.get(), row, column));
}

bool isNull(const Result &result, int row, int column)
{
    return PQgetisnull(result.get(), row, column) == 1;
}

// NULL, or text that is not a number, gives 0.
qint64 integer(const Result &result, int row, int column)
{
    return QByteArray(PQgetvalue(result.get(), row, column)).toLongLong();
}

int rows(const Result &result)
{
    return PQntuples(result.get());
}

} // namespace Store
