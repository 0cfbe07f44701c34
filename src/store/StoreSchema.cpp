/*
 * Builds the store's schema in PostgreSQL and compares a database's version with the one this
 * program knows. init() opens a transaction, takes an advisory lock, reads the version and runs
 * the steps of kMigrations above it; check() only reads. Both rest on currentVersion(), where -1
 * means a failed query and 0 no store. In the SQL, begin_push assigns serial_number to itself on a
 * conflict just to lock the logger's row, so its entries belong in the same transaction. The month
 * partitions must exist before entries are copied, since PostgreSQL refuses a row that fits no
 * partition.
 */
#include "StoreSchema.h"

#include "StoreCategory.h"

namespace Store {

namespace {

// Version 1. Time stamps are bigint nanoseconds since 1970 UTC, the log's own precision (a
// timestamptz holds microseconds); vantrel.ns() and vantrel.time() convert for queries by hand,
// and the view vantrel.revolutions shows them as timestamps.
const char *const kSchemaV1 = R"SQL(
CREATE SCHEMA vantrel;

CREATE TABLE vantrel.schema_info (version integer NOT NULL);
INSERT INTO vantrel.schema_info VALUES (1);

CREATE TABLE vantrel.loggers (
    id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    serial_number text NOT NULL UNIQUE,
    model text,
    revision text,
    last_device_name text,
    last_job_name text,
    last_entry_ns bigint
);

CREATE TABLE vantrel.sessions (
    id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    logger_id integer NOT NULL REFERENCES vantrel.loggers (id),
    session_number integer,
    start_ns bigint NOT NULL,
    end_ns bigint NOT NULL,
    revolutions bigint NOT NULL,
    entries bigint NOT NULL,
    content_sha256 bytea NOT NULL UNIQUE CHECK (length(content_sha256) = 32),
    metadata jsonb NOT NULL,
    source_file text NOT NULL,
    uploaded_at timestamptz NOT NULL DEFAULT now(),
    uploaded_by text NOT NULL DEFAULT session_user,
    UNIQUE (logger_id, start_ns)
);

CREATE TABLE vantrel.revolution_entries (
    logger_id integer NOT NULL,
    session_id integer NOT NULL,
    at_ns bigint NOT NULL,
    count bigint NOT NULL
) PARTITION BY RANGE (at_ns);
-- Per-logger time ranges. A block-range index: the rows of one push land together, in time order,
-- so each range of eight pages stands for a short stretch of one logger's time; a B-tree entry per
-- revolution would cost more than the row itself on every push (COPY three times slower).
CREATE INDEX revolution_entries_logger_time ON vantrel.revolution_entries
    USING brin (logger_id, at_ns) WITH (pages_per_range = 8, autosummarize = on);

CREATE FUNCTION vantrel.ns(t timestamptz) RETURNS bigint
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN (extract(epoch FROM t) * 1000000)::bigint * 1000;
CREATE FUNCTION vantrel.time(ns bigint) RETURNS timestamptz
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN to_timestamp(0) + (div(ns, 1000) * interval '1 microsecond');

CREATE VIEW vantrel.revolutions AS
    SELECT l.serial_number, e.session_id, vantrel.time(e.at_ns) AS at, e.at_ns, e.count
    FROM vantrel.revolution_entries e JOIN vantrel.loggers l ON l.id = e.logger_id;

-- Creates the month partitions that hold the given time stamps (one time stamp per month is
-- enough). Pushers racing for a new month do not collide.
CREATE FUNCTION vantrel.ensure_month_partitions(stamps bigint[]) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    t bigint;
    m timestamp;
    lo bigint;
    hi bigint;
    part text;
    created integer := 0;
BEGIN
    FOR t IN SELECT DISTINCT u FROM unnest(stamps) AS u LOOP
        m := date_trunc('month', to_timestamp(floor(t / 1000000000.0)::double precision) AT TIME ZONE 'UTC');
        part := 'revolution_entries_' || to_char(m, 'YYYYMM');
        IF to_regclass('vantrel.' || part) IS NOT NULL THEN
            CONTINUE;
        END IF;
        -- Makers of partitions take turns (pushers writing entries hold a weaker lock and go on);
        -- taking the lock also brings in what the one before committed.
        LOCK TABLE vantrel.revolution_entries IN SHARE UPDATE EXCLUSIVE MODE;
        IF to_regclass('vantrel.' || part) IS NOT NULL THEN
            CONTINUE;
        END IF;
        lo := (extract(epoch FROM (m AT TIME ZONE 'UTC')) * 1000000)::bigint * 1000;
        hi := (extract(epoch FROM ((m + interval '1 month') AT TIME ZONE 'UTC')) * 1000000)::bigint * 1000;
        BEGIN
            EXECUTE format('CREATE TABLE vantrel.%I PARTITION OF vantrel.revolution_entries FOR VALUES FROM (%s) TO (%s)',
                           part, lo, hi);
            created := created + 1;
        EXCEPTION WHEN duplicate_table THEN
            NULL; -- made by another pusher after all
        END;
    END LOOP;
    RETURN created;
END
$$;

-- The decision of one push, taken under the logger's row lock (held to the end of the caller's
-- transaction, so pushes of one logger take turns):
--   'already'    this very file is stored
--   'covered'    the same session is stored with at least as many entries
--   'superseded' shorter copies of the session were stored; their entries and rows are gone and
--                the new row is in
--   'stored'     a new session row is in
-- The caller then copies the entries under stored_session and commits, or rolls back when
-- nothing is to be written.
CREATE FUNCTION vantrel.begin_push(
    p_serial text, p_model text, p_revision text, p_device_name text, p_job_name text,
    p_session_number integer, p_start_ns bigint, p_end_ns bigint, p_revolutions bigint,
    p_entries bigint, p_sha256 bytea, p_metadata jsonb, p_source_file text,
    OUT outcome text, OUT stored_session integer, OUT stored_logger integer,
    OUT replaced_session integer)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    prior record;
BEGIN
    INSERT INTO vantrel.loggers AS l (serial_number, model, revision)
        VALUES (p_serial, p_model, p_revision)
        ON CONFLICT (serial_number) DO UPDATE SET serial_number = l.serial_number
        RETURNING l.id INTO stored_logger;

