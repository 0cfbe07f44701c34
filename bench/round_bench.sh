#!/usr/bin/env bash
# The technician's round with `vantrel round` against virtual loggers paced at 115200 baud:
#  - plug to first session byte: from the virtual logger's start (its link appears in the watched
#    folder of a running round) to the logger sending the first sector of the first session the
#    round downloads (connect, identify, clock, quiet, mount and list included). Goal: under 2 s.
#  - three loggers on three ports at once against one alone: the bytes saved per second, the
#    three together over the one. Goal: at least 2.8x (each line is its own limit).
#  - a download cut by an unplug and continued after the replug against an uninterrupted one:
#    the sectors of the session the logger sent, counted at the logger. Goal: at most 1.02x.
# Each figure is the median of the runs.
#   bench/round_bench.sh [BUILD_DIR]      RUNS=<n> runs of each (default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
runs=${RUNS:-3}
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
tool="$build/src/cli/vantrel"
for p in "$vlogger" "$tool"; do
  [ -x "$p" ] || { echo "missing $p: build first" >&2; exit 2; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command with each line of its standard error written to OUT with the time it arrived
# (seconds since 1970) in front; signals to this process go on to the command.
#   stamped OUT COMMAND...
cat >"$work/stamped.py" <<'EOF2'
import signal, subprocess, sys, time
out = open(sys.argv[1], "w")
child = subprocess.Popen(sys.argv[2:], stderr=subprocess.PIPE)
for s in (signal.SIGINT, signal.SIGTERM):
    signal.signal(s, lambda n, f: child.send_signal(n))
for line in child.stderr:
    out.write(f"{time.time():.6f} {line.decode(errors='replace')}")
    out.flush()
sys.exit(child.wait())
EOF2
stamped=(python3 "$work/stamped.py")

median() { python3 -c '
import sys
t = [l.strip() for l in sys.stdin if l.strip()]
ok = sorted(float(x) for x in t if x != "failed")
print(f"{ok[len(ok) // 2]:.3f}" if ok and len(ok) == len(t) else "failed")'; }

# Starts a paced virtual logger with the flags given; waits for its READY line. Its pid is the last
# of pids.
start_logger() {
  local ready=$1 err=$2
  shift 2
  "${stamped[@]}" "$err" "$vlogger" --pace "$@" >"$ready" &
  pids+=($!)
  for _ in $(seq 200); do grep -q READY "$ready" 2>/dev/null && return 0; sleep 0.025; done
  echo "virtual logger did not start" >&2
  return 1
}

# ---- plug to first session byte
plug_once() {
  local dir="$work/plug-$1"
  mkdir -p "$dir/by-id"
  XDG_DATA_HOME="$dir/data" "${stamped[@]}" "$dir/round.err" "$tool" round --watch "$dir/by-id" --dir "$dir/out" --verbose \
    >"$dir/round.out" &
  local round=$!
  sleep 1
  start_logger "$dir/ready" "$dir/vlogger.err" --sessions 2 --days 1 --verbose --link "$dir/by-id/usb-logger"
  for _ in $(seq 600); do [ -s "$dir/round.out" ] && break; sleep 0.05; done
  kill -INT "$round" 2>/dev/null || true
  wait "$round" 2>/dev/null || true
  python3 - "$dir" <<'EOF'
import re, sys
d = sys.argv[1]
def lines(name):
    out = []
    for l in open(f"{d}/{name}", errors="replace"):
        t, _, rest = l.partition(" ")
        out.append((float(t), rest))
    return out
logger = lines("vlogger.err")
round_ = lines("round.err")
try:
    plug = next(t for t, l in logger if "boot" in l)
    begun = next(t for t, l in round_ if re.search(r"Download session \d+", l))
    first = next(t for t, l in logger if t >= begun and "tx S2C_FlashRead" in l)
    print(f"{first - plug:.3f}")
except StopIteration:
    print("failed")
EOF
}

# ---- one logger against three at once
round_bytes_per_second() {
  local dir="$work/throughput-$1-$2" count=$2
  mkdir -p "$dir"
  local ports=()
  for k in $(seq "$count"); do
    start_logger "$dir/ready$k" "$dir/vlogger$k.err" --serial "VL50000$k" --name "Meter $k" --sessions 3 --days 3 \
      --link "$dir/tty$k"
    ports+=(--port "$dir/tty$k")
  done
  local start end rc=0
  start=$(date +%s.%N)
  XDG_DATA_HOME="$dir/data" "$tool" round --once "${ports[@]}" --dir "$dir/out" >"$dir/out.txt" 2>"$dir/err.txt" || rc=$?
  end=$(date +%s.%N)
  local files
  files=$(find "$dir/out" -name '*.rlog' | wc -l)
  if [ "$rc" != 0 ] || [ "$files" != $((3 * count)) ]; then
    echo "failed"
    sed 's/^/    /' "$dir/err.txt" >&2
    return
  fi
  local bytes
  bytes=$(find "$dir/out" -name '*.rlog' -printf '%s\n' | awk '{s += $1} END {print s}')
  python3 -c "print(f'{$bytes / ($end - $start):.1f}')"
}

# ---- a resumed download against an uninterrupted one
# The session's sectors the logger sent during a round of this image (a copy of it).
session_sectors() {
  local dir=$1 image=$2
  shift 2
  mkdir -p "$dir"
  cp "$image" "$dir/flash.img"
  start_logger "$dir/ready" "$dir/vlogger.err" --flash-image "$dir/flash.img" --verbose --link "$dir/tty" "$@"
  local rc=0
  XDG_DATA_HOME="$dir/data" "$tool" round --once --port "$dir/tty" --dir "$dir/out" --timeout 20 \
    >"$dir/out.txt" 2>"$dir/err.txt" || rc=$?
  kill "${pids[-1]}" 2>/dev/null || true
  if [ "$rc" != 0 ] || [ "$(find "$dir/out" -name '*.rlog' | wc -l)" != 1 ]; then
    echo "failed"
    sed 's/^/    /' "$dir/err.txt" >&2
    return
  fi
  grep -o 'sector read [0-9]*' "$dir/vlogger.err" | awk -v first="$first" -v end="$end" \
    '$3 >= first && $3 < end {n++} END {print n + 0}'
}

plugs=()
for run in $(seq "$runs"); do plugs+=("$(plug_once "$run")"); done
plug=$(printf '%s\n' "${plugs[@]}" | median)
echo "plug to first session byte: ${plugs[*]} s (median $plug s) (limit 2.0)"

ones=()
threes=()
for run in $(seq "$runs"); do
  ones+=("$(round_bytes_per_second "$run" 1)")
  threes+=("$(round_bytes_per_second "$run" 3)")
done
one=$(printf '%s\n' "${ones[@]}" | median)
three=$(printf '%s\n' "${threes[@]}" | median)
echo "one logger: ${ones[*]} B/s (median $one B/s)"
echo "three loggers: ${threes[*]} B/s (median $three B/s)"
if [ "$one" = failed ] || [ "$three" = failed ]; then
  echo "ratio three / one failed (limit 2.8)"
else
  python3 -c "print(f'ratio three / one {$three / $one:.2f} (limit 2.8)')"
fi

# One session of a few hundred sectors, cut about a third of the way in.
image="$work/history.img"
"$vlogger" --sessions 1 --days 12 --flash-image "$image" --exit-on-stdin-eof </dev/null >/dev/null 2>&1
mkdir -p "$work/list"
start_logger "$work/list/ready" "$work/list/vlogger.err" --flash-image "$image" --link "$work/list/tty"
listing=$("$tool" sessions list --port "$work/list/tty" --json)
kill "${pids[-1]}" 2>/dev/null || true
first=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["sessions"][0]["startAddress"])' "$listing")
end=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["sessions"][0]["endAddress"])' "$listing")
ratios=()
for run in $(seq "$runs"); do
  whole=$(session_sectors "$work/whole-$run" "$image")
  cut=$(session_sectors "$work/cut-$run" "$image" --unplug-after 4 --replug-after 1)
  if [ "$whole" = failed ] || [ "$cut" = failed ] || [ "$whole" = 0 ]; then
    ratios+=(failed)
  else
    ratios+=("$(python3 -c "print(f'{$cut / $whole:.4f}')")")
  fi
  echo "session of $((end - first)) sectors: uninterrupted $whole, resumed $cut sectors sent"
done
resumed=$(printf '%s\n' "${ratios[@]}" | median)
echo "ratio resumed / uninterrupted ${resumed} (limit 1.02)"
