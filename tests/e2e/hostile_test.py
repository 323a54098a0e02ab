"""Hostile cases: what a careless user and a hostile environment do to the tarnwick executable
(against controller-sim), one row each. Every row must end with nothing lost, nothing damaged
and nothing left behind, and say why it failed.

  hostile_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. BackupTargets]
"""
import argparse
import os
import resource
import struct
import subprocess
import sys
import unittest
import zlib

import e2e_test
import harness
from e2e_test import BOLD, CATALOG, LABEL, MEMBERS, PLAIN, PROFILE, Case  # noqa: F401

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package", "fixtures"))
import make_fixtures  # noqa: E402  (writes ZIP archives byte by byte, encrypted as zip -e does)


def cfg():
    return e2e_test.CFG


# Each group below is one class holding a table of rows (a list of tuples, one per hostile
# case), run in one test method per behaviour with self.subTest(row) for each row.


# --- Packages -------------------------------------------------------------------------------

PASSWORD = harness.PACKAGE_PASSWORD.encode()
# Far past the limits of what is read whole (4 MiB catalog, 16 MiB contract), and past the
# program's memory limit below were it held whole.
BOMB = 256 << 20
CONTRACT_CATALOG = CATALOG.replace("XCM=lineA/xcm_5_2.bin",
                                   "XCM=lineA/xcm_5_2.bin\nBackupRestoreContract=lineA/contract.json")


def limit_memory():
    """The program's address space: a regression shows as a failure, not as a swapping host."""
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


def zeros_deflated(size):
    """`size` zero bytes as a deflate stream (a few hundred KiB), with their CRC and size."""
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    parts, crc = [], 0
    for _ in range(size >> 20):
        parts.append(z.compress(chunk))
        crc = zlib.crc32(chunk, crc)
    parts.append(z.flush())
    return b"".join(parts), crc, size


def entry(name, data=None, **options):
    """A member encrypted with the test password; its data from MEMBERS unless given."""
    return make_fixtures.entry(name, MEMBERS[name] if data is None else data, password=PASSWORD, **options)


def write_package(path, entries, catalog=CATALOG, replace=None):
    """The catalog, then every member of MEMBERS, with `replace` (name -> entry) taking the place
    of one, or of the catalog."""
    replace = replace or {}
    members = [replace.get("tarnwick.ini") or entry("tarnwick.ini", catalog.encode("latin-1"))]
    members += [replace.get(name) or entry(name) for name in sorted(MEMBERS)] + entries
    with open(path, "wb") as f:
        f.write(make_fixtures.build(members))
    return path


