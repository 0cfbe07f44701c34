#!/usr/bin/env bash
# The demo: the virtual logger with recorded sessions and a tour of the command-line tool against
# it (device info, session list, download of every session, a grouped CSV and an XLSX export). The
# desktop utility is not started yet: the tour runs with or without a display.
set -euo pipefail
build=${1:-build}
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
cli="$build/src/cli/vantrel"

if [ ! -x "$vlogger" ]; then
  echo "The demo runs against the virtual logger, which is not part of this build yet."
  [ -x "$cli" ] && echo "Built so far: $cli (try '$cli --help')."
  exit 0
fi
exec bash scripts/demo-run.sh "$build"
