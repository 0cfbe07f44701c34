// The office store on a private PostgreSQL server (started by tests/store/with-server.sh when the
// program is not already under one):
//
//   BM_Push           `store push` of one saved log (load, check, hash, one transaction, binary
//                     COPY): entries per second
//   BM_PsqlCopy/0|1   the limit: psql's \copy of the same rows from a file, binary (0) or text (1)
//   BM_Report         a report of one logger's month, in hours, out of a store of
//                     VANTREL_BENCH_STORE_ENTRIES entries (100 M by default; built once, in
//                     minutes); the plan of its query, with EXPLAIN ANALYZE, goes to standard error
//
// The push goals: 1 M entries per second and 0.7 x the binary \copy; the report's, 200 ms. The
// server gets bulk-load settings (VANTREL_PG_OPTIONS, when not set otherwise).

#include "BenchMain.h"
#include "PulseLog.h"
#include "RlogBlockWriter.h"
#include "StoreConnection.h"
#include "StorePush.h"
#include "StoreReport.h"
#include "StoreSchema.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Each benchmark prepares its own database and input before the timed loop, then times work that
// ends in vantrel.revolution_entries. BM_Push and BM_PsqlCopy share one generated log, so both
// write the same rows, and both empty the tables with timing paused before each pass. BM_Report
// reads instead, from a large store filled on the server by generate_series. Times are nanoseconds
// since 1970 in 64-bit integers, and a failed setup step normally ends the program through die().
constexpr qint64 kNanosPerSecond = 1000000000;
const qint64 kStart = 1780000000LL * kNanosPerSecond; // mid 2026

QTemporaryDir &folder()
{
    // Created on first use and removed with its files when the program exits, including by
    // std::exit in die(). Logs and row files can therefore be reused between benchmarks of one
    // run, but not between runs.
    static QTemporaryDir dir;
    return dir;
}

void die(const char *what, const QString &why)
{
    std::fprintf(stderr, "bench_store: %s: %s\n", what, qPrintable(why));
    std::exit(1);
}

// Returns a connection string such as "dbname=push". The name goes into the SQL unquoted, so it
// must be a plain lower-case identifier: PostgreSQL would fold "Push" to "push" when creating it,
// while the connection string would still ask for "Push".
QString database(const QString &name, bool fresh)
{
    Store::Connection admin;
    if (!admin.open(QString()))
        die("no server", admin.errorText());
    const QString address = QStringLiteral("dbname=") + name;
    if (!fresh)
        return address;
    // FORCE ends sessions still connected to the old database, which would otherwise block the
    // drop. The result is not checked here because a database left in place makes the CREATE below
    // fail.
    admin.command(qPrintable(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name)));
    if (!admin.command(qPrintable(QStringLiteral("CREATE DATABASE %1").arg(name))))
        die("create database", admin.errorText());
    Store::Connection c;
    int found = 0;
    QString error;
    if (!c.open(address) || Store::Schema::init(c, &found, &error) != Store::Schema::InitOutcome::Created)
        die("init", error);
    return address;
}

// A log of `entries` entries, one every 100 to 400 ms, saved once per size.
QString logFile(qint64 entries)
{
    // The entry count is in the name, so the file's existence is enough to tell that this size was
    // already generated.
    const QString path = folder().filePath(QStringLiteral("push-%1.rlog").arg(entries));
    if (QFile::exists(path))
        return path;
    std::vector<Rlog::TimestampedEntry> list;
    list.reserve(size_t(entries));
    qint64 t = kStart;
    for (qint64 i = 0; qint64(list.size()) < entries; ++i) {
        list.push_back({TimeTypes::Epoch1970::NanosI64(t), uint32_t(1 + i % 2)});
        // The steps repeat as 100, 400, 300 and 200 ms, 250 ms on average. One million entries
        // thus span about 2.9 days and stay within May 2026 (UTC), while four million span about
        // 11.6 days and run into June, touching two months.
        t += 100000000 * (1 + (i * 7) % 4);
    }
    PulseLog log;
    for (const QByteArray &block : RlogBlockWriter::encodeSession(2, list))
        log.appendRawDataNoSignal(block);
    log.setMetaData({{QStringLiteral("Logger Serial"), QStringLiteral("BENCH1")}});
    if (!log.saveRaw(path))
        die("write", path);
    return path;
}

