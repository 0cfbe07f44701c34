#!/usr/bin/env bash
# The tour of the command-line tool against the virtual logger: device info, the session list, the
# download of every session, then a grouped CSV and an XLSX export of the first one. Everything it
# writes goes to <build>/demo, and the paths are printed at the end.
set -euo pipefail
build=${1:-build}
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
cli="$build/src/cli/vantrel"
out="$(cd "$build" && pwd)/demo"

if [ ! -x "$cli" ]; then
  echo "The command-line tool is not part of this build ($cli is missing)." >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/logs" "$out/exports"
port="$out/ttyVL0"

flags=(--link "$port" --name "Demo Pump 3" --serial VLDEMO01)
# A recorded history, when this build of the simulator has its flash model. The help text is read
# whole first: a pipe into `grep -q` could end the writer with SIGPIPE, which pipefail reports as
# a failure, and the tour would then claim there is no flash model.
help_text="$("$vlogger" --help 2>&1 || true)"
if [[ $help_text == *--sessions* ]]; then
  flags+=(--sessions 3 --days 2 --flash-image "$out/flash.img")
  have_flash=1
else
  have_flash=0
fi

"$vlogger" "${flags[@]}" >"$out/virtual-logger.out" 2>"$out/virtual-logger.err" &
vlogger_pid=$!
trap 'kill "$vlogger_pid" 2>/dev/null || true; wait "$vlogger_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 150); do
  grep -q 'VIRTUAL-LOGGER READY' "$out/virtual-logger.out" 2>/dev/null && break
  kill -0 "$vlogger_pid" 2>/dev/null || { cat "$out/virtual-logger.err" >&2; exit 1; }
  sleep 0.1
done
grep -q 'VIRTUAL-LOGGER READY' "$out/virtual-logger.out" || { echo "The virtual logger did not start." >&2; exit 1; }

step() { printf '\n$'; printf ' %q' "$@"; printf '\n'; }

echo "Virtual logger running on $port"
step vantrel device info --port "$port"
"$cli" device info --port "$port"

if [ "$have_flash" = 0 ]; then
  echo
  echo "This build of the virtual logger has no flash model yet, so there are no sessions to list,"
  echo "download or export. Written so far: nothing."
  exit 0
fi

step vantrel sessions list --port "$port"
"$cli" sessions list --port "$port"

step vantrel sessions download --port "$port" --all --dir "$out/logs"
mapfile -t logs < <("$cli" sessions download --port "$port" --all --dir "$out/logs")
printf '%s\n' "${logs[@]}"
if [ "${#logs[@]}" -eq 0 ]; then
  echo "The logger holds no sessions."
  exit 0
fi

first="${logs[0]}"
base="$(basename "${first%.*}")"
step vantrel log info "$first"
"$cli" log info "$first"

# The simulated meter moves a tenth of a gallon per revolution.
volume=(--unit Gallons --units-per-pulse 0.1)
step vantrel log export "$first" --format grouped --interval 900 "${volume[@]}" --out "$out/exports/${base}_grouped_900s.csv"
grouped="$("$cli" log export "$first" --format grouped --interval 900 "${volume[@]}" --out "$out/exports/${base}_grouped_900s.csv")"
echo "$grouped"
step vantrel log export "$first" --format xlsx --interval 900 "${volume[@]}" --out "$out/exports/${base}.xlsx"
xlsx="$("$cli" log export "$first" --format xlsx --interval 900 "${volume[@]}" --out "$out/exports/${base}.xlsx")"
echo "$xlsx"

echo
echo "Files written:"
printf '  %s\n' "${logs[@]}" "$grouped" "$xlsx"
