"""Hostile cases: what a careless user and a hostile environment do to the tarnwick executable
(against controller-sim), one row each. Every row must end with nothing lost, nothing damaged
and nothing left behind, and say why it failed.

  hostile_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. BackupTargets]
"""
import argparse
import json
import os
import sys
import unittest

import e2e_test
import harness
from e2e_test import BOLD, CATALOG, LABEL, MEMBERS, PLAIN, PROFILE, Case  # noqa: F401


def cfg():
    return e2e_test.CFG


# Each group below is one class holding a table of rows (a list of tuples, one per hostile
# case), run in one test method per behaviour with self.subTest(row) for each row.


# The controller's points as a backup leaves them: 0x2100 ENUM8 and 0x2101 INT16 (Setpoints),
# 0x2104 UINT8 (Display).
BACKED_UP = dict(PROFILE, points={"0x2100": 2, "0x2101": 4166, "0x2104": 9})
WRITE_FRAME = "#00100006"  # a point write, as the simulator's record shows the bytes it got


class RestoreCase(Case):
    def setUp(self):
        super().setUp()
        self.pkg = e2e_test.package_with_contract(self.dir)
        self.zbk = self.path("room.zbk")
        port = self.start_sim(BACKED_UP)
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(self.pkg), "-g", "*", "-b",
                                 self.arg_path(self.zbk)])
        self.sim.stop()
        self.assertEqual(rc, 0, out)
        with open(self.zbk, encoding="utf-8") as f:
            self.backup = json.load(f)

    def write_backup(self, edit):
        """The backup file with `edit` applied to the point of each id."""
        doc = json.loads(json.dumps(self.backup))
        for point in doc["device"]["db_points"]:
            edit.get(point["id"], lambda p: None)(point)
        with open(self.zbk, "w", encoding="utf-8") as f:
            json.dump(doc, f, indent="\t")

    def restore(self, path, extra=(), args=()):
        """Restores every category from `path`; (exit code, console, simulator summary)."""
        port = self.start_sim(BACKED_UP, extra)
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(self.pkg), "-g", "*", "-r",
                                 self.arg_path(path), *args])
        return rc, out, self.sim.stop()

    def assert_nothing_written(self, summary, out):
        self.assertEqual(summary["pointWrites"], [], out)
        self.assertNotIn(WRITE_FRAME, self.sim.record_text())


def set_field(field, text):
    def edit(point):
        point[field] = text
    return edit


class RestoreValues(RestoreCase):
    """Values and ids a backup never holds: the whole file refused before any write."""

    def test_bad_values_refuse_the_whole_file(self):
        rows = [
            ("0x2101", "value", "70000", "Heating setpoint", "out of range for INT16"),
            ("0x2104", "value", "-1", "Backlight", "out of range for UINT8"),
            ("0x2101", "value", "99999999999999999999999", "Heating setpoint", "out of range for INT16"),
            ("0x2101", "value", "1e400", "Heating setpoint", "not a number"),
            ("0x2100", "value", "abc", "Occupancy mode", "not a number"),
            ("0x2100", "value", "", "Occupancy mode", "not a number"),
            ("0x2101", "id", "0x12101", "Heating setpoint", "not a 16-bit point id"),
        ]
        for point, field, text, name, why in rows:
            with self.subTest(point=point, field=field, text=text):
                self.write_backup({point: set_field(field, text)})
                rc, out, summary = self.restore(self.zbk)
                self.assertEqual(rc, 255, out)
                self.assert_nothing_written(summary, out)
                header = "ERROR: %s holds 1 point(s) that cannot be restored; nothing was written:" % (
                    self.arg_path(self.zbk))
                shown_id = text if field == "id" else point
                shown_value = text if field == "value" else self.backup_value(point)
                line = '%s (%s): value "%s", %s' % (shown_id, name, shown_value, why)
                self.assertIn(BOLD + header.encode() + PLAIN, out)
                self.assertIn(BOLD + line.encode() + PLAIN, out)
                self.assertNotIn(b"Restore procedure finished", out)

    def backup_value(self, point):
        return next(p["value"] for p in self.backup["device"]["db_points"] if p["id"] == point)

    def test_values_at_the_types_bounds_restore_exactly(self):
        rows = [
            {"0x2100": 255, "0x2101": 65535, "0x2104": 255},
            {"0x2100": 0, "0x2101": 32768, "0x2104": 0},
        ]
        for values in rows:
            with self.subTest(values=values):
                self.write_backup({point: set_field("value", str(v)) for point, v in values.items()})
                rc, out, summary = self.restore(self.zbk)
                self.assertEqual(rc, 0, out)
                writes = [(w["point"], w["value"]) for w in summary["pointWrites"]]
                self.assertEqual(writes, sorted(values.items()) * 2)


