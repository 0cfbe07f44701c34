#!/usr/bin/env bash
# Runs every benchmark program of the build folder given on one core (median of 3 runs; the
# downloads at the real line speed once), then the measurements that are programs of their own
# (`vantrel log info` of a 100 MB log for time and peak memory, flashing against stm32flash, the
# Visualization screen's frames and CPU under Xvfb), and
# prints one summary table at the end: each measure, its figure, its goal and the ratio.
#   scripts/run-bench.sh [BUILD_DIR]     BENCH_CPU=<n> picks the core (default: the last one)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")

shopt -s nullglob
found=0
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  repetitions=3
  # Minutes per run at the real line speed, and the simulator runs on other cores anyway.
  [ "$name" = bench_remotefs_download ] && repetitions=1
  # Whole program runs under Xvfb, which repeat within the program itself.
  [ "$name" = bench_shell ] && repetitions=1
  run=("${pin[@]}")
  # The store's benchmarks measure a PostgreSQL server beside them, which must not share the core;
  # the 100 M entry store is built once per run.
  if [ "$name" = bench_store ]; then run=(); repetitions=1; fi
  echo "== $name"
  "${run[@]}" "$b" --benchmark_counters_tabular=true --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json || echo "$name failed"
done
[ "$found" = 1 ] || echo "no benchmarks built"

# `vantrel log info` of a 100 MB log: wall time and peak memory, three runs.
if [ -x "$build/bench/bench_pulselog" ] && [ -x "$build/src/cli/vantrel" ] && [ -x /usr/bin/time ]; then
  echo "== vantrel log info of a 100 MB log"
  rlog="$results/log-100MB.rlog"
  "$build/bench/bench_pulselog" --write-rlog="$rlog" --megabytes=100 | tee "$results/loginfo-file.txt"
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -a -o "$results/loginfo.txt" "${pin[@]}" "$build/src/cli/vantrel" log info "$rlog" >/dev/null
  done
  stat -c %s "$rlog" >"$results/loginfo-size.txt"
  rm -f "$rlog"
  # Erased or junk space costs no memory: a sparse 1 GiB file (it holds no log, so the tool fails).
  sparse="$results/sparse-1GiB.rlog"
  truncate -s 1G "$sparse"
  /usr/bin/time -f "%e %M" -o "$results/loginfo-sparse.txt" "${pin[@]}" "$build/src/cli/vantrel" log info "$sparse" \
    >/dev/null 2>&1 || true
  rm -f "$sparse"
fi

# Flashing through the paced virtual logger, against stm32flash.
if [ -x "$build/bench/flash_compare" ] && command -v stm32flash >/dev/null; then
  echo "== flash_compare"
  "$build/bench/flash_compare" --vlogger "$build/tools/virtual-logger/vantrel-virtual-logger" \
    | tee "$results/flash_compare.txt" || true
fi

# The Visualization screen against the virtual logger under Xvfb, Qt Quick's software renderer.
if [ -x "$build/bench/visualization_fps" ] && command -v xvfb-run >/dev/null; then
  echo "== visualization_fps (software renderer, 1920x1080)"
  QT_QUICK_BACKEND=software xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$build/bench/visualization_fps" --seconds 5 | tee "$results/visualization_fps.txt" || true
fi

# Downloading every session over a lossy line, against the clean time.
if [ -x "$build/src/cli/vantrel" ] && [ -x "$build/tools/virtual-logger/vantrel-virtual-logger" ]; then
  echo "== noisy_download"
  bash "$here/bench/noisy_download.sh" "$build" | tee "$results/noisy_download.txt" || true
fi

# The round with several loggers at once: plug to first byte, throughput, a resumed download.
if [ -x "$build/src/cli/vantrel" ] && [ -x "$build/tools/virtual-logger/vantrel-virtual-logger" ]; then
  echo "== round_bench"
  bash "$here/bench/round_bench.sh" "$build" | tee "$results/round_bench.txt" || true
fi

python3 "$here/scripts/bench-summary.py" "$results"
