#!/usr/bin/env python3
"""The documents' one statement style: every JavaScript statement in a .qml or .js file ends with
a semicolon. A statement is recognised by how its line starts (var, return, throw, break, continue,
an assignment or a call); a line that the next one continues (an operator or a closing bracket
first, or brackets still open) is not an end. Prints each offending line; exit 1 when there are any.

usage: check-qml-style.py [--fix] FILE...   (--fix adds the missing semicolons in place)
"""
import re
import sys

STATEMENT = re.compile(r"^\s*(var |let |const |return\b|throw |break\b|continue\b|"
                       r"(?!(if|for|while|switch|catch|function|with)\b)[A-Za-z_$][\w$]*(\.[A-Za-z_$][\w$]*|\[[^\]]*\])*\s*(=(?!=)|\+=|-=|\*=|/=|\|=|&=|\(|\+\+|--))")
ENDS_OPEN = re.compile(r"([{(\[,*/%&|^!?:=<>]|(?<!\+)\+|(?<!-)-|\b(else|in|of|typeof))$")
CONTINUES = re.compile(r"^\s*([-+*/%&|^?:.,)\]]|&&|\|\||===|!==|==|!=)")


def strip_comment(line):
    # Good enough for our documents: no "//" inside the strings that precede a comment.
    out, quote, i = [], None, 0
    while i < len(line):
        c = line[i]
        if quote:
            out.append(c)
            if c == "\\" and i + 1 < len(line):
                out.append(line[i + 1])
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'`":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out).rstrip()


def balance(text):
    depth = 0
    for c in re.sub(r"(\"(\\.|[^\"\\])*\"|'(\\.|[^'\\])*')", "", text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
    return depth


def problems(path):
    """[(line number of the statement, its first line, index of its last line, end column)]"""
    lines = [strip_comment(l) for l in open(path, encoding="utf-8").read().split("\n")]
    found = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not STATEMENT.match(line) or line.lstrip().startswith("."):
            i += 1
            continue
        # The statement runs while brackets are open or the next line continues it.
        start, text, j = i, line, i
        while j + 1 < len(lines):
            nxt = lines[j + 1]
            if balance(text) > 0 or ENDS_OPEN.search(text.rstrip()) or CONTINUES.match(nxt):
                j += 1
                text += "\n" + nxt
                continue
            break
        last = lines[j].rstrip()
        # "++" and "--" end a statement; only a lone operator continues one.
        if balance(text) == 0 and not last.endswith((";", "{", "}")):
            found.append((start + 1, lines[start].strip(), j, len(last)))
        i = j + 1
    return found


def fix(path, found):
    original = open(path, encoding="utf-8").read().split("\n")
    for _, _, index, column in found:
        original[index] = original[index][:column] + ";" + original[index][column:]
    open(path, "w", encoding="utf-8").write("\n".join(original))


def main(arguments):
    fixing = "--fix" in arguments
    bad = 0
    for path in [a for a in arguments if a != "--fix"]:
        found = problems(path)
        if fixing and found:
            fix(path, found)
            continue
        for number, text, _, _ in found:
            print("%s:%d: statement without a semicolon: %s" % (path, number, text))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
