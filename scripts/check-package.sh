#!/usr/bin/env bash
# Checks the .deb that cpack wrote in BUILD_DIR with lintian and prints its path. Errors fail;
# the warnings we accept are listed, each with the reason, in packaging/lintian-overrides-notes.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
deb=""
for candidate in "$build"/vantrel-utility_*.deb; do
    [ -f "$candidate" ] && deb=$candidate
done
if [ -z "$deb" ]; then
    echo "check-package: no vantrel-utility_*.deb in $build" >&2
    exit 1
fi
echo "Package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
# lintian refuses to run as root unless told; a package check needs no privileges.
lintian_flags=(--display-info)
[ "$(id -u)" -eq 0 ] && lintian_flags+=(--allow-root)
lintian "${lintian_flags[@]}" "$deb" | tee "$build/lintian.txt" || true
if grep -q '^E:' "$build/lintian.txt"; then
    echo "check-package: lintian found errors (above)" >&2
    exit 1
fi
echo "check-package: no lintian errors"
