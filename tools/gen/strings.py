#!/usr/bin/env python3
"""Turns the string source (resources/strings.tsv) into the Windows STRINGTABLEs, the table
the Linux build compiles in, and the TextId enum the code names every text by.

The source: one row per offset, tab-separated: offset, name, English, French, Spanish. Texts use
C escapes (\\n, \\t, \\0, \\\\, \\"). Lines starting with # are comments.

  strings.py rc  strings.tsv out.rc
  strings.py cpp strings.tsv out.cpp
  strings.py ids strings.tsv out.h
"""
import re
import sys

BASES = (1000, 2000, 3000)


def unescape(text):
    return text.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def load(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 5:
                sys.exit(f"{path}:{n}: expected 5 tab-separated columns, got {len(cols)}")
            if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", cols[1]):
                sys.exit(f"{path}:{n}: '{cols[1]}' is not a name (CamelCase, from a capital)")
            rows.append((int(cols[0]), cols[1], [unescape(c) for c in cols[2:]]))
    offsets = [r[0] for r in rows]
    names = [r[1] for r in rows]
    for what, values in (("offset", offsets), ("name", names)):
        twice = sorted({v for v in values if values.count(v) > 1}, key=str)
        if twice:
            sys.exit(f"{path}: {what} used twice: {twice}")
    return rows


def c_wide(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif 0x20 <= o < 0x7F:
            out.append(ch)
        else:
            out.append("\\x%04X\" L\"" % o)
    return 'L"' + "".join(out) + '"'


def rc_wide(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == '"':
            out.append('""')
        elif ch == "\\":
            out.append("\\\\")
        elif 0x20 <= o < 0x7F:
            out.append(ch)
        else:
            out.append("\\x%04X" % o)
    return 'L"' + "".join(out) + '"'


def main(argv):
    mode, src, dst = argv[1], argv[2], argv[3]
    rows = load(src)
    with open(dst, "w", encoding="utf-8") as f:
        if mode == "rc":
            f.write("// Generated at build time; do not edit.\n")
            for lang, base in enumerate(BASES):
                f.write("STRINGTABLE\nBEGIN\n")
                for off, _, texts in rows:
                    f.write(f"    {base + off}, {rc_wide(texts[lang])}\n")
                f.write("END\n\n")
        elif mode == "cpp":
            f.write("// Generated at build time; do not edit.\n#include \"base/string_table.h\"\n")
            f.write("namespace tw::res {\nconst StringEntry kStrings[] = {\n")
            for lang, base in enumerate(BASES):
                for off, _, texts in rows:
                    # The length is explicit: some texts (file filters) hold NUL characters.
                    f.write(f"    {{{base + off}, {c_wide(texts[lang])}, {len(texts[lang])}}},\n")
            f.write("};\nconst unsigned kStringCount = sizeof kStrings / sizeof kStrings[0];\n}\n")
        elif mode == "ids":
            f.write("// Generated at build time from resources/strings.tsv; do not edit.\n")
            f.write("#pragma once\n\nnamespace tw {\n\n")
            f.write("// Every text of the string tables, by name; the value is its English id.\n")
            f.write("enum class TextId : unsigned {\n")
            for off, name, texts in sorted(rows):
                english = " ".join(texts[0].replace("\0", " | ").split())
                if len(english) > 60:
                    english = english[:57] + "..."
                f.write(f"    {name} = {BASES[0] + off},  // {english}\n")
            f.write("};\n\n}  // namespace tw\n")
        else:
            sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main(sys.argv)