class RestoreFiles(RestoreCase):
    """Restore files that are no backup, or no file at all: refused with the reason, nothing
    written; and a restore cut short says how far it came."""

    def test_files_that_are_no_backup(self):
        folder = self.path("folder.zbk")
        os.mkdir(folder)
        huge = self.path("huge.zbk")
        with open(huge, "wb") as f:
            f.truncate(4 << 30)  # sparse: no room taken
        with open(self.zbk, "rb") as f:
            whole = f.read()
        not_backup = "ERROR: {} is not a backup file: "
        rows = [
            ("empty", b"", not_backup + "syntax error at line 1, column 1 ("),
            ("random bytes", bytes((i * 151 + 7) & 0xFF for i in range(4096)),
             not_backup + "syntax error at line 1, column 1 ("),
            ("truncated", whole[:len(whole) // 2], not_backup + "syntax error at line "),
            ("wrong shape", b'[ { "device" : {} } ]', not_backup + "holds no points"),
            ("over the cap", huge, "ERROR: {}: larger than 16 MiB, the most a backup file may hold"),
            # Refused with the options, before the controller is reached.
            ("directory", folder, "ERROR: RESTORE FILE '{}' DOES NOT EXIST"),
        ]
        if not cfg().wine:
            fifo = self.path("fifo.zbk")
            os.mkfifo(fifo)  # no writer: a blocking open would never return
            rows += [
                ("FIFO", fifo, "ERROR: {}: a FIFO (named pipe), not a regular file"),
                ("device", "/dev/zero", "ERROR: {}: a device, not a regular file"),
            ]
        for what, source, says in rows:
            with self.subTest(what=what):
                path = source
                if isinstance(source, bytes):
                    path = self.path("broken.zbk")
                    with open(path, "wb") as f:
                        f.write(source)
                rc, out, summary = self.restore(path)
                self.assertEqual(rc, 255, out)
                self.assert_nothing_written(summary, out)
                self.assertIn(BOLD + says.format(self.arg_path(path)).encode(), out)
                self.assertNotIn(b"different model", out)

    def test_interrupted_restore_says_how_far_it_came(self):
        """The controller stops answering at the third point: the run ends on its silence and
        says that two of the three points were written, on the console and in -j."""
        port = self.start_sim(BACKED_UP, ("--no-reply", "0x2104"))
        rc, out, err = harness.run(cfg(), ["-c", port, "-f", self.arg_path(self.pkg), "-g", "*", "-r",
                                           self.arg_path(self.zbk), "-j"], 300,
                                   {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
        summary = self.sim.stop()
        self.assertEqual(rc, 255, err)
        self.assertEqual([(w["point"], w["status"]) for w in summary["pointWrites"]],
                         [("0x2100", 0), ("0x2101", 0)])
        partly = BOLD + b"The controller is partly restored: 2 of 3 point(s) written" + PLAIN
        self.assertEqual(err.count(partly), 1, err)
        events = e2e_test.json_lines(self, out)
        restore = [(e["selected"], e["restored"], e["interrupted"]) for e in events if e["type"] == "restore"]
        self.assertEqual(restore, [(3, 2, True)])
        self.assertIn("controller-silent", [e["code"] for e in events if e["type"] == "error"])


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
