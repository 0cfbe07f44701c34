#pragma once

// One libpq connection to the office store. The address is a libpq connection string or URI;
// an empty one leaves everything to libpq's environment (PGHOST, PGPORT, PGDATABASE, PGSERVICE,
// the password file), as psql does. Passwords never travel in the address: they come from the
// password file, the service file or PGPASSWORD.
//
// Every statement goes with bound parameters (text format); nothing read from a log is ever part
// of a statement's text.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace Store {

// Why a connection or a check of the store failed, in the words a technician reads.
enum class Failure {
    None,
    Unreachable, // no server answers at the address (or it is not accepting connections yet)
    LoginRefused, // the server answered and refused the login (user, password, database)
    SecureConnectionFailed, // the server is there, but TLS failed (its certificate, or no TLS)
    SchemaMissing, // connected, but `vantrel store init` has not been run on this database
    SchemaTooNew, // the store was created by a newer program
    Other, // anything else (the text says what)
};

// "server unreachable", "login refused", ...
QString failureWords(Failure failure);

struct ResultDeleter {
    void operator()(pg_result *result) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;

// A statement parameter: text, or SQL NULL.
struct Param {
    Param() = default; // NULL
    Param(const QByteArray &text)
        : value(text)
        , null(false)
    {
    }
    Param(const QString &text)
        : value(text.toUtf8())
        , null(false)
    {
    }
    Param(const char *text)
        : value(text)
        , null(false)
    {
    }
    Param(qint64 number)
        : value(QByteArray::number(number))
        , null(false)
    {
    }
    Param(int number)
        : value(QByteArray::number(number))
        , null(false)
    {
    }
    QByteArray value;
    bool null = true;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Whether the address carries a password (a password= keyword or one in the URI). Such an
    // address is refused: it would sit in the process list, the shell history and the settings.
    static bool addressHoldsPassword(const QString &address);
    // An address libpq cannot parse gives its message; else empty.
    static QString addressError(const QString &address);

    // Connects; on failure the connection stays closed and failure()/errorText() say why.
    bool open(const QString &address);
    void close();
    bool isOpen() const;

    Failure failure() const { return m_failure; }
    const QString &errorText() const { return m_error; }

    // Runs one statement with its parameters. A failed statement gives nullptr and sets the error
    // (the server's SQLSTATE in sqlState()); a lost connection sets failure() to Unreachable.
    Result exec(const char *sql, const std::vector<Param> &params = {});
    // Runs several statements without parameters (a schema script); false on error.
    bool script(const char *sql);
    // Runs a statement that returns no rows; false on error.
    bool command(const char *sql, const std::vector<Param> &params = {});
    const QByteArray &sqlState() const { return m_sqlState; }

    // COPY ... FROM STDIN: begin, send chunks, end (end also reads the COPY's result).
    bool beginCopy(const char *sql);
    bool sendCopy(const char *data, int size);
    bool endCopy();

    pg_conn *handle() const { return m_conn; }

private:
    void takeError(const pg_result *result);

    pg_conn *m_conn = nullptr;
    Failure m_failure = Failure::None;
    QString m_error;
    QByteArray m_sqlState;
};

// A text value of a result cell (UTF-8); empty for NULL.
QString text(const Result &result, int row, int column);
bool isNull(const Result &result, int row, int column);
qint64 integer(const Result &result, int row, int column);
int rows(const Result &result);

} // namespace Store
