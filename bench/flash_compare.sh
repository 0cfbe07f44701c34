#!/usr/bin/env bash
# Flashes the same image through the virtual logger with --pace at 115200 baud, once with the
# utility's StmBootLoader and once with stm32flash -b 115200 -m 8n1 -w FILE -v, and prints the
# times and their ratio (ours may take at most 1.3 times as long).
#   bench/flash_compare.sh [BUILD_DIR] [flash_compare options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
[ $# -gt 0 ] && shift
if [ ! -d "$build" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON >/dev/null
fi
cmake --build "$build" -j 8 --target flash_compare vantrel-virtual-logger >/dev/null
command -v stm32flash >/dev/null || { echo "stm32flash missing: run scripts/install-deps.sh" >&2; exit 2; }
exec "$build/bench/flash_compare" --vlogger "$build/tools/virtual-logger/vantrel-virtual-logger" "$@"
