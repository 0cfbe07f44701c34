#!/usr/bin/env bash
# The demo. With a display: the virtual logger with recorded sessions and the desktop program
# connected to it; closing the program stops the logger. Without a display: a tour of the
# command-line tool against the virtual logger (device info, session list, download of every
# session, a grouped CSV and an XLSX export).
set -euo pipefail
build=${1:-build}
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
cli="$build/src/cli/vantrel"
utility="$build/src/app/vantrel-utility"

if [ ! -x "$vlogger" ]; then
  echo "The demo runs against the virtual logger, which is not part of this build yet."
  [ -x "$cli" ] && echo "Built so far: $cli (try '$cli --help')."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec bash scripts/demo-run.sh "$build"
fi
exec bash scripts/demo-desktop.sh "$build"
