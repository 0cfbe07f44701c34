#!/usr/bin/env bash
# Pictures of the desktop program under Xvfb against the virtual logger, one PNG per view, into
# <build>/screenshots: Home connected, Home in the phone program, the settings dialog, and the
# capture bar while capturing. Each run has its own home folder, so no setting of yours is used.
set -euo pipefail
build=${1:-build}
build=$(cd "$build" && pwd)
out="$build/screenshots"
vlogger="$build/tools/virtual-logger/vantrel-virtual-logger"
for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port="$work/ttyVL0"
"$vlogger" --link "$port" --name "Pump 3" --serial VL000042 --rpm 40 --calibrated >"$work/vlogger.out" 2>"$work/vlogger.err" &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q 'VIRTUAL-LOGGER READY' "$work/vlogger.out" && break
  sleep 0.1
done
grep -q 'VIRTUAL-LOGGER READY' "$work/vlogger.out" || { cat "$work/vlogger.err" >&2; exit 1; }

# Xvfb offers OpenGL through Mesa, so the pictures show the effects (shadows, the greyed
# logger) as a desktop does.
# shot NAME PROGRAM SETTLE_SECONDS KEYS [program arguments...]: one picture of the program's window.
shot() {
  local name=$1 program=$2 settle=$3 keys=$4
  shift 4
  local home="$work/home-$name"
  mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x860x24 +extension GLX" bash -c '
      program=$1; settle=$2; keys=$3; png=$4; shift 4
      "$program" "$@" >"$png.log" 2>&1 &
      app=$!
      for _ in $(seq 1 100); do
        win=$(xdotool search --name "^Vantrel Utility" 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.1
      done
      [ -n "$win" ] || { echo "screenshots: no window from $program" >&2; kill "$app"; exit 1; }
      sleep "$settle"
      if [ -n "$keys" ]; then
        xdotool windowfocus --sync "$win" 2>/dev/null || true
        xdotool key --window "$win" $keys
        sleep 2.5
      fi
      import -window "$win" "$png"
      kill "$app"; wait "$app" 2>/dev/null || true
    ' shot "$build/src/app/$program" "$settle" "$keys" "$out/$name.png" "$@"
  echo "$out/$name.png"
}

# Without a window manager the window keeps the size it asks for.
desktop=(-qwindowgeometry 1200x760+0+0 --port "$port")
shot home-connected vantrel-utility 4 "" "${desktop[@]}"
shot home-phone vantrel-utility-phone 4 "" --port "$port"
shot settings-dialog vantrel-utility 3 "" "${desktop[@]}" --screen settings
shot capture-bar vantrel-utility 4 "ctrl+r" "${desktop[@]}"
shot variables-dialog vantrel-utility 4 "" "${desktop[@]}" --screen variables
shot stats-dialog vantrel-utility 4 "" "${desktop[@]}" --screen stats
shot variables-factory vantrel-utility-factory 4 "" "${desktop[@]}" --screen variables
# The Flash Utility on a logger of its own: the program is stopped while it holds the logger in its
# bootloader, where the next pictures could not connect to it at once.
"$vlogger" --link "$work/ttyVL1" --name "Pump 3" --serial VL000042 >"$work/vlogger1.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'VIRTUAL-LOGGER READY' "$work/vlogger1.out" && break; sleep 0.1; done
shot flash-utility vantrel-utility 9 "" -qwindowgeometry 1200x760+0+0 --port "$work/ttyVL1" --screen flash
rm -f "$out"/*.log

# The log screens: a logger with a recorded history, its session list, and one session in the viewer.
logport="$work/ttyVL2"
"$vlogger" --link "$logport" --name "Pump 3" --serial VL000042 --sessions 4 --days 8 >"$work/vlogger2.out" 2>"$work/vlogger2.err" &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'VIRTUAL-LOGGER READY' "$work/vlogger2.out" && break; sleep 0.1; done
"$build/src/cli/vantrel" sessions download --index 4 --port "$logport" --dir "$work/logs" >/dev/null
shot log-index vantrel-utility 5 "" -qwindowgeometry 1200x760+0+0 --port "$logport" --screen logs
shot log-viewer vantrel-utility 4 "" -qwindowgeometry 1200x760+0+0 "$work/logs/Pump_3_0004_Session 4.rlog"

# Visualization once the logger learned its parameters (Algorithm > Relearn Params).
shot visualization vantrel-utility 4 "alt+a Down Return" "${desktop[@]}" --screen visualization
rm -f "$out"/*.log