    SELECT s.id INTO prior FROM vantrel.sessions s WHERE s.content_sha256 = p_sha256;
    IF FOUND THEN
        outcome := 'already';
        stored_session := prior.id;
        RETURN;
    END IF;

    -- The same session stored before: the same first entry, or the same session number over an
    -- overlapping time (a later download that no longer holds the oldest blocks). A number alone is
    -- not enough: a logger whose flash was made anew counts its sessions from the start again.
    IF EXISTS (SELECT FROM vantrel.sessions s
               WHERE s.logger_id = stored_logger AND s.entries >= p_entries
                 AND (s.start_ns = p_start_ns
                      OR (s.session_number = p_session_number AND s.start_ns <= p_end_ns AND s.end_ns >= p_start_ns))) THEN
        outcome := 'covered';
        SELECT s.id INTO stored_session FROM vantrel.sessions s
            WHERE s.logger_id = stored_logger AND s.entries >= p_entries
              AND (s.start_ns = p_start_ns
                   OR (s.session_number = p_session_number AND s.start_ns <= p_end_ns AND s.end_ns >= p_start_ns))
            ORDER BY s.entries DESC LIMIT 1;
        RETURN;
    END IF;
    FOR prior IN SELECT s.id, s.start_ns, s.end_ns FROM vantrel.sessions s
                 WHERE s.logger_id = stored_logger
                   AND (s.start_ns = p_start_ns
                        OR (s.session_number = p_session_number AND s.start_ns <= p_end_ns AND s.end_ns >= p_start_ns))
    LOOP
        DELETE FROM vantrel.revolution_entries e
            WHERE e.logger_id = stored_logger AND e.at_ns BETWEEN prior.start_ns AND prior.end_ns
              AND e.session_id = prior.id;
        DELETE FROM vantrel.sessions s WHERE s.id = prior.id;
        replaced_session := prior.id;
    END LOOP;

    INSERT INTO vantrel.sessions (logger_id, session_number, start_ns, end_ns, revolutions, entries,
                                  content_sha256, metadata, source_file)
        VALUES (stored_logger, p_session_number, p_start_ns, p_end_ns, p_revolutions, p_entries,
                p_sha256, p_metadata, p_source_file)
        ON CONFLICT (content_sha256) DO NOTHING
        RETURNING id INTO stored_session;
    IF stored_session IS NULL THEN
        outcome := 'already';
        RETURN;
    END IF;

