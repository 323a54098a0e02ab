"""Hostile cases: what a careless user and a hostile environment do to the tarnwick executable
(against controller-sim), one row each. Every row must end with nothing lost, nothing damaged
and nothing left behind, and say why it failed.

  hostile_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. BackupTargets]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import unittest

import e2e_test
import harness
from e2e_test import BOLD, CATALOG, LABEL, MEMBERS, PLAIN, PROFILE, Case  # noqa: F401


def cfg():
    return e2e_test.CFG


# Each group below is one class holding a table of rows (a list of tuples, one per hostile
# case), run in one test method per behaviour with self.subTest(row) for each row.


class Signals(Case):
    """A signal in the middle of a transfer ends the run in order; a reader that goes away ends
    nothing."""

    # A firmware of a hundred blocks, and a controller that holds its 7th byte of every transfer
    # (the ACK of block 2) for a few seconds: the signal comes while the file is under way.
    FIRMWARE = e2e_test.member_bytes(2, 100 * 1024)
    STALL = ("--packet-bytes", "64", "--packet-gap-ms", "1", "--delay-tx-at", "7:4000")

    def package(self):
        return harness.make_package(self.dir, CATALOG, dict(MEMBERS, **{"lineA/app_5_2.bin": self.FIRMWARE}))

    def start_sims(self, count, extra=()):
        sims = []
        for n in range(count):
            workdir = self.path("controller%d" % n)
            os.makedirs(workdir)
            sim = harness.Sim(cfg(), workdir, PROFILE, tuple(extra))
            self.addCleanup(lambda s=sim: s.proc.poll() is None and s.proc.kill())
            sims.append(sim)
        return sims

    def spawn(self, args, tmp, stdout=subprocess.PIPE, stderr=None):
        """The program with a private temporary folder, its signals as a terminal leaves them."""
        env = dict(os.environ, TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD,
                   XDG_CONFIG_HOME=self.config, TMPDIR=tmp)

        def as_from_a_terminal():
            for number in (signal.SIGINT, signal.SIGHUP):
                signal.signal(number, signal.SIG_DFL)

        proc = subprocess.Popen([cfg().exe] + args, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=stderr or open(self.path("stderr.txt"), "wb"), env=env,
                                preexec_fn=as_from_a_terminal)
        watchdog = threading.Timer(300, proc.kill)
        watchdog.start()
        self.addCleanup(watchdog.cancel)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def test_signal_during_a_transfer(self):
        rows = [
            # (signal, controllers, exit code)
            (signal.SIGINT, 1, 130),
            (signal.SIGTERM, 1, 143),
            (signal.SIGHUP, 1, 129),
            (signal.SIGTERM, 2, 143),
        ]
        for number, count, code in rows:
            with self.subTest(signal=number.name, controllers=count):
                self.tearDown()
                self.setUp()
                tmp = self.path("tmp")
                os.makedirs(tmp)
                pkg = self.package()
                sims = self.start_sims(count, self.STALL)
                ports = [s.link for s in sims]
                proc = self.spawn(["-c", ",".join(ports), "-f", pkg, "-u", LABEL, "-o", "i", "-j"], tmp)
                events, waiting = [], set(ports)
                while waiting:
                    line = proc.stdout.readline()
                    self.assertTrue(line, "the run ended before its transfers began")
                    events.append(json.loads(line))
                    if events[-1]["type"] == "step" and events[-1].get("position", 0) > 0:
                        waiting.discard(events[-1]["port"])
                # The decrypted firmware is open, but has no name in the folder.
                self.assertEqual(os.listdir(tmp), [])
                proc.send_signal(number)
                events += [json.loads(line) for line in proc.stdout]
                rc = proc.wait()
                summaries = [s.stop() for s in sims]
                with open(self.path("stderr.txt"), "rb") as f:
                    text = f.read().decode("utf-8", "replace")
                self.assertEqual(rc, code, text)
                self.assertIn("ERROR: The run was interrupted by %s" % number.name, text)
                self.assertEqual(os.listdir(tmp), [])
                for summary in summaries:
                    self.assertEqual((summary["canceledTransfers"], summary["files"], summary["violations"]),
                                     (1, [], []), text)
                self.assertIn("interrupted", [e.get("code") for e in events if e["type"] == "error"])
                self.assertEqual((events[-1]["type"], events[-1]["port"], events[-1]["exit"]),
                                 ("summary", ",".join(ports), code))
                ends = {e["port"]: (e["exit"], e["components"]) for e in events if e["type"] == "summary"
                        and "components" in e}
                self.assertEqual(ends, {p: (code, [{"component": "Firmware", "result": "canceled"}])
                                        for p in ports})

    def test_a_reader_that_goes_away(self):
        rows = [
            # (what, -j, the stream the reader leaves)
            ("console text", False, "stdout"),
            ("event stream", True, "stdout"),
            ("console text beside the event stream", True, "stderr"),
        ]
        for what, json_stream, stream in rows:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                tmp = self.path("tmp")
                os.makedirs(tmp)
                pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
                sim = self.start_sims(1, ("--packet-bytes", "64", "--packet-gap-ms", "1"))[0]
                args = ["-c", sim.link, "-f", pkg, "-u", LABEL, "-o", "io"] + (["-j"] if json_stream else [])
                if stream == "stdout":
                    proc = self.spawn(args, tmp)
                    reader = proc.stdout
                else:
                    proc = self.spawn(args, tmp, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    reader = proc.stderr
                for _ in range(3):
                    self.assertTrue(reader.readline())
                reader.close()
                rc = proc.wait()
                summary = sim.stop()
                self.assertEqual(rc, 0, sim.transcript_text()[-600:])
                self.assertEqual([f["name"] for f in summary["files"]], ["fonts_5_2.bin", "app_5_2.bin"])
                for member in ("lineA/fonts_5_2.bin", "lineA/app_5_2.bin"):
                    with open(os.path.join(sim.received, os.path.basename(member)), "rb") as f:
                        self.assertEqual(f.read(), MEMBERS[member], member)
                # Back in its application: the final "0" went out.
                self.assertIn("> 0", sim.transcript_text())
                self.assertEqual(summary["violations"], [])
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
