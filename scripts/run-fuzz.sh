#!/usr/bin/env bash
# Runs every libFuzzer target of the build folder given for a bounded time each, starting from the
# seed corpus in the tree (fuzz/corpus/<target>, never written) and a working corpus in the build
# folder. FUZZ_JOBS targets run side by side (default 1). A crash, a failed check or an input that
# runs longer than FUZZ_TIMEOUT seconds (a hang) stops that target and fails the run; libFuzzer
# keeps the input beside the working corpus.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-30}
jobs=${FUZZ_JOBS:-1}
timeout=${FUZZ_TIMEOUT:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=$root/fuzz/corpus
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+ $LSAN_OPTIONS}"
shopt -s nullglob

run_one() {
  local f=$1 name corpus
  name=$(basename "$f")
  corpus="$build/fuzz/corpus-$name"
  mkdir -p "$corpus" "$build/fuzz/findings-$name"
  local args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$build/fuzz/findings-$name/" "$corpus")
  [ -d "$seeds/$name" ] && args+=("$seeds/$name")
  local unwind=
  case $name in
    # These parse JSON through Qt, whose parser keeps an allocation that only a full unwind of
    # each allocation attributes to Qt (fuzz/lsan.supp); the full unwind is too slow elsewhere.
    fuzz_vlogger_state | fuzz_download_ledger) unwind=fast_unwind_on_malloc=0 ;;
  esac
  if ASAN_OPTIONS="${unwind}${ASAN_OPTIONS:+:$ASAN_OPTIONS}" "$f" "${args[@]}" >"$build/fuzz/$name.log" 2>&1; then
    echo "== $name: $(summary "$build/fuzz/$name.log")"
  else
    echo "== $name FAILED (log: $build/fuzz/$name.log; inputs in $build/fuzz/findings-$name/)"
    tail -n 40 "$build/fuzz/$name.log"
    return 1
  fi
}

# "executions, coverage" from libFuzzer's final lines.
summary() {
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$1" | tail -n 1)
  echo "${runs:-?} executions, ${cov:-cov: ?} edges, $(grep -o 'corp: [0-9]*' "$1" | tail -n 1 | sed 's/corp: //') inputs in corpus"
}

status=0
pids=()
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  run_one "$f" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
