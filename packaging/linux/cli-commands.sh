#!/usr/bin/env bash
# Lists the commands of the command-line tool, one per line ("ports", "device info", ...), read
# from its own --help so that the manual page and the completion never miss one.
# Usage: cli-commands.sh VANTREL
set -euo pipefail
"$1" --help | awk '
    /^Commands:/ { inside = 1; next }
    inside && /^$/ { exit }
    inside && /^  [a-z]/ { sub(/^  /, ""); sub(/   *.*$/, ""); print }'
