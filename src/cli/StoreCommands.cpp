// store init, store check, store push, store report: the office store on PostgreSQL.

#include "CommandLineTool.h"
#include "Console.h"
#include "OptionValues.h"
#include "ProgressMeter.h"
#include "StoreConnection.h"
#include "StorePush.h"
#include "StoreReport.h"
#include "StoreSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

namespace Cli {

namespace {

// Runs the four store commands, each a function that turns a CommandContext into an exit code,
// from registration at the end of the file to the printed answer. Every command opens its own
// connection for the length of one run. Push and report pass the schema check before they touch
// the store's data, while init creates or updates that schema and so goes without the check. Local
// input is examined before connecting, so a usage mistake is reported without needing the server.
// Results go to the console as text or, with --json, as one object.
const QString kDbHelp = QStringLiteral(
    "The store is a PostgreSQL database: --db takes a libpq connection string or URI\n"
    "(\"host=office dbname=vantrel sslmode=verify-full\", \"postgresql://tech@office/vantrel\",\n"
    "\"service=office\"); without it libpq's environment decides (PGHOST, PGPORT, PGDATABASE,\n"
    "PGSERVICE, PGSSLMODE, ...), as for psql. Passwords come from the password file (~/.pgpass or\n"
    "PGPASSFILE), the service file or PGPASSWORD, never from --db.");

// Shared by all four commands, so the option keeps one name and one description. Init and check
// use it directly as their options callback; push and report call it from their own lambdas before
// adding further options.
void addDbOption(QCommandLineParser &p)
{
    p.addOption({QStringLiteral("db"), QStringLiteral("libpq connection string, URI or service=NAME."),
        QStringLiteral("ADDRESS")});
}

// Connects to --db; on failure the exit code (the message is out). A password in --db is a usage
// error: it would be readable in the process list and kept in the shell's history.
std::optional<int> connectStore(CommandContext &ctx, Store::Connection &connection)
{
    // An absent --db leaves the choice of server to libpq's environment. Both checks on the text
    // come before open(), so a malformed address or one holding a password ends as a usage error
    // without a connection attempt.
    const QString address = ctx.value(QStringLiteral("db"));
    const QString parseError = Store::Connection::addressError(address);
    if (!parseError.isEmpty())
        return ctx.usage(QStringLiteral("--db: %1").arg(parseError));
    if (Store::Connection::addressHoldsPassword(address))
        return ctx.usage(QStringLiteral("--db holds a password; keep it out of the command line: use the "
                                        "password file (~/.pgpass or PGPASSFILE), a service file or PGPASSWORD"));
    if (!connection.open(address))
        return ctx.fail(QStringLiteral("cannot reach the store: %1: %2")
                            .arg(Store::failureWords(connection.failure()), connection.errorText()));
    // An empty optional means success and a filled one means stop. Callers test whether a code is
    // present, not its value, so even an exit code of zero would end the command.
    return std::nullopt;
}

// Needs an open connection, so it follows connectStore, and it returns in the same way: empty to
// go on, otherwise the exit code with the message already reported. The version found is not
// handed back; on success callers can rely on Store::Schema::Version.
std::optional<int> checkSchema(CommandContext &ctx, Store::Connection &connection)
{
    int version = 0;
    QString error;
    const Store::Failure failure = Store::Schema::check(connection, &version, &error);
    if (failure == Store::Failure::None)
        return std::nullopt;
    return ctx.fail(QStringLiteral("%1: %2").arg(Store::failureWords(failure), error));
}

// Both refusals return from inside the switch, so the code after it sees only Created, Migrated or
// AlreadyCurrent. All three end in ExitSuccess, which lets a script run init repeatedly.
int runInit(CommandContext &ctx)
{
    Store::Connection connection;
    if (const auto code = connectStore(ctx, connection))
        return *code;
    int found = 0;
    QString error;
    const Store::Schema::InitOutcome outcome = Store::Schema::init(connection, &found, &error);
    QString text;
    // There is no default branch: an outcome added to the enum without a case here would leave the
    // text empty and reach the name table below.
    switch (outcome) {
    case Store::Schema::InitOutcome::Failed:
        return ctx.fail(QStringLiteral("the store could not be created: %1").arg(error));
    case Store::Schema::InitOutcome::TooNew:
        return ctx.fail(error);
    case Store::Schema::InitOutcome::Created:
        text = QStringLiteral("created the store (schema version %1)").arg(Store::Schema::Version);
        break;
    case Store::Schema::InitOutcome::Migrated:
        text = QStringLiteral("updated the store from schema version %1 to %2").arg(found).arg(Store::Schema::Version);
        break;
    case Store::Schema::InitOutcome::AlreadyCurrent:
        text = QStringLiteral("the store is up to date (schema version %1)").arg(Store::Schema::Version);
        break;
    }
    // Indexed by the numeric value of the outcome, so the order must follow the enumerators
    // Created, Migrated, AlreadyCurrent, counted from zero. Failed and TooNew have no entry and
    // must have returned before this point.
    static const char *const names[] = {"created", "migrated", "current"};
    if (ctx.json())
        ctx.console.printJson(QJsonObject {{QStringLiteral("outcome"), QLatin1String(names[int(outcome)])},
            {QStringLiteral("version"), Store::Schema::Version}, {QStringLiteral("previousVersion"), found}});
    else
        ctx.console.print(text);
    return ExitSuccess;
}

// Changes nothing itself: it connects, compares the schema and reports. A failure in either step
// has already been put into words by the helper, so only its code is passed on.
int runCheck(CommandContext &ctx)
{
    Store::Connection connection;
    if (const auto code = connectStore(ctx, connection))
        return *code;
    if (const auto code = checkSchema(ctx, connection))
        return *code;
    if (ctx.json())
        ctx.console.printJson(
            QJsonObject {{QStringLiteral("ok"), true}, {QStringLiteral("version"), Store::Schema::Version}});
    else
        ctx.console.print(QStringLiteral("the store is ready (schema version %1)").arg(Store::Schema::Version));
    return ExitSuccess;
}

// The files named, a folder standing for the ".rlog" files in it and below it, in name order.
QStringList pushFiles(const QStringList &arguments)
{
    QStringList files;
    for (const QString &argument : arguments) {
        // Anything that is not a folder is taken as named, whatever its suffix and even if it does
        // not exist; the push then reports the trouble for that file alone.
        if (!QFileInfo(argument).isDir()) {
            files << argument;
            continue;
        }
        QStringList inFolder;
        QDirIterator it(argument, {QStringLiteral("*.rlog")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            inFolder << it.next();
        // The directory iterator promises no order, so sorting makes runs repeatable. Only the
        // files of one folder are sorted, and the order of the arguments stays: with b.rlog and a
        // folder d holding 2.rlog and 1.rlog, the list is b.rlog, d/1.rlog, d/2.rlog.
        inFolder.sort();
        files << inFolder;
    }
    return files;
}

// Pushes the files one by one and carries on after a failure, so one bad log does not hold back
// the rest. The exit code is a failure as soon as one file was not stored, even if the others
// were.
int runPush(CommandContext &ctx)
{
    const QStringList files = pushFiles(ctx.arguments());
    // At least one argument is required at registration, so an empty list means that the arguments
    // were all folders without a matching file.
    if (files.isEmpty())
        return ctx.fail(QStringLiteral("no .rlog files in %1").arg(ctx.arguments().join(QStringLiteral(", "))));
    Store::Connection connection;
    if (const auto code = connectStore(ctx, connection))
        return *code;
    if (const auto code = checkSchema(ctx, connection))
        return *code;

    const QString logger = ctx.value(QStringLiteral("logger"));
    Store::Pusher pusher(connection);
    QJsonArray results;
    // One counter for each push outcome, indexed by the enum value: Stored, Superseded, Already,
    // Covered, Refused and Failed. A new outcome needs a larger array and a place in the JSON
    // totals.
    int counts[6] = {};
    bool failed = false;
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files[i];
        Store::PushResult r;
        // Asked again before each file, because the connection can drop during a push. The
        // remaining files then fail at once without an attempt, yet each still gets its message,
        // its count and its JSON entry.
        if (!connection.isOpen()) {
            r.outcome = Store::PushResult::Failed;
            r.error = QStringLiteral("the connection to the store was lost");
        } else {
            // The meter lives only in this block, so it is finished and gone before the warning,
            // error or result for the file is printed. The index starts at zero, so the first of
            // three files reads "1 of 3".
            ProgressMeter meter(ctx.console,
                QStringLiteral("Pushing %1 (%2 of %3)").arg(QFileInfo(file).fileName()).arg(i + 1).arg(files.size()),
                false);
            r = pusher.push(file, logger, [&meter](qint64 done, qint64 total) { meter.update(done, total); });
            meter.finish(r.ok());
        }
        ++counts[r.outcome];
        if (!r.warning.isEmpty())
            ctx.console.note(QStringLiteral("vantrel: warning: %1").arg(r.warning));
        if (!r.ok()) {
            failed = true;
            // A refusal's text is printed as it stands; any other failure gets the file name and
            // "not stored" in front. Errors are reported this way with --json too, in addition to
            // the entry in the object.
            ctx.console.error(r.outcome == Store::PushResult::Refused
                    ? r.error
                    : QStringLiteral("%1: not stored: %2").arg(file, r.error));
        } else if (!ctx.json()) {
            ctx.console.print(QStringLiteral("%1: %2 (logger %3, %4 entries, %5 revolutions)")
                                  .arg(file, r.outcomeText(), Console::oneLine(r.serial))
                                  .arg(r.entries)
                                  .arg(r.revolutions));
        }
        // Built for every file in both modes, but printed only with --json. The session fields
        // appear only on success and the error text only on failure, so readers should look at the
        // outcome first.
        QJsonObject o {{QStringLiteral("file"), file}, {QStringLiteral("outcome"), r.outcomeName()}};
        if (r.ok()) {
            o.insert(QStringLiteral("logger"), r.serial);
            o.insert(QStringLiteral("sessionId"), r.sessionId);
            o.insert(QStringLiteral("entries"), double(r.entries));
            o.insert(QStringLiteral("revolutions"), double(r.revolutions));
            // The key is left out when no earlier session was replaced, so its presence alone
            // tells a replacement.
            if (r.replacedSessionId)
                o.insert(QStringLiteral("replacedSessionId"), r.replacedSessionId);
        } else {
            o.insert(QStringLiteral("error"), r.error);
        }
        results.append(o);
    }
    if (ctx.json()) {
        // Six outcomes fold into four totals that add up to the number of files. One file stored,
        // one covered and one refused give stored 1, superseded 0, already 1, failed 1, and the
        // exit code is a failure.
        ctx.console.printJson(QJsonObject {{QStringLiteral("files"), results},
            {QStringLiteral("stored"), counts[Store::PushResult::Stored]},
            {QStringLiteral("superseded"), counts[Store::PushResult::Superseded]},
            {QStringLiteral("already"), counts[Store::PushResult::Already] + counts[Store::PushResult::Covered]},
            {QStringLiteral("failed"), counts[Store::PushResult::Refused] + counts[Store::PushResult::Failed]}});
    }
    return failed ? ExitFailure : ExitSuccess;
}

// Checks every option first, then lets the reporter compute, and delivers the result in one of
// four ways: JSON with rows, JSON with a path, the path alone, or the CSV on standard output.
int runReport(CommandContext &ctx)
{
    Store::ReportRequest request;
    request.serial = ctx.value(QStringLiteral("logger"));
    if (request.serial.isEmpty())
        return ctx.usage(QStringLiteral("--logger is required"));
    // Both ends of the range go through the same checks; the name picks which field of the request
    // receives the time. The first missing or unreadable one ends the command.
    for (const char *name : {"from", "to"}) {
        if (!ctx.isSet(QLatin1String(name)))
            return ctx.usage(QStringLiteral("--%1 is required").arg(QLatin1String(name)));
        const auto t = parseDateTime(ctx.value(QLatin1String(name)));
        if (!t)
            return ctx.usage(QStringLiteral("--%1: not a date and time: '%2'")
                                 .arg(QLatin1String(name), ctx.value(QLatin1String(name))));
        (qstrcmp(name, "from") == 0 ? request.from : request.to) = *t;
    }
    // The default is also stated in the option's help text, so change both together.
    qint64 intervalSeconds = 10;
    if (ctx.isSet(QStringLiteral("interval"))) {
        // The upper limit keeps the milliseconds within 32 bits: 4294967 s gives 4294967000, below
        // the maximum of 4294967295, while one second more would give 4294968000 and wrap around.
        const auto v = parseInteger(ctx.value(QStringLiteral("interval")), 0, 4294967);
        if (!v)
            return ctx.usage(QStringLiteral("--interval: whole seconds from 0 to 4294967 expected"));
        intervalSeconds = *v;
    }
    // As `log export`: 0 means one second.
    request.millisecondsPerBin = quint32(std::max<qint64>(1, intervalSeconds) * 1000);
    request.unit = ctx.value(QStringLiteral("unit"));
    if (ctx.isSet(QStringLiteral("units-per-pulse"))) {
        // Left unset without the option, which tells the reporter to find the volume per
        // revolution itself. The value actually used is read back from the report, not from the
        // request.
        request.unitsPerPulse = parseNumber(ctx.value(QStringLiteral("units-per-pulse")));
        if (!request.unitsPerPulse)
            return ctx.usage(QStringLiteral("--units-per-pulse: not a number"));
        if (*request.unitsPerPulse <= 0.0)
            return ctx.usage(QStringLiteral("--units-per-pulse: must be positive"));
    }
    const QString out = ctx.value(QStringLiteral("out"));

    Store::Connection connection;
    if (const auto code = connectStore(ctx, connection))
        return *code;
    if (const auto code = checkSchema(ctx, connection))
        return *code;
    Store::Reporter reporter(connection);
    const Store::Report report = reporter.run(request);
    if (!report.ok)
        return ctx.fail(report.error);

    QString path;
    // The file is written before any output, so a failed write prints neither a path nor JSON. A
    // non-empty path afterwards marks that the file exists and steers the branches below.
    if (!out.isEmpty()) {
        if (!Store::writeGroupedCsv(report, out))
            return ctx.fail(QStringLiteral("cannot write %1 (unwritable folder or disk full)").arg(out));
        path = QFileInfo(out).absoluteFilePath();
    }
    if (ctx.json()) {
        // The range, unit and volume per revolution come from the report, which holds the values
        // it was computed with. The total volume is the total count times that factor, not a sum
        // of the rows: 250 revolutions at 0.05 give 12.5.
        QJsonObject o {{QStringLiteral("logger"), request.serial},
            {QStringLiteral("from"), formatLocal(QDateTime::fromMSecsSinceEpoch(report.lowMs))},
            {QStringLiteral("to"), formatLocal(QDateTime::fromMSecsSinceEpoch(report.highMs))},
            {QStringLiteral("intervalSeconds"), double(report.millisecondsPerBin / 1000)},
            {QStringLiteral("unit"), report.unit}, {QStringLiteral("unitsPerPulse"), report.unitsPerPulse},
            {QStringLiteral("intervals"), double(report.counts.size())},
            {QStringLiteral("totalRevolutions"), double(report.total)},
            {QStringLiteral("totalVolume"), double(report.total) * report.unitsPerPulse}};
        if (!path.isEmpty()) {
            o.insert(QStringLiteral("path"), path);
        } else {
            // The rows are included only when no file was written, since otherwise the path leads
            // to them.
            QJsonArray intervals;
            for (size_t k = 0; k < report.counts.size(); ++k) {
                // The index is widened first so the product is 64-bit. With 10 s intervals, row 3
                // starts 30000 ms after the first, and row 429497 would already lie beyond 32
                // bits.
                const qint64 ms = report.firstBinMs + qint64(k) * report.millisecondsPerBin;
                intervals.append(QJsonObject {{QStringLiteral("start"), formatLocal(QDateTime::fromMSecsSinceEpoch(ms))},
                    {QStringLiteral("revolutions"), double(report.counts[k])},
                    {QStringLiteral("volume"), double(report.counts[k]) * report.unitsPerPulse}});
            }
            o.insert(QStringLiteral("rows"), intervals);
        }
        ctx.console.printJson(o);
        return ExitSuccess;
    }
    if (!path.isEmpty()) {
        ctx.console.print(path);
        return ExitSuccess;
    }
    // No --out: the CSV itself on standard output, as the export would have written it.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("report.csv"));
    QFile csv(file);
    // The order matters: the folder must exist before the file is written, and the file must be
    // complete before it is opened for reading. Evaluation stops at the first failure.
    if (!folder.isValid() || !Store::writeGroupedCsv(report, file) || !csv.open(QIODevice::ReadOnly))
        return ctx.fail(QStringLiteral("cannot write the report to a temporary file"));
    // The whole report is read into memory before the temporary folder is removed on return. The
    // file object is declared after the folder, so it closes first and does not block the removal.
    const QByteArray bytes = csv.readAll();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return ExitSuccess;
}

} // namespace

// Appends the definitions by value, so the locals may go out of scope; nothing runs until the tool
// calls a definition's run function. Each sets json because its function answers ctx.json().
void addStoreCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition init;
    init.name = QStringLiteral("store init");
    init.summary = QStringLiteral("Create the office store's tables in a PostgreSQL database, or update them");
    init.details = QStringLiteral("A second init leaves an up-to-date store as it is; a store made by a newer\n"
                                  "program is refused.\n\n")
        + kDbHelp;
    init.json = true;
    init.options = addDbOption;
    init.run = runInit;
    commands << init;

