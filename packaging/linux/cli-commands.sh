#!/usr/bin/env bash
# Lists the commands of the command-line tool, one per line ("ports", "device info", ...), read
# from its own --help so that the manual page and the completion never miss one.
# Usage: cli-commands.sh VANTREL
set -euo pipefail
# awk reads to the end (no early exit), so the program never writes into a closed pipe.
"$1" --help | awk '
    /^Commands:/ && !done { inside = 1; next }
    inside && /^$/ { inside = 0; done = 1 }
    inside && /^  [a-z]/ { sub(/^  /, ""); sub(/   *.*$/, ""); print }'
