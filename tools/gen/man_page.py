#!/usr/bin/env python3
"""Writes the manual page tarnwick.1 from what the built program prints for -h.

  man_page.py TARNWICK_EXE OUTPUT.1

The program runs with an empty home and no XDG_CONFIG_HOME, so no stored language applies and
the page is English. What comes before "Usage:" is the banner (its last line, name and version,
heads the page); the line after it is the synopsis; the rest is the description, indented as
its tabs indent it. Lines ending with ":" at the left margin are its subsections.
"""
import os
import subprocess
import sys
import tempfile

NAME = "tarnwick \\- service tool for the Nimra wall-mounted room controllers"


def escape(text):
    """One line of text as roff: backslashes (C:\\Downloads) print as such, "-" is the minus of
    an option, characters beyond ASCII go by code point, and a leading . or ' is not a request."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\e")
        elif ch == "-":
            out.append("\\-")
        elif ord(ch) > 127:
            out.append(f"\\[u{ord(ch):04X}]")
        else:
            out.append(ch)
    line = "".join(out)
    return "\\&" + line if line.startswith((".", "'")) else line


def argument(text):
    """Text as one quoted macro argument."""
    return '"' + escape(text).replace('"', "\\(dq") + '"'


def help_text(exe):
    with tempfile.TemporaryDirectory() as home:
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        run = subprocess.run([exe, "-h"], env=env, stdout=subprocess.PIPE, check=False)
    return run.stdout.decode("utf-8").replace("\r\n", "\n")


def indent_level(line):
    expanded = line.expandtabs(8)
    return (len(expanded) - len(expanded.lstrip())) // 8


def to_roff(text):
    lines = text.split("\n")
    usage = next((i for i, line in enumerate(lines) if line.strip() == "Usage:"), None)
    if usage is None or usage + 1 >= len(lines):
        raise ValueError('no "Usage:" line followed by a synopsis')
    banner = [line.strip() for line in lines[:usage] if line.strip()]
    title = banner[-1] if banner else "tarnwick"
    out = [
        f'.TH TARNWICK 1 "" {argument(title)} "User Commands"',
        ".nh",
        ".ad l",
        ".SH NAME",
        NAME,
        ".SH SYNOPSIS",
        escape(lines[usage + 1].strip()),
        ".SH DESCRIPTION",
    ]
    depth = 0  # open .RS levels
    gap = True  # a blank line since the last text
    for line in lines[usage + 2:]:
        text = line.strip()
        if not text:
            gap = True
            continue
        level = indent_level(line)
        if level == 0 and text.endswith(":"):
            out += [".RE"] * depth + [".SS " + argument(text[:-1])]
            depth, gap = 0, False
            continue
        # .RS and .RE break the line themselves; otherwise keep the text's own line breaks.
        moved = level != depth
        out += [".RE"] * max(depth - level, 0) + [".RS 4"] * max(level - depth, 0)
        depth = level
        if gap:
            out.append(".PP")
        elif not moved:
            out.append(".br")
        out.append(escape(text))
        gap = False
    out += [".RE"] * depth
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    try:
        page = to_roff(help_text(argv[1]))
    except ValueError as e:
        sys.exit(f"{argv[1]} -h: {e}")
    with open(argv[2], "w", encoding="ascii", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main(sys.argv)