    UPDATE vantrel.loggers l SET
            model = coalesce(p_model, l.model),
            revision = coalesce(p_revision, l.revision),
            last_device_name = coalesce(p_device_name, l.last_device_name),
            last_job_name = coalesce(p_job_name, l.last_job_name),
            last_entry_ns = p_end_ns
        WHERE l.id = stored_logger AND (l.last_entry_ns IS NULL OR l.last_entry_ns <= p_end_ns);
    outcome := CASE WHEN replaced_session IS NULL THEN 'stored' ELSE 'superseded' END;
END
$$;

REVOKE ALL ON FUNCTION vantrel.ensure_month_partitions(bigint[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION vantrel.begin_push(text, text, text, text, text, integer, bigint, bigint, bigint,
                                          bigint, bytea, jsonb, text) FROM PUBLIC;
)SQL";

// One upgrade step. The steps stand in rising order of toVersion, because init() runs them front
// to back and records the version after each, so the last one run decides which version the store
// reports.
struct Migration {
    int toVersion;
    const char *sql;
};
// Each step takes the store from the version before to toVersion; new versions add a step.
const Migration kMigrations[] = {{1, kSchemaV1}};

} // namespace

// Asks in two queries, because selecting from a table that does not exist is an error in
// PostgreSQL, and an error inside init()'s transaction would make the statements after it fail
// until a rollback. to_regclass() gives null for an unknown name instead. A failed query yields -1
// and leaves the reason on the connection for the caller to fetch.
int Schema::currentVersion(Connection &connection)
{
    Result exists = connection.exec("SELECT to_regclass('vantrel.schema_info') IS NOT NULL");
    if (!exists)
        return -1;
    // PostgreSQL's text form of a boolean is t or f.
    if (text(exists, 0, 0) != QLatin1String("t"))
        return 0;
    Result version = connection.exec("SELECT max(version) FROM vantrel.schema_info");
    if (!version)
        return -1;
    // max() over an empty table still returns one row, with null in it, so a version table without
    // a row reads as 0.
    return isNull(version, 0, 0) ? 0 : int(integer(version, 0, 0));
}

// Everything from reading the version to the last step happens in one transaction, and PostgreSQL
// takes DDL back on rollback, so a step that fails halfway leaves the store as it was. Every
// return after BEGIN has to end the transaction, or the connection would stay inside it and keep
// the advisory lock. *found stays -1 when the version could not be read; *error is written only
// for Failed and TooNew.
Schema::InitOutcome Schema::init(Connection &connection, int *found, QString *error)
{
    *found = -1;
    // The error text is taken before the ROLLBACK, which is a command of its own on the same
    // connection. When BEGIN itself was refused there is no transaction to end, and PostgreSQL
    // answers the ROLLBACK with a mere warning.
    const auto failed = [&] {
        *error = connection.errorText();
        connection.command("ROLLBACK");
        return InitOutcome::Failed;
    };
    if (!connection.command("BEGIN"))
        return failed();
    // Two inits at once take turns; the second finds the first one's work.
    if (!connection.command("SELECT pg_advisory_xact_lock(7365912, 0)"))
        return failed();
    // Read under the lock, not before it: of two inits on an empty database, the second waits,
    // then finds version 1 (at the default isolation level) and ends as AlreadyCurrent instead of
    // running CREATE SCHEMA again.
    const int version = currentVersion(connection);
    *found = version;
    if (version < 0)
        return failed();
    if (version > Version) {
        // Nothing was written; the rollback ends the transaction and frees the advisory lock.
        connection.command("ROLLBACK");
        *error = QStringLiteral("the store's schema is version %1, newer than this program knows (%2); "
                                "update the program")
                     .arg(version)
                     .arg(Version);
        return InitOutcome::TooNew;
    }
    if (version == Version) {
        connection.command("ROLLBACK");
        return InitOutcome::AlreadyCurrent;
    }
    for (const Migration &m : kMigrations) {
        // From version 0 the step to 1 runs, as 1 <= 0 is false. A step at or below the version
        // found is skipped, since its tables are there already.
        if (m.toVersion <= version)
            continue;
        // A step's text holds many statements, more than a parameterized PostgreSQL query may
        // carry, so it goes through script() and takes no parameters.
        if (!connection.script(m.sql))
            return failed();
        // Needs no WHERE, as the table has a single row. The first step inserts that row with 1
        // itself, so this writes the same value again; a later step gets its number recorded here.
        if (!connection.command("UPDATE vantrel.schema_info SET version = $1", {Param(m.toVersion)}))
            return failed();
    }
    // Until here other sessions see none of the new tables. The commit also releases the advisory
    // lock and lets a waiting init go on.
    if (!connection.command("COMMIT"))
        return failed();
    qCInfo(lcStore) << "Store schema" << (version == 0 ? "created" : "migrated") << "[version:" << Version << "]";
    return version == 0 ? InitOutcome::Created : InitOutcome::Migrated;
}

// Opens no transaction and takes no advisory lock, so it reports the store as it stands at that
// moment. The order of the tests matters: -1 and 0 are both below Version and would be taken for
// an old store if that test came first. *found is set on every path, *error only with a failure.
Failure Schema::check(Connection &connection, int *found, QString *error)
{
    const int version = currentVersion(connection);
    *found = version;
    if (version < 0) {
        *error = connection.errorText();
        // The version is unknown here, so the connection's own kind of failure goes up;
        // SchemaMissing would wrongly send the user to init.
        return connection.failure();
    }
    if (version == 0) {
        *error = QStringLiteral("the database holds no office store; run 'vantrel store init'");
        return Failure::SchemaMissing;
    }
    if (version > Version) {
        *error = QStringLiteral("the store's schema is version %1, newer than this program knows (%2); "
                                "update the program")
                     .arg(version)
                     .arg(Version);
        return Failure::SchemaTooNew;
    }
    // An older store shares SchemaMissing with an absent one, since init is the remedy for both;
    // *found is above 0 here and tells them apart.
    if (version < Version) {
        *error = QStringLiteral("the store's schema is version %1; run 'vantrel store init' to update it")
                     .arg(version);
        return Failure::SchemaMissing;
    }
    return Failure::None;
}

} // namespace Store