// Needed before every pass, since BM_Push accepts no outcome but Stored. TRUNCATE keeps the month
// partitions, which BM_PsqlCopy relies on, and RESTART IDENTITY sets the tables' own id sequences
// back to their start.
void truncate(const QString &address)
{
    Store::Connection c;
    if (!c.open(address)
        || !c.command("TRUNCATE vantrel.revolution_entries, vantrel.sessions, vantrel.loggers RESTART IDENTITY"))
        die("truncate", c.errorText());
}

void BM_Push(benchmark::State &state)
{
    const QString file = logFile(state.range(0));
    PulseLog log;
    // Loaded only to count the entries for the rate; push() is given the path, not this object.
    log.load(file);
    const qint64 entries = qint64(log.entries().size());
    const QString address = database(QStringLiteral("push"), true);
    Store::Connection c;
    if (!c.open(address))
        die("connect", c.errorText());
    for (auto _ : state) {
        state.PauseTiming();
        truncate(address);
        state.ResumeTiming();
        const Store::PushResult r = Store::Pusher(c).push(file);
        if (r.outcome != Store::PushResult::Stored)
            die("push", r.error);
    }
    state.counters["entries"] = double(entries);
    // An iteration-invariant rate multiplies the value by the number of iterations before dividing
    // by the time: 1,000,000 entries in 3 passes taking 1.5 s together give 2,000,000 per second.
    state.counters["entries_per_s"]
        = benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate);
}

// The same rows as BM_Push writes, as a file for psql's \copy.
QString copyFile(qint64 entries, bool text)
{
    const QString path = folder().filePath(QStringLiteral("rows-%1.%2").arg(entries).arg(text ? "txt" : "bin"));
    if (QFile::exists(path))
        return path;
    PulseLog log;
    log.load(logFile(entries));
    QByteArray out;
    // Appends the low `bytes` bytes of v, highest first, as binary COPY expects network byte
    // order: put(4, 2) writes 00 04.
    const auto put = [&out](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char(v >> (8 * i)));
    };
    // The signature is 11 bytes, followed by 4 bytes of flags and 4 of extension length, both
    // zero. The length is passed explicitly because the literal contains zero bytes.
    if (!text)
        out.append("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);
    for (const auto &e : log.entries()) {
        if (text) {
            out += "1\t1\t" + QByteArray::number(qint64(e.timestamp.nanos)) + '\t' + QByteArray::number(e.count) + '\n';
        } else {
            // A row is its field count, then each field's byte length and value: two 4-byte ids
            // and two 8-byte integers, 42 bytes in all. Binary COPY does no conversion, so these
            // widths must match the column types.
            put(4, 2);
            put(4, 4), put(1, 4);
            put(4, 4), put(1, 4);
            put(8, 4), put(uint64_t(e.timestamp.nanos), 8);
            put(8, 4), put(e.count, 8);
        }
    }
    // A field count of -1 in 16 bits marks the end of binary COPY data.
    if (!text)
        put(0xFFFF, 2);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        die("write", path);
    return path;
}

void BM_PsqlCopy(benchmark::State &state)
{
    const bool text = state.range(1) == 1;
    const qint64 entries = state.range(0);
    const QString rows = copyFile(entries, text);
    const QString address = database(QStringLiteral("psqlcopy"), true);
    // The month partitions, as a push makes them.
    Store::Connection c;
    if (!c.open(address))
        die("connect", c.errorText());
    // The rows pushed here are truncated before the first timed pass; only the partitions are
    // wanted.
    Store::Pusher(c).push(logFile(entries));
    const QString command
        = QStringLiteral("\\copy vantrel.revolution_entries (logger_id, session_id, at_ns, count) FROM '%1'%2")
              .arg(rows, text ? QString() : QStringLiteral(" WITH (FORMAT binary)"));
    for (auto _ : state) {
        state.PauseTiming();
        truncate(address);
        state.ResumeTiming();
        QProcess psql;
        // -X skips the user's psqlrc, so personal settings cannot alter the run. The time includes
        // starting psql and connecting, and the name after -d must be the one given to database()
        // above.
        psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                               QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                                               QStringLiteral("psqlcopy"), QStringLiteral("-c"), command});
        if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
            die("psql", QString::fromUtf8(psql.readAllStandardError()));
    }
    state.counters["entries_per_s"]
        = benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate);
}

