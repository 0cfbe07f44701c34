#!/usr/bin/env bash
# The desktop demo: the virtual logger with a recorded history on a stable port, and the desktop
# program connected to it. The logger lives exactly as long as the program.
set -euo pipefail
build=${1:-build}
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
utility="$build/src/app/vantrel-utility"
out="$(cd "$build" && pwd)/demo"
mkdir -p "$out"
port="$out/ttyVL0"

# The logger exits when its standard input closes, so it cannot outlive this script.
exec 3> >(exec "$vlogger" --exit-on-stdin-eof --link "$port" --name "Demo Pump 3" --serial VLDEMO01 --calibrated \
  --sessions 3 --days 2 --flash-image "$out/flash.img" --state "$out/virtual-logger-state.json" \
  >"$out/virtual-logger.out" 2>"$out/virtual-logger.err")
vlogger_pid=$!
trap 'exec 3>&-; wait "$vlogger_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 150); do
  grep -q 'VIRTUAL-LOGGER READY' "$out/virtual-logger.out" 2>/dev/null && break
  sleep 0.1
done
grep -q 'VIRTUAL-LOGGER READY' "$out/virtual-logger.out" || { cat "$out/virtual-logger.err" >&2; exit 1; }

echo "Virtual logger running on $port (it stops when the program closes)."
echo "Starting: $utility --port $port"
"$utility" --port "$port" || true