    CommandDefinition check;
    check.name = QStringLiteral("store check");
    check.summary = QStringLiteral("Connect to the office store and check its schema");
    check.details = QStringLiteral("Says what failed: server unreachable, login refused, schema missing or\n"
                                   "schema too new.\n\n")
        + kDbHelp;
    check.json = true;
    check.options = addDbOption;
    check.run = runCheck;
    commands << check;

    CommandDefinition push;
    push.name = QStringLiteral("store push");
    push.synopsis = QStringLiteral("FILE.rlog|DIR...");
    push.summary = QStringLiteral("Store saved sessions in the office store (again: nothing is written twice)");
    push.details = QStringLiteral(
        "Each log is checked as 'log info' checks it and written in one transaction. A file already in\n"
        "the store is skipped (\"already in the store\", still a success); a longer download of a session\n"
        "already stored (same logger, same first entry) replaces the shorter copy. A folder stands for\n"
        "the .rlog files in it and below it. A log without a \"Logger Serial\" needs --logger.\n\n")
        + kDbHelp;
    push.minArguments = 1;
    // That is 1048576 arguments, in practice no limit, so a shell may expand a wildcard into a
    // long list of files.
    push.maxArguments = 1 << 20;
    push.json = true;
    push.options = [](QCommandLineParser &p) {
        addDbOption(p);
        p.addOption({QStringLiteral("logger"),
            QStringLiteral("Serial number for logs that carry no \"Logger Serial\"."), QStringLiteral("SERIAL")});
    };
    push.run = runPush;
    commands << push;

