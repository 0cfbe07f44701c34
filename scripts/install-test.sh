#!/usr/bin/env bash
# Installs the .deb into a fresh Debian 12 root, as a user's machine would get it, and runs the
# programs from there: the versions, the virtual logger, the desktop program's self-test
# (offscreen) and a session download from the virtual logger. Not part of CI: it needs root and
# the Debian mirror, and takes several minutes.
# Usage: sudo scripts/install-test.sh [PACKAGE.deb] [ROOT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-}
if [ -z "$deb" ]; then
    for candidate in "$here"/build-package/vantrel-utility_*.deb; do
        [ -f "$candidate" ] && deb=$candidate
    done
fi
root=${2:-/tmp/vantrel-install-root}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "install-test: no package; run 'make package' first" >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "install-test: needs root (debootstrap and chroot)" >&2
    exit 1
fi
# The mirror this machine's apt is configured with.
sources=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null || true)
mirror=$(echo "$sources" | awk '/^[[:space:]]*#/ { next }
    $1 == "URIs:" || $1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ /^https?:\/\// && $i !~ /-security/) { print $i; exit } }')
mirror=${mirror:-http://deb.debian.org/debian}

step() { echo; echo "== $*"; }
# The root's own mounts go when the script ends, also when a program in it still runs: a root left
# with mounts in it must never be removed with rm -r.
cleanup() {
    for m in dev/pts proc sys; do
        mountpoint -q "$root/$m" && umount -l "$root/$m"
    done
    return 0
}
trap cleanup EXIT

if [ ! -x "$root/usr/bin/apt-get" ]; then
    step "debootstrap bookworm from $mirror into $root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
        { tail -20 "$root.debootstrap.log"; exit 1; }
fi
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
# debootstrap made the root's device nodes; it gets pseudo-terminals of its own, never this
# machine's /dev (a bind mount of it would let a later rm -r of the root delete the machine's nodes).
mkdir -p "$root/dev/pts"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -sf pts/ptmx "$root/dev/ptmx"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

step "apt-get install ./$(basename "$deb") (pulls the declared dependencies)"
cp "$deb" "$root/tmp/"
chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" > "$root.apt.log" 2>&1 ||
    { tail -30 "$root.apt.log"; exit 1; }
chroot "$root" dpkg -L vantrel-utility | grep -E 'bin/|\.desktop|rules|man1|completions|mime|metainfo'

run() { chroot "$root" /usr/bin/env HOME=/root LC_ALL=C.UTF-8 "$@"; }

step "vantrel --version"
run vantrel --version
step "vantrel-virtual-logger --help (first lines)"
help=$(run vantrel-virtual-logger --help)
printf '%s\n' "$help" | sed -n 1,3p
step "vantrel-utility --self-test (offscreen)"
run QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QTWEBENGINE_DISABLE_SANDBOX=1 \
    vantrel-utility --self-test
echo "self-test: exit 0"

step "a download from the virtual logger"
# The simulator must keep its standard input open: give it a pipe that stays open for the test.
run sh -c '
    rm -rf /tmp/vl && mkdir -p /tmp/vl/logs
    mkfifo /tmp/vl/stdin
    (sleep 120 > /tmp/vl/stdin &)
    vantrel-virtual-logger --link /tmp/vl/tty --sessions 2 --days 1 --exit-on-stdin-eof < /tmp/vl/stdin > /tmp/vl/out 2>&1 &
    logger=$!
    for i in $(seq 50); do grep -q READY /tmp/vl/out && break; sleep 0.1; done
    cat /tmp/vl/out
    vantrel sessions download --port /tmp/vl/tty --all --dir /tmp/vl/logs
    status=$?
    ls -l /tmp/vl/logs
    for f in /tmp/vl/logs/*.rlog; do vantrel log info "$f" | head -n 4; done
    kill $logger
    exit $status'
step "install test passed"
