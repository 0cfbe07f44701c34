#!/usr/bin/env bash
# Flashes one image through the desktop program's Flash Utility and with `vantrel firmware flash`,
# each against a fresh virtual logger with --pace (115200 baud), and prints both times: the
# erase-program-verify alone and the whole update (connect, bootloader, flash, firmware again).
#   bench/screen_flash_compare.sh [BUILD_DIR] [PAYLOAD_BYTES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
size=${2:-65536}
cli="$build/src/cli/vantrel"
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
runner="$build/tests/qml/vantrel-qml-tests"
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c "$size" /dev/urandom >"$work/app.bin"
"$cli" firmware make --payload "$work/app.bin" --version 0.1.4300 --description "Timing" --out "$work/app.fw" >/dev/null

# The screen, through the Qt Quick test runner (its own virtual logger). Offscreen with the software
# renderer by default; SCREEN_DISPLAY=xvfb runs it in an X server with OpenGL, as on a desktop.
run_screen=(env HOME="$work/home" XDG_DATA_HOME="$work/home/data" FLASH_IMAGE="$work/app.fw")
if [ "${SCREEN_DISPLAY:-offscreen}" = xvfb ]; then
  run_screen=(xvfb-run -a -s "-screen 0 1280x860x24 +extension GLX" "${run_screen[@]}" QT_QPA_PLATFORM=xcb)
else
  run_screen+=(QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software)
fi
screen=$("${run_screen[@]}" "$runner" -input "$here/bench/qml/FlashScreenTiming.qml" 2>&1 | grep -o 'SCREEN-FLASH.*' || true)
[ -n "$screen" ] || { echo "screen_flash_compare: the screen run failed" >&2; exit 1; }

# The command-line tool: whole run, and the operation from its last line before programming
# ("Logger firmware before") to the bootloader's Go that follows the operation.
"$vlogger" --link "$work/tty" --pace </dev/null >"$work/vl.out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do grep -q 'VIRTUAL-LOGGER READY' "$work/vl.out" && break; sleep 0.1; done
cli_times=$(python3 - "$cli" "$work/app.fw" "$work/tty" <<'PY'
import subprocess, sys, time
cli, image, port = sys.argv[1:4]
start = time.monotonic()
p = subprocess.Popen([cli, "firmware", "flash", image, "--port", port, "--verbose"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
begin = end = None
for line in p.stderr:
    now = time.monotonic()
    if begin is None and "Logger firmware before" in line:
        begin = now
    if begin is not None and end is None and "StmBootLoader::sendGo()" in line:
        end = now
rc = p.wait()
total = time.monotonic() - start
if rc != 0 or begin is None or end is None:
    sys.exit("vantrel firmware flash failed (exit %d)" % rc)
print("operation=%.3f total=%.3f" % (end - begin, total))
PY
)
echo "payload: $size bytes, paced at 115200 baud"
echo "Flash Utility screen:    ${screen#SCREEN-FLASH }"
echo "vantrel firmware flash:  $cli_times"
python3 - "$screen" "$cli_times" <<'PY'
import sys
def parse(t):
    return dict(kv.split("=") for kv in t.replace("SCREEN-FLASH", "").split())
s, c = parse(sys.argv[1]), parse(sys.argv[2])
for key in ("operation", "total"):
    print("%s: screen / cli = %.3f" % (key, float(s[key]) / float(c[key])))
PY