    CommandDefinition report;
    report.name = QStringLiteral("store report");
    report.summary = QStringLiteral("Revolutions and volume per interval of one logger, from the office store");
    report.details = QStringLiteral(
        "Computed by the server and written in the layout of 'log export --format grouped'; for a range\n"
        "inside one log the two files are the same. The logger is its serial number (the logs' \"Logger\n"
        "Serial\"). --unit defaults to the newest session's \"Meter Reading Unit\" (Gallons when missing);\n"
        "without --units-per-pulse the volume per revolution comes from that session's readings, as\n"
        "'log export' takes it from a log. --from and --to take local times such as 2024-05-01T10:00:00.\n"
        "Without --out the CSV goes to standard output.\n\n")
        + kDbHelp;
    report.json = true;
    report.options = [](QCommandLineParser &p) {
        addDbOption(p);
        p.addOption({QStringLiteral("logger"), QStringLiteral("The logger's serial number."), QStringLiteral("SERIAL")});
        p.addOption({QStringLiteral("from"), QStringLiteral("Report from this local time."), QStringLiteral("TIME")});
        p.addOption({QStringLiteral("to"), QStringLiteral("Report up to this local time."), QStringLiteral("TIME")});
        p.addOption({QStringLiteral("interval"), QStringLiteral("Interval in whole seconds (0 means 1) [10]."),
            QStringLiteral("SECONDS")});
        p.addOption({QStringLiteral("unit"), QStringLiteral("Volume unit name written with the volumes."),
            QStringLiteral("NAME")});
        p.addOption({QStringLiteral("units-per-pulse"), QStringLiteral("Volume per revolution."), QStringLiteral("X")});
        p.addOption({QStringLiteral("out"), QStringLiteral("The CSV file to write."), QStringLiteral("PATH")});
    };
    report.run = runReport;
    commands << report;
}

} // namespace Cli
