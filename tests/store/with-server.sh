#!/usr/bin/env bash
# Runs a command against a private PostgreSQL server of its own: pg_virtualenv makes a throw-away
# cluster in a temporary folder (as root the server runs as the postgres user), sets PGHOST, PGPORT,
# PGUSER and PGPASSWORD for the command, and removes the cluster afterwards. The port is a free one
# chosen here, so that test runs side by side never meet.
set -euo pipefail
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export PGPORT=$port
# The cluster's own messages go to standard error; the test's output stays as it is.
# VANTREL_PG_OPTIONS: more "-o setting=value" for the server (the benchmarks' bulk-load settings).
# shellcheck disable=SC2086
exec pg_virtualenv -t ${VANTREL_PG_OPTIONS:-} "$@"
