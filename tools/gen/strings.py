#!/usr/bin/env python3
"""Turns the string source (resources/strings.tsv) into the Windows STRINGTABLEs and the table
the Linux build compiles in.

The source: one row per offset, tab-separated: offset, English, French, Spanish. Texts use C
escapes (\\n, \\t, \\0, \\\\, \\"). Lines starting with # are comments.

  strings.py rc  strings.tsv out.rc
  strings.py cpp strings.tsv out.cpp
"""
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
            if len(cols) != 4:
                sys.exit(f"{path}:{n}: expected 4 tab-separated columns, got {len(cols)}")
            rows.append((int(cols[0]), [unescape(c) for c in cols[1:]]))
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
                for off, texts in rows:
                    f.write(f"    {base + off}, {rc_wide(texts[lang])}\n")
                f.write("END\n\n")
        elif mode == "cpp":
            f.write("// Generated at build time; do not edit.\n#include \"base/string_table.h\"\n")
            f.write("namespace tw::res {\nconst StringEntry kStrings[] = {\n")
            for lang, base in enumerate(BASES):
                for off, texts in rows:
                    # The length is explicit: some texts (file filters) hold NUL characters.
                    f.write(f"    {{{base + off}, {c_wide(texts[lang])}, {len(texts[lang])}}},\n")
            f.write("};\nconst unsigned kStringCount = sizeof kStrings / sizeof kStrings[0];\n}\n")
        else:
            sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main(sys.argv)
