#!/usr/bin/env bash
# Writes one program's manual page from its own --help (help2man), so the page cannot fall
# behind the program. For the command-line tool every command's --help is added as well.
# Usage: gen-manpage.sh PROGRAM VERSION "SHORT DESCRIPTION" OUT.1
set -euo pipefail
program=$(readlink -f "$1")
version=$2
description=$3
out=$4
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# help2man runs the program by name, so its usage line shows the name and not the build path.
mkdir "$work/bin"
ln -s "$program" "$work/bin/$name"
export PATH="$work/bin:$PATH"
# The desktop program must never need a display to print its help.
export QT_QPA_PLATFORM=offscreen

# roff text: a backslash is written \e, and a line may not start with a control character.
roff_text() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

include="$work/include.h2m"
: > "$include"
if [ "$name" = vantrel ]; then
    {
        echo "[COMMANDS IN DETAIL]"
        "$here/cli-commands.sh" "$name" | while read -r command; do
            echo ".SS \"vantrel $command\""
            echo ".nf"
            # shellcheck disable=SC2086 # the command's words are separate arguments
            "$name" $command --help | roff_text
            echo ".fi"
        done
    } >> "$include"
fi
cat >> "$include" <<EOT
[REPORTING BUGS]
Kestrune support, https://kestrune.com/vantrel-utility
[SEE ALSO]
.BR vantrel (1),
.BR vantrel-utility (1),
.BR vantrel-virtual-logger (1)
EOT

help2man --no-info --section=1 --version-string="$version" --name="$description" \
    --manual="User Commands" --source="Vantrel Utility $version" \
    --include="$include" --output="$out.tmp" "$name"
mv "$out.tmp" "$out"
