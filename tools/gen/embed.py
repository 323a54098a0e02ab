#!/usr/bin/env python3
"""Build-time embedding of resource files.

  embed.py cpp NAME INPUT OUTPUT.cpp     byte array `tw::res::NAME` for the Linux build
  embed.py utf16 INPUT OUTPUT            UTF-8 text -> UTF-16LE with a byte order mark, CR LF
  embed.py crlf-cpp NAME INPUT OUTPUT.cpp  text with CR LF line ends as a byte array
"""
import sys


def write_cpp(name, data, out):
    with open(out, "w", encoding="ascii") as f:
        f.write("// Generated at build time; do not edit.\n#include <cstddef>\n#include <cstdint>\n")
        f.write("namespace tw::res {\n")
        f.write(f"extern const std::uint8_t {name}[];\nextern const std::size_t {name}_size;\n")
        f.write(f"const std::uint8_t {name}[] = {{\n")
        for i in range(0, len(data), 20):
            f.write(",".join(str(b) for b in data[i:i + 20]) + ",\n")
        f.write("0};\n")
        f.write(f"const std::size_t {name}_size = {len(data)};\n}}\n")


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def main(argv):
    mode = argv[1]
    if mode == "cpp":
        with open(argv[3], "rb") as f:
            write_cpp(argv[2], f.read(), argv[4])
    elif mode == "crlf-cpp":
        with open(argv[3], encoding="utf-8") as f:
            write_cpp(argv[2], crlf(f.read()).encode("utf-8"), argv[4])
    elif mode == "utf16":
        with open(argv[2], encoding="utf-8") as f:
            text = crlf(f.read())
        with open(argv[3], "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main(sys.argv)
