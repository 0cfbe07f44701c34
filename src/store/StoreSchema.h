#pragma once

// The store's tables, created and migrated by `vantrel store init`, in the schema "vantrel":
//
//   schema_info          the schema's version (one row)
//   loggers              one row per logger serial number: model, revision, its latest device and
//                        job names
//   sessions             one row per stored session: logger, session number (when the file name
//                        tells it), first and last entry time, revolutions, entries, the SHA-256
//                        of the file (unique), the metadata as JSON, the file's name, who pushed it
//                        and when; unique per (logger, first entry time), the session's identity
//   revolution_entries   (logger, session, time stamp in ns since 1970 UTC, count), partitioned by
//                        month of the time stamp, indexed by (logger, time stamp) in block ranges
//
// Pushes go through two functions of the schema (ensure_month_partitions, begin_push) that run
// with the owner's rights, so a technician's role needs neither CREATE nor DELETE.

#include "StoreConnection.h"

#include <QString>

namespace Store {

class Schema {
public:
    // The version this program creates and understands.
    static constexpr int Version = 1;

    // The store's version: 0 when there is no store in the database, -1 on an error.
    static int currentVersion(Connection &connection);

    enum class InitOutcome { Created, Migrated, AlreadyCurrent, TooNew, Failed };
    // Creates or migrates the schema in one transaction; a store at this version is left alone,
    // a newer one is refused. *found gets the version found before.
    static InitOutcome init(Connection &connection, int *found, QString *error);

    // Checks that the store exists and is at this version: Failure::None, SchemaMissing,
    // SchemaTooNew, or the connection's failure.
    static Failure check(Connection &connection, int *found, QString *error);
};

} // namespace Store