def repoint(path, member, other):
    """Makes `member`'s central directory entry lead to `other`'s local header."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        central = data.rindex(member.encode()) - 46
        data[central + 42:central + 46] = struct.pack("<I", data.index(other.encode()) - 30)
        f.seek(0)
        f.write(data)
    return path


ESCAPES = "\x1b[2J\x1b[H\x1b]0;owned\x07\x9b31m"  # clear, home, set the title, CSI as one byte


class HostilePackages(Case):
    """Packages made to hurt: bombs, lying headers, terminal commands, what is no file at all.
    Every package row runs with a 1 GiB address space."""

    def run_json(self, args, env=None):
        env = dict(env or {}, XDG_CONFIG_HOME=self.config)
        rc, out, err = harness.run(cfg(), args + ["-j"], 300, env, with_stderr=True,
                                   preexec=None if cfg().wine else limit_memory)
        return rc, e2e_test.json_lines(self, out), err

    def test_packages(self):
        pkg = self.path("hostile.zpk")
        app, fonts = "lineA/app_5_2.bin", "lineA/fonts_5_2.bin"
        hostile_member = "lineA/" + ESCAPES + "app.bin"
        rows = [
            # what, package, run, exit, error code, in its message
            ("catalog inflating past its limit",
             lambda: write_package(pkg, [], replace={"tarnwick.ini": entry(
                 "tarnwick.ini", b"", deflated=zeros_deflated(BOMB))}),
             "inspect", 255, "member-too-large", "'tarnwick.ini' is larger than its limit of 4 MiB"),
            ("catalog whose headers understate its inflated size",
             lambda: write_package(pkg, [], replace={"tarnwick.ini": entry(
                 "tarnwick.ini", b"", deflated=zeros_deflated(BOMB), size=1000)}),
             "inspect", 255, "member-size-mismatch", "'tarnwick.ini' in the package does not match"),
            ("catalog whose lists name one version hundreds of thousands of times",
             lambda: write_package(pkg, [], CATALOG.replace("List_1=LineA\n", "".join(
                 "List_%d=LineA\n" % n for n in range(1, 200000)))),
             "inspect", 255, "catalog-too-large", "The catalog names more than 65536 updates"),
            ("contract inflating past its limit",
             lambda: write_package(pkg, [entry("lineA/contract.json", b"", deflated=zeros_deflated(BOMB))],
                                   CONTRACT_CATALOG),
             "backup", 255, "member-too-large", "'lineA/contract.json' is larger than its limit of 16 MiB"),
            ("stored member whose size lies",
             lambda: write_package(pkg, [], replace={app: entry(app, deflate=False, size=len(MEMBERS[app]) + 1000)}),
             "update", 255, "member-size-mismatch", "The size of 'lineA/app_5_2.bin' in the package"),
            ("member whose offset leads to another member",
             lambda: repoint(write_package(pkg, []), app, fonts),
             "inspect", 255, "member-misplaced", "directory entry for 'lineA/app_5_2.bin' leads"),
            ("unencrypted second member",
             lambda: write_package(pkg, [], replace={app: entry(app, encrypt=False)}),
             "inspect", 255, "package-unencrypted", "'lineA/app_5_2.bin' in the package is not encrypted"),
            ("terminal commands in a label and a member name",
             lambda: write_package(pkg, [entry(hostile_member, b"x" * 100)],
                                   CATALOG.replace("Label=MDL-03", "Label=" + ESCAPES + "MDL-03")
                                   .replace("Firmware=lineA/app_5_2.bin", "Firmware=" + hostile_member)),
             "text", 0, None, "\\x1B[2J\\x1B[H\\x1B]0;owned\\x07\\x9B31mMDL-03"),
        ]
        for what, make, run, code, error, says in rows:
            with self.subTest(what):
                make()
                tmp = self.path("tmp-" + run)
                os.makedirs(tmp, exist_ok=True)
                env = {"TMPDIR": tmp}
                args = ["-f", self.arg_path(pkg)]
                if run == "text":
                    rc, out = harness.run(cfg(), args + ["-i"], 300, dict(env, XDG_CONFIG_HOME=self.config),
                                          preexec=None if cfg().wine else limit_memory)
                    self.assertEqual(rc, code, out)
                    # The program's own bold and plain are the only escapes left.
                    shown = out.replace(BOLD, b"").replace(PLAIN, b"")
                    for control in (b"\x1b", b"\x07", "\x9b".encode()):
                        self.assertNotIn(control, shown)
                    self.assertIn(says.encode(), shown)
                    continue
                if run == "inspect":
                    rc, events, err = self.run_json(args + ["-i"], env)
                else:
                    port = self.start_sim()
                    zbk = self.path("room.zbk")
                    job = ["-u", LABEL, "-o", "i"] if run == "update" else ["-g", "*", "-b", self.arg_path(zbk)]
                    rc, events, err = self.run_json(["-c", port] + args + job, env)
                    summary = self.sim.stop()
                    self.assertEqual(summary["files"], [])
                    self.assertFalse(os.path.exists(zbk))
                self.assertEqual(rc, code, err)
                errors = [e for e in events if e["type"] == "error"]
                self.assertIn(error, [e["code"] for e in errors], errors)
                self.assertTrue(any(says in e["message"] for e in errors), errors)
                self.assertIn(says.encode(), err)
                if not cfg().wine:
                    self.assertEqual(os.listdir(tmp), [])

    def test_not_a_file(self):
        """-f names something that exists but is no file: refused at once, for what it is."""
        folder = self.path("folder.zpk")
        os.makedirs(folder)
        rows = [("folder", folder, "is a folder, not a file")]
        if not cfg().wine:
            fifo = self.path("fifo.zpk")
            os.mkfifo(fifo)
            rows.append(("FIFO without a writer", fifo, "is a pipe (FIFO) or a socket, not a file"))
        for what, path, says in rows:
            with self.subTest(what):
                # A wait for a writer would end at the time-out, as a failure.
                rc, out = harness.run(cfg(), ["-f", self.arg_path(path), "-i"], 60)
                self.assertEqual(rc, 255, out)
                self.assertEqual(out, BOLD + ("ERROR: '%s' %s\r\n" % (self.arg_path(path), says)).encode() + PLAIN)

    def test_full_temporary_folder(self):
        """The catalog's temporary copy meets a full folder (a 64 KiB tmpfs, root only)."""
        if cfg().wine or os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs (and TMPDIR, which Wine ignores)")
        tmp = self.path("full")
        os.makedirs(tmp)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", tmp]).returncode != 0:
            self.skipTest("tmpfs cannot be mounted here")
        self.addCleanup(subprocess.run, ["umount", tmp])
        big = CATALOG + "".join("; padding line %06d to outgrow the folder\n" % n for n in range(4000))
        pkg = write_package(self.path("big.zpk"), [], big)
        rc, events, err = self.run_json(["-f", pkg, "-i"], {"TMPDIR": tmp})
        self.assertEqual(rc, 255, err)
        self.assertEqual([(e["type"], e.get("code")) for e in events],
                         [("error", "temporary-folder-full"), ("summary", None)])
        self.assertIn("ERROR: The temporary folder '%s' is full" % tmp, events[0]["message"])
        self.assertEqual(os.listdir(tmp), [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine", action="store_true")
    args, rest = parser.parse_known_args()
    e2e_test.CFG = harness.Config(args.exe, args.sim, args.wine)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
