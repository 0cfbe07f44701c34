#!/usr/bin/env bash
# Checks every file the package installs with the tool that reads it: the desktop entry, the
# AppStream data, the MIME type, the manual pages, the completion and the udev rule.
# Usage: check-files.sh SOURCE_DIR BUILD_DIR APP_ID
set -euo pipefail
src=$1
out=$2
id=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

desktop-file-validate "$src/$id.desktop" || fail "desktop entry"

appstreamcli validate --no-net "$out/$id.metainfo.xml" > "$work/appstream" 2>&1 ||
    { cat "$work/appstream"; fail "AppStream data"; }

# The MIME type goes into a database of its own; the glob must come out of it.
mkdir -p "$work/mime/packages"
cp "$src/vantrel-utility-mime.xml" "$work/mime/packages/"
xmllint --noout "$src/vantrel-utility-mime.xml" || fail "MIME XML"
if XDG_DATA_DIRS="$work" update-mime-database "$work/mime" > "$work/mime.log" 2>&1 && [ ! -s "$work/mime.log" ]; then
    grep -qx '50:application/x-vantrel-rlog:\*.rlog' "$work/mime/globs2" || fail "no *.rlog glob in the MIME database"
else
    cat "$work/mime.log"; fail "update-mime-database"
fi

for page in vantrel vantrel-utility vantrel-virtual-logger; do
    file="$out/man/$page.1"
    [ -s "$file" ] || { fail "no manual page $page(1)"; continue; }
    MANWIDTH=80 man --warnings -E UTF-8 -l "$file" > "$work/page" 2> "$work/page.err" || fail "man $page"
    if [ -s "$work/page.err" ]; then cat "$work/page.err"; fail "warnings rendering $page(1)"; fi
    grep -q "^NAME" "$work/page" || fail "$page(1) has no NAME section"
done
grep -q "vantrel sessions download" "$out/man/vantrel.1" || fail "vantrel(1) lacks the commands in detail"

bash -n "$out/completion/vantrel" || fail "completion script"
# The completion offers a command's options: source it and ask as bash would.
(
    # shellcheck disable=SC1091
    source "$out/completion/vantrel"
    COMP_WORDS=(vantrel sessions download --a)
    COMP_CWORD=3
    _vantrel
    [ "${COMPREPLY[*]}" = "--all" ]
) || fail "completion of 'vantrel sessions download --a'"

rules="$src/60-vantrel-utility.rules"
grep -q 'ATTRS{idVendor}=="0403", TAG+="uaccess"' "$rules" || fail "udev rule without uaccess"
grep -q 'DRIVER=="ftdi_sio", ATTRS{idVendor}=="0403", ATTR{latency_timer}="1"' "$rules" ||
    fail "udev rule without the latency timer, or for other vendors' devices too"

for size in 16 48 256; do
    file "$out/icons/${size}x${size}/vantrel-utility.png" | grep -q "${size} x ${size}" || fail "icon ${size}x${size}"
done

[ "$failed" -eq 0 ] && echo "packaging files: all checks passed"
exit "$failed"
