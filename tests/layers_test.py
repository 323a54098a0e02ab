#!/usr/bin/env python3
"""Each library of src/ must fail to compile an include of a folder it does not stand on.

  layers_test.py --build BUILD_DIR --source SOURCE_DIR

Reads BUILD_DIR/layers.txt ("layer: folders it sees") and, for every layer and every folder it
does not see, compiles a file that includes one of that folder's headers with the very flags
the build gives the layer's own sources (from compile_commands.json): the compiler must not
find it.

Some headers of a lower layer serve the faces only (FACE_HEADERS): no source of another folder
may include them.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys


# Headers that only the faces may include, with the folders that may. The window services
# are message boxes and dialogs: the domain, the driver and the base say what they found and
# leave the asking to a face.
FACE_HEADERS = {
    "base/window_services.h": ("console", "ui", "app"),
}


INCLUDE = re.compile(r'\s*#\s*include\s*[<"]([^>"]+)[>"]')


def face_header_includes(source):
    """Each include of a face's header from a folder that may not, as "file includes header"."""
    found = []
    src = os.path.join(source, "src")
    for header, allowed in FACE_HEADERS.items():
        if not os.path.exists(os.path.join(src, header)):
            found.append("%s does not exist" % header)
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        for name in sorted(os.listdir(os.path.join(src, folder))):
            path = os.path.join(src, folder, name)
            with open(path, encoding="utf-8") as f:
                for line in f:
                    include = INCLUDE.match(line)
                    if not include:
                        continue
                    header = include.group(1)
                    allowed = FACE_HEADERS.get(header)
                    if allowed is not None and folder not in allowed:
                        found.append("%s/%s includes %s" % (folder, name, header))
    return found


def header_of(source, folder):
    for name in sorted(os.listdir(os.path.join(source, "src", folder))):
        if name.endswith(".h") and "_win32" not in name and "_posix" not in name:
            return folder + "/" + name
    return None


def compiles_from(file, folder):
    """Whether a compiled file is one of the folder's sources, or a unity build's batch of them."""
    if file.startswith(folder):
        return True
    if "Unity" + os.sep not in file:
        return False
    with open(file) as f:
        return any(line.startswith('#include "' + folder) for line in f)


def layer_flags(commands, source, layer):
    """The compiler and flags of one of the layer's sources, to compile standard input."""
    folder = os.path.join(source, "src", layer) + os.sep
    for entry in commands:
        if not compiles_from(entry["file"], folder):
            continue
        words = shlex.split(entry["command"])
        flags, skip = [], False
        for word in words[1:]:
            if skip:
                skip = False
            elif word in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
            elif word in ("-c", "-MD", "-MMD") or word == entry["file"]:
                continue
            else:
                flags.append(word)
        return [words[0]] + flags + ["-fsyntax-only", "-x", "c++", "-"], entry["directory"]
    return None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    # The compile commands name files by absolute path: so must the source folder.
    args.build = os.path.abspath(args.build)
    args.source = os.path.abspath(args.source)
    sees = {}
    with open(os.path.join(args.build, "layers.txt")) as f:
        for line in f:
            layer, _, folders = line.partition(":")
            sees[layer.strip()] = folders.replace(";", " ").split()
    with open(os.path.join(args.build, "compile_commands.json")) as f:
        commands = json.load(f)
    failures = []
    checked = 0
    for layer, seen in sees.items():
        command, directory = layer_flags(commands, args.source, layer)
        if not command:
            failures.append("%s: no source of it was compiled" % layer)
            continue
        for other in sees:
            if other in seen:
                continue
            header = header_of(args.source, other)
            run = subprocess.run(command, input='#include "%s"\n' % header, cwd=directory,
                                 capture_output=True, text=True)
            checked += 1
            if run.returncode == 0 or header not in run.stderr:
                failures.append("%s can include %s" % (layer, header))
    failures += face_header_includes(args.source)
    for failure in failures:
        print("FAIL:", failure)
    print("%d upward or sideways includes refused, %d failures" % (checked, len(failures)))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
