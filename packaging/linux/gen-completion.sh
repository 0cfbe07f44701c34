#!/usr/bin/env bash
# Writes the bash completion of the command-line tool from its own --help: the groups, their
# commands and each command's options.
# Usage: gen-completion.sh VANTREL OUT
set -euo pipefail
vantrel=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)

commands=$("$here/cli-commands.sh" "$vantrel")
options_of() {
    # shellcheck disable=SC2086 # the command's words are separate arguments
    "$vantrel" $1 --help | awk '/^Options:/ { inside = 1; next }
        inside && /^ +-/ { for (i = 1; i <= NF; ++i) if ($i ~ /^--?[a-z]/) { o = $i; sub(/,$/, "", o); printf "%s ", o } }' |
        sed 's/ $//'
}

{
    echo "# bash completion for vantrel, written from its own --help when the package was built."
    echo "_vantrel()"
    echo "{"
    echo "    local cur=\${COMP_WORDS[COMP_CWORD]}"
    echo "    local first=\${COMP_WORDS[1]:-} second=\${COMP_WORDS[2]:-}"
    echo "    local words"
    echo "    if [ \"\$COMP_CWORD\" -eq 1 ]; then"
    echo "        words=\"$(echo "$commands" | awk '{ print $1 }' | sort -u | tr '\n' ' ' | sed 's/ $//') --help --version\""
    echo "        COMPREPLY=(\$(compgen -W \"\$words\" -- \"\$cur\"))"
    echo "        return"
    echo "    fi"
    echo "    case \"\$first\" in"
    for group in $(echo "$commands" | awk 'NF == 2 { print $1 }' | sort -u); do
        subs=$(echo "$commands" | awk -v g="$group" '$1 == g && NF == 2 { print $2 }' | tr '\n' ' ' | sed 's/ $//')
        echo "    $group)"
        echo "        if [ \"\$COMP_CWORD\" -eq 2 ]; then"
        echo "            COMPREPLY=(\$(compgen -W \"$subs --help\" -- \"\$cur\"))"
        echo "            return"
        echo "        fi"
        echo "        case \"\$second\" in"
        for sub in $subs; do
            echo "        $sub) words=\"$(options_of "$group $sub")\" ;;"
        done
        echo "        *) words=\"\" ;;"
        echo "        esac"
        echo "        ;;"
    done
    for single in $(echo "$commands" | awk 'NF == 1 { print $1 }'); do
        echo "    $single) words=\"$(options_of "$single")\" ;;"
    done
    echo "    *) words=\"\" ;;"
    echo "    esac"
    echo "    if [[ \"\$cur\" == -* ]]; then"
    echo "        COMPREPLY=(\$(compgen -W \"\$words\" -- \"\$cur\"))"
    echo "    else"
    echo "        COMPREPLY=(\$(compgen -f -- \"\$cur\"))"
    echo "    fi"
    echo "}"
    echo "complete -o filenames -F _vantrel vantrel"
} > "$out.tmp"
bash -n "$out.tmp"
mv "$out.tmp" "$out"