// The store's size as the server counts it.
qint64 queryCount(Store::Connection &c)
{
    Store::Result r = c.exec("SELECT count(*) FROM vantrel.revolution_entries");
    return r ? Store::integer(r, 0, 0) : -1;
}

constexpr int kLoggers = 50;
constexpr int kMonths = 12;
const qint64 kYearStart = 1735689600LL * kNanosPerSecond; // 2025-01-01 UTC

// A store of `total` entries: 50 loggers, a year each, evenly spaced; built once (it stays for the
// program's run only).
QString bigStore(qint64 total)
{
    // Later calls get the first store back, whatever total they pass.
    static QString address;
    if (!address.isEmpty())
        return address;
    address = database(QStringLiteral("bigstore"), true);
    Store::Connection c;
    if (!c.open(address))
        die("connect", c.errorText());
    // Builds a PostgreSQL array literal, "{a,b,...}", with one nanosecond stamp in the middle of
    // each month of 2025, so that every month has its partition before the rows arrive.
    QByteArray stamps = "{";
    for (int m = 1; m <= kMonths; ++m)
        stamps += (m > 1 ? "," : "")
            + QByteArray::number(QDateTime(QDate(2025, m, 15), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000000);
    stamps += '}';
    if (!c.command("SELECT vantrel.ensure_month_partitions($1::bigint[])", {Store::Param(stamps)}))
        die("partitions", c.errorText());
    const qint64 yearNs = 365LL * 86400 * kNanosPerSecond;
    // Integer division drops any remainder. With 100,000,000 entries each logger gets 2,000,000,
    // one every 15.768 s.
    const qint64 perLogger = total / kLoggers;
    const qint64 step = yearNs / perLogger;
    // Loggers and sessions are inserted one by one in the same order into a fresh database, so
    // logger l and its session both get id l. The workers below depend on that, as they use one
    // parameter for both ids.
    for (int l = 1; l <= kLoggers; ++l) {
        if (!c.command("INSERT INTO vantrel.loggers (serial_number) VALUES ($1)",
                {Store::Param(QStringLiteral("BIG%1").arg(l))}))
            die("logger", c.errorText());
        if (!c.command("INSERT INTO vantrel.sessions (logger_id, start_ns, end_ns, revolutions, entries, "
                       "content_sha256, metadata, source_file) VALUES ($1, $2, $3, $4, $4, "
                       "sha256($5::bytea), '{}', 'generated')",
                {Store::Param(l), Store::Param(kYearStart), Store::Param(kYearStart + step * (perLogger - 1)),
                    Store::Param(perLogger), Store::Param(QStringLiteral("BIG%1").arg(l))}))
            die("session", c.errorText());
    }
    std::fprintf(stderr, "bench_store: building a store of %lld entries...\n", (long long)(perLogger * kLoggers));
    // Loggers in parallel, a few at a time, as many laptops would.
    std::vector<std::thread> workers;
    const int threads = 5;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            // A connection cannot serve several threads at once, so each worker opens its own.
            Store::Connection wc;
            if (!wc.open(address))
                die("connect", wc.errorText());
            // Worker 0 takes loggers 1, 6, ... 46, worker 1 takes 2, 7, ... 47, and so on: ten
            // each, with no overlap.
            for (int l = 1 + w; l <= kLoggers; l += threads) {
                if (!wc.command("INSERT INTO vantrel.revolution_entries (logger_id, session_id, at_ns, count) "
                                "SELECT $1::integer, $1::integer, $2::bigint + i * $3::bigint, 1 + i % 3 "
                                "FROM generate_series(0::bigint, $4::bigint - 1) AS i",
                        {Store::Param(l), Store::Param(kYearStart), Store::Param(step), Store::Param(perLogger)}))
                    die("entries", wc.errorText());
            }
        });
    }
    for (std::thread &t : workers)
        t.join();
    // Gives the planner fresh statistics and marks pages all-visible, so the report is not timed
    // against a table just loaded. VACUUM cannot run inside a transaction block.
    if (!c.command("VACUUM ANALYZE vantrel.revolution_entries"))
        die("vacuum", c.errorText());
    return address;
}

