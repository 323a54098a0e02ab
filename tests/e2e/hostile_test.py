"""Hostile cases: what a careless user and a hostile environment do to the tarnwick executable
(against controller-sim), one row each. Every row must end with nothing lost, nothing damaged
and nothing left behind, and say why it failed.

  hostile_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. BackupTargets]
"""
import argparse
import fcntl
import json
import os
import shutil
import subprocess
import sys
import unittest

import e2e_test
import harness
from e2e_test import BOLD, CATALOG, LABEL, MEMBERS, PLAIN, PROFILE, Case  # noqa: F401


def cfg():
    return e2e_test.CFG


# Each group below is one class holding a table of rows (a list of tuples, one per hostile
# case), run in one test method per behaviour with self.subTest(row) for each row.


class PortsAndOptions(Case):
    """What the command line refuses before any controller is touched, and why a port fails."""

    def fifo(self, name):
        path = self.path(name)
        os.mkfifo(path)
        return path

    def refused(self, rows, port):
        """Each row (arguments, code, words of the message) ends at once with its error."""
        for args, code, message in rows:
            with self.subTest(args=args):
                rc, out, err = harness.run(cfg(), ["-c", port, "-j"] + args, 60,
                                           {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
                self.assertEqual(rc, 255, err)
                self.assertIn(message, err.decode("utf-8", "replace"))
                events = [json.loads(line) for line in out.decode().splitlines()]
                self.assertEqual([e["type"] for e in events], ["error", "summary"])
                self.assertEqual(events[0]["code"], code)

    def test_refused_before_anything_starts(self):
        pkg = self.arg_path(harness.make_package(self.dir, CATALOG, MEMBERS))
        port = self.start_sim()
        backup = self.path("room.zbk")
        with open(backup, "w") as f:
            f.write("{}")
        backup, new = self.arg_path(backup), self.arg_path(self.path("new.zbk"))
        self.refused((
            (["-f", pkg, "-g", "*", "-b", new, "-r", backup], "options", "EITHER -b OR -r, NOT BOTH"),
            (["-m", "2", "-f", pkg, "-g", "*", "-b", new], "options", "IT CANNOT BE COMBINED WITH -b"),
            (["-m", "2", "-u", LABEL], "options", "IT CANNOT BE COMBINED WITH -u"),
            (["-f", self.arg_path(self.dir), "-u", LABEL, "-o", "i"], "options", "BUT A DIRECTORY"),
        ), port)
        self.sim.stop()
        self.assertNotIn("to controller:\n  ", self.sim.record_text())

    def test_special_files_and_port_spellings_refused(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        link = self.start_sim()
        self.refused((
            (["-f", self.fifo("pkg.zpk"), "-u", LABEL, "-o", "i"], "options",
             "IS NOT A REGULAR FILE BUT A NAMED PIPE (FIFO)"),
            (["-f", pkg, "-g", "*", "-r", self.fifo("room-fifo.zbk")], "options",
             "RESTORE FILE '%s' IS NOT A REGULAR FILE" % self.path("room-fifo.zbk")),
            (["-f", pkg, "-u", LABEL, "-o", "i", "-s", self.fifo("picture.bmp")], "options",
             "STANDBY IMAGE FILE"),
            (["-f", pkg, "-u", LABEL, "-o", "i", "-l", self.fifo("custom.lua")], "options", "LUA FILE"),
        ), link)
        # Two spellings of one port are one controller.
        other_spelling = os.path.relpath(link)
        rc, out = harness.run(cfg(), ["-c", link + "," + other_spelling, "-m", "2"], 30)
        self.assertEqual((rc, out), (255, BOLD + ("ERROR: PORTS '%s' AND '%s' ARE THE SAME PORT\r\n"
                                                  % (link, other_spelling)).encode() + PLAIN))
        self.sim.stop()
        self.assertNotIn("to controller:\n  ", self.sim.record_text())

    def test_a_missing_port_says_so(self):
        port = "COM9" if cfg().wine else self.path("no-such-port")
        rc, out, err = harness.run(cfg(), ["-c", port, "-m", "2", "-j"], 60,
                                   {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
        text = err.decode("utf-8", "replace")
        self.assertEqual(rc, 255, text)
        self.assertIn("Requested communications port not valid: " + port + "\r\n", text)
        events = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual([(e["type"], e.get("code")) for e in events],
                         [("error", "port-not-found"), ("summary", None)])

    def test_a_port_that_cannot_be_opened_says_why(self):
        link = self.start_sim()
        plain = self.path("plain-file")
        with open(plain, "w") as f:
            f.write("not a port")
        holder = open(link, "rb", buffering=0)
        self.addCleanup(holder.close)
        rows = [
            (self.path("no-such-port"), "port-not-found", "No such file or directory", None),
            (plain, "port-not-a-terminal", "is not a serial port", None),
            (link, "port-busy", "is in use by another program", holder),
        ]
        if os.geteuid() == 0 and shutil.which("setpriv"):
            # As an ordinary user a pty of root's is out of reach, as a serial port is for a user
            # outside the dialout group.
            rows.append((link, "port-permission-denied", "dialout", "nobody"))
        for port, code, reason, how in rows:
            with self.subTest(code=code):
                prefix = []
                if how is holder:
                    fcntl.flock(holder.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
                elif how == "nobody":
                    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                rc, out, err = run_with_prefix(prefix, ["-c", port, "-m", "2", "-j"])
                if how is holder:
                    fcntl.flock(holder.fileno(), fcntl.LOCK_UN)
                text = err.decode("utf-8", "replace")
                self.assertEqual(rc, 255, text)
                self.assertIn("Requested communications port not valid: " + port + "\r\n", text)
                self.assertIn(reason, text)
                events = [json.loads(line) for line in out.decode().splitlines()]
                self.assertEqual(events[0]["type"], "error")
                self.assertEqual(events[0]["code"], code)
                self.assertIn(reason, events[0]["message"])
                self.assertEqual(events[-1]["type"], "summary")


def run_with_prefix(prefix, args):
    """The program natively, started through `prefix` (another user, say)."""
    env = dict(os.environ, TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD)
    proc = subprocess.run(prefix + [cfg().exe] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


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
