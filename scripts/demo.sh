#!/usr/bin/env bash
# The demo: the virtual logger with recorded sessions, then the desktop utility connected to it
# (or, without a display, a tour of the command-line tool).
set -euo pipefail
build=${1:-build}
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
app="$build/src/app/vantrel-utility"
cli="$build/src/cli/vantrel"

if [ ! -x "$vlogger" ]; then
  echo "The demo starts the virtual logger and connects the utility to it; the virtual logger is"
  echo "not part of this build yet, so there is nothing to connect to. Built so far:"
  for t in "$app" "$cli"; do [ -x "$t" ] && echo "  $t"; done
  exit 0
fi
exec bash scripts/demo-run.sh "$build"