void BM_Report(benchmark::State &state)
{
    const qint64 total = qEnvironmentVariableIsSet("VANTREL_BENCH_STORE_ENTRIES")
        ? qEnvironmentVariable("VANTREL_BENCH_STORE_ENTRIES").toLongLong()
        : 100000000;
    const QString address = bigStore(total);
    Store::Connection c;
    if (!c.open(address))
        die("connect", c.errorText());
    Store::ReportRequest request;
    // Logger 17, which the EXPLAIN below names by id; change both together. June holds about
    // 164,000 of its entries in the default store, spread over 720 hourly bins.
    request.serial = QStringLiteral("BIG17");
    request.from = QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    request.to = QDateTime(QDate(2025, 7, 1), QTime(0, 0), Qt::UTC);
    request.millisecondsPerBin = 3600000;
    request.unitsPerPulse = 0.1;
    qint64 revolutions = 0;
    for (auto _ : state) {
        const Store::Report r = Store::Reporter(c).run(request);
        if (!r.ok)
            die("report", r.error);
        revolutions = r.total;
    }
    // Counting reads the whole store, so it stays outside the timed loop.
    state.counters["store_entries"] = double(queryCount(c));
    state.counters["month_revolutions"] = double(revolutions);

    static bool explained = false;
    if (!explained) {
        explained = true;
        // SET LOCAL lasts only until the transaction ends, hence the explicit BEGIN and COMMIT.
        c.command("BEGIN");
        c.command("SET LOCAL work_mem = '64MB'");
        // ANALYZE really runs the query. Bins are clamped to 0..719, and the upper bound lies 1 ms
        // past the end: an entry at exactly 1 July 00:00 would be bin 720 and is counted in 719.
        Store::Result plan = c.exec(
            "EXPLAIN (ANALYZE, BUFFERS) SELECT least(greatest((at_ns - $2::bigint) / $3::bigint, 0), $4::bigint) AS k, "
            "sum(count) FROM vantrel.revolution_entries WHERE logger_id = $1 AND at_ns >= $5::bigint "
            "AND at_ns < $6::bigint GROUP BY k ORDER BY k",
            {Store::Param(17), Store::Param(request.from.toMSecsSinceEpoch() * 1000000), Store::Param(3600LL * kNanosPerSecond),
                Store::Param(30 * 24 - 1), Store::Param(request.from.toMSecsSinceEpoch() * 1000000),
                Store::Param(request.to.toMSecsSinceEpoch() * 1000000 + 1000000)});
        c.command("COMMIT");
        std::fprintf(stderr, "bench_store: the report's query:\n");
        for (int r = 0; plan && r < Store::rows(plan); ++r)
            std::fprintf(stderr, "  %s\n", qPrintable(Store::text(plan, r, 0)));
    }
}

} // namespace

// Real time is used because most of the work happens in the server process, which this program's
// CPU time would miss.
BENCHMARK(BM_Push)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PsqlCopy)
    ->Args({1000000, 0})
    ->Args({4000000, 0})
    ->Args({4000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char **argv)
{
    // Under a private server of its own, unless one was given.
    if (!qEnvironmentVariableIsSet("PG_CLUSTER_CONF_ROOT") && !qEnvironmentVariableIsSet("VANTREL_BENCH_PGSERVER")) {
        // A server set up for bulk loads, as an office server would be: room for the write-ahead
        // log between checkpoints, and none kept for replicas.
        setenv("VANTREL_PG_OPTIONS",
            "-o max_wal_size=8GB -o shared_buffers=1GB -o wal_level=minimal -o max_wal_senders=0", 0);
        // The script gets this program's path and arguments as its own. The restarted program must
        // find one of the two variables set, or it would come through here again.
        std::vector<char *> args {const_cast<char *>(VANTREL_WITH_SERVER)};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(VANTREL_WITH_SERVER, args.data());
        // Reached only if execv fails, since on success it does not return.
        std::perror("bench_store: " VANTREL_WITH_SERVER);
        return 1;
    }
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
