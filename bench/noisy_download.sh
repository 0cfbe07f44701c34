#!/usr/bin/env bash
# Downloads every session of the virtual logger with `vantrel sessions download --all`, paced at
# 115200 baud, on a clean line and on lines that lose one byte in 10000 and one in 1000 (in both
# directions, the same fault pattern each run: fixed --seed), and prints the wall times (median of
# the runs) and their ratios to the clean time. Goals: at most 1.3x at 1e-4, at most 2x at 1e-3.
#   bench/noisy_download.sh [BUILD_DIR]      RUNS=<n> runs per line (default 3)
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
trap 'rm -rf "$work"' EXIT
sessions=6

# One download of everything; prints the seconds, or "failed".
download() {
  local drop=$1 run=$2
  local dir="$work/$drop-$run"
  mkdir -p "$dir"
  # The simulator lives as long as its standard input, held open by this pipe's writer.
  mkfifo "$dir/hold"
  "$vlogger" --link "$dir/tty" --sessions $sessions --days 7 --seed 7 --pace --drop "$drop" \
    --exit-on-stdin-eof <"$dir/hold" >"$dir/ready" 2>"$dir/vlogger.err" &
  local pid=$!
  exec {hold}>"$dir/hold"
  for _ in $(seq 100); do grep -q READY "$dir/ready" 2>/dev/null && break; sleep 0.05; done
  local start end rc=0
  start=$(date +%s.%N)
  "$tool" sessions download --all --port "$dir/tty" --dir "$dir/files" >"$dir/out" 2>"$dir/err" || rc=$?
  end=$(date +%s.%N)
  exec {hold}>&-
  wait "$pid" 2>/dev/null || true
  local files
  files=$(find "$dir/files" -name '*.rlog' 2>/dev/null | wc -l)
  if [ "$rc" != 0 ] || [ "$files" != "$sessions" ]; then
    echo "failed"
    sed 's/^/    /' "$dir/err" >&2
    return
  fi
  python3 -c "print(f'{$end - $start:.3f}')"
}

declare -A median
for drop in 0 0.0001 0.001; do
  times=()
  for run in $(seq "$runs"); do
    times+=("$(download "$drop" "$run")")
  done
  median[$drop]=$(printf '%s\n' "${times[@]}" | python3 -c '
import sys
t = [l.strip() for l in sys.stdin if l.strip()]
ok = sorted(float(x) for x in t if x != "failed")
print(f"{ok[len(ok) // 2]:.3f}" if len(ok) == len(t) else "failed")')
  echo "drop $drop: ${times[*]} s (median ${median[$drop]} s)"
done

clean=${median[0]}
for pair in "0.0001 1.3" "0.001 2.0"; do
  set -- $pair
  if [ "$clean" = failed ] || [ "${median[$1]}" = failed ]; then
    echo "ratio drop $1 / clean failed (limit $2)"
  else
    python3 -c "print(f'ratio drop $1 / clean {${median[$1]} / $clean:.2f} (limit $2)')"
  fi
done
