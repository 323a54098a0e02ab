"""Hostile cases: what a careless user and a hostile environment do to the tarnwick executable
(against controller-sim), one row each. Every row must end with nothing lost, nothing damaged
and nothing left behind, and say why it failed.

  hostile_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. BackupTargets]
"""
import argparse
import concurrent.futures
import fcntl
import json
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

import e2e_test
import harness
from e2e_test import CATALOG, LABEL, MEMBERS, PROFILE, Case  # noqa: F401

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package", "fixtures"))
import make_fixtures  # noqa: E402  (writes ZIP archives byte by byte, encrypted as zip -e does)


def cfg():
    return e2e_test.CFG


# Each group below is one class holding a table of rows (a list of tuples, one per hostile
# case), run in one test method per behaviour with self.subTest(row) for each row.

# The configuration points of the contract, as the controller is asked for them.
POINT_READ = re.compile(r"#000C0000(2100|2101|2104)FE")


def sent_to(sim):
    """What the controller was sent, from its record (empty when its port was never opened)."""
    text = sim.record_text()
    return text.split("to controller:\n", 1)[-1].split("from controller:\n", 1)[0]


def backup_values(path):
    with open(path, encoding="utf-8") as f:
        return {p["id"]: p["value"] for p in json.load(f)["device"]["db_points"]}


def start_sims(case, profiles):
    """One simulator a profile, each in a folder of its own."""
    sims = []
    for n, profile in enumerate(profiles):
        workdir = case.path("controller%d" % n)
        os.makedirs(workdir, exist_ok=True)
        sim = harness.Sim(cfg(), workdir, profile)
        case.addCleanup(lambda s=sim: s.proc.poll() is None and s.proc.kill())
        sims.append(sim)
    return sims


def profile_with(values):
    return dict(PROFILE, points=values)


class BackupTargets(Case):
    """-b onto what is not a plain new file: links are followed, permissions kept, anything
    else refused before the controller is read; several controllers each get a file."""

    def backup(self, ports, target, json_stream=True):
        args = ["-c", ",".join(ports), "-f", self.pkg, "-g", "*", "-b", target]
        return harness.run(cfg(), args + (["-j"] if json_stream else []), 240,
                           {"XDG_CONFIG_HOME": self.config}, with_stderr=True)

    def setUp(self):
        super().setUp()
        self.pkg = e2e_test.package_with_contract(self.dir)

    def test_saved_through_links_keeping_permissions(self):
        def link(case):
            os.makedirs(case.path("real"))
            with open(case.path("real/room.zbk"), "w") as f:
                f.write("older")
            os.chmod(case.path("real/room.zbk"), 0o600)
            os.symlink("real/room.zbk", case.path("link.zbk"))
            return case.path("link.zbk"), case.path("real/room.zbk"), 0o600

        def mode_0640(case):
            with open(case.path("kept.zbk"), "w") as f:
                f.write("older")
            os.chmod(case.path("kept.zbk"), 0o640)
            return case.path("kept.zbk"), case.path("kept.zbk"), 0o640

        rows = [("symlink", link), ("existing 0640 file", mode_0640)]
        values = {"0x2100": 2, "0x2101": 4166, "0x2104": 9}
        for name, prepare in rows:
            with self.subTest(name):
                target, real, mode = prepare(self)
                was_link = os.path.islink(target)
                sim = start_sims(self, [profile_with(values)])[0]
                rc, out, err = self.backup([sim.link], target)
                sim.stop()
                self.assertEqual(rc, 0, err)
                self.assertEqual(backup_values(real), {k: str(v) for k, v in values.items()})
                self.assertEqual(os.path.islink(target), was_link)
                self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), mode)
                self.assertEqual([n for n in os.listdir(os.path.dirname(real)) if ".tmp-" in n], [])

    def test_refused_before_the_controller_is_read(self):
        def folder(case):
            os.makedirs(case.path("folder.zbk"))
            return case.path("folder.zbk"), "is a folder, not a file", os.path.isdir

        def fifo(case):
            os.mkfifo(case.path("pipe.zbk"))
            return (case.path("pipe.zbk"), "is a pipe or socket, not a file",
                    lambda p: stat.S_ISFIFO(os.lstat(p).st_mode))

        def dev_null(case):
            return "/dev/null", "is a device, not a file", lambda p: stat.S_ISCHR(os.lstat(p).st_mode)

        def missing_folder(case):
            return (case.path("missing/room.zbk"),
                    "cannot be created in the folder %s: " % case.path("missing"),
                    lambda p: not os.path.exists(os.path.dirname(p)))

        rows = [("folder", folder, False), ("fifo", fifo, False), ("/dev/null", dev_null, True),
                ("missing folder", missing_folder, False)]
        for name, prepare, needs_root in rows:
            with self.subTest(name):
                if needs_root and os.geteuid() != 0:
                    self.skipTest("only root could replace a device")
                target, reason, unchanged = prepare(self)
                sim = start_sims(self, [PROFILE])[0]
                rc, out, err = self.backup([sim.link], target)
                sim.stop()
                self.assertEqual(rc, 255, err)
                message = "ERROR: Backup file %s %s" % (target, reason)
                self.assertIn(message.encode(), err)
                errors = [e for e in e2e_test.json_lines(self, out) if e["type"] == "error"]
                self.assertEqual([e["code"] for e in errors], ["backup-target-refused"], errors)
                self.assertTrue(errors[0]["message"].startswith(message), errors)
                self.assertEqual(POINT_READ.findall(sent_to(sim)), [])
                self.assertTrue(unchanged(target))

    def test_several_ports(self):
        values = [{"0x2100": 1, "0x2101": 1111, "0x2104": 3}, {"0x2100": 2, "0x2101": 2222, "0x2104": 4}]
        sims = start_sims(self, [profile_with(v) for v in values])
        ports = [s.link for s in sims]
        one_file = self.path("room.zbk")
        message = ("ERROR: With several ports, the backup file name '%s' must contain {port}, "
                   "which is replaced by each port's name\r\n" % one_file).encode()
        rc, out, err = self.backup(ports, one_file, json_stream=False)
        self.assertEqual((rc, out), (255, message))
        rc, out, err = self.backup(ports, one_file)
        self.assertEqual(rc, 255, err)
        self.assertEqual([(e["type"], e.get("code")) for e in e2e_test.json_lines(self, out)],
                         [("error", "options"), ("summary", None)])
        self.assertFalse(os.path.exists(one_file))

        rc, out, err = self.backup(ports, self.path("room-{port}.zbk"))
        for sim in sims:
            sim.stop()
        self.assertEqual(rc, 0, err)
        for sim, mine in zip(sims, values):
            self.assertEqual(backup_values(self.path("room-%s.zbk" % sim.link.replace("/", "_"))),
                             {k: str(v) for k, v in mine.items()})
        # Nothing was sent to either controller by the refused runs: each was read once.
        for sim in sims:
            self.assertEqual(len(POINT_READ.findall(sent_to(sim))), 3)


class SettingsConcurrency(Case):
    """Runs at the same time share the settings file: none loses another's values or the site's
    package password, and a damaged file is set aside and said, never silently replaced."""

    ROUNDS = 6
    RUNS = 4

    def settings_path(self):
        return os.path.join(self.config, "valtorin", "tarnwick", "settings.json")

    def test_concurrent_runs_keep_every_value(self):
        os.makedirs(os.path.dirname(self.settings_path()))
        with open(self.settings_path(), "w") as f:
            json.dump({"Settings": {"Package Password": harness.PACKAGE_PASSWORD}}, f)
        pkg = e2e_test.package_with_contract(self.dir)
        # Each run opens a package of its own name, so each stores an update choice of its own.
        pkgs = []
        for n in range(self.RUNS):
            pkgs.append(self.path("pkg%d.zpk" % n))
            shutil.copy(pkg, pkgs[-1])
        sims = start_sims(self, [PROFILE] * self.RUNS)
        # Only the stored password opens the packages.
        env = {"XDG_CONFIG_HOME": self.config, "TARNWICK_PACKAGE_PASSWORD": ""}

        def run(n, rnd):
            args = ["-c", sims[n].link, "-f", pkgs[n], "-u", LABEL, "-g", "*",
                    "-b", self.path("out%d-%d.zbk" % (n, rnd))]
            return harness.run(cfg(), args, 240, env)

        for rnd in range(self.ROUNDS):
            with self.subTest(round=rnd):
                with concurrent.futures.ThreadPoolExecutor(self.RUNS) as pool:
                    results = list(pool.map(lambda n: run(n, rnd), range(self.RUNS)))
                for rc, out in results:
                    self.assertEqual(rc, 0, out)
                with open(self.settings_path()) as f:
                    stored = json.load(f)
                self.assertEqual(stored["Settings"]["Package Password"], harness.PACKAGE_PASSWORD)
                self.assertEqual(stored["Updates"], {"pkg%d" % n: LABEL for n in range(self.RUNS)})
                folder = os.listdir(os.path.dirname(self.settings_path()))
                self.assertEqual(sorted(folder), ["settings.json", "settings.json.lock"])
        for sim in sims:
            sim.stop()

    def test_damaged_file_is_set_aside_and_said(self):
        os.makedirs(os.path.dirname(self.settings_path()))
        broken = '{"Settings": {"Package Password": "site-sec'
        with open(self.settings_path(), "w") as f:
            f.write(broken)
        sim = start_sims(self, [PROFILE])[0]
        rc, out = harness.run(cfg(), ["-c", sim.link, "-m", "6"], 240, {"XDG_CONFIG_HOME": self.config})
        sim.stop()
        self.assertEqual(rc, 0, out)
        folder = os.path.dirname(self.settings_path())
        aside = [n for n in os.listdir(folder) if n.startswith("settings.json.broken-")]
        self.assertEqual(len(aside), 1, aside)
        self.assertRegex(aside[0], r"^settings\.json\.broken-\d{8}-\d{6}$")
        with open(os.path.join(folder, aside[0])) as f:
            self.assertEqual(f.read(), broken)
        notice = ("The settings file %s could not be read; it has been kept as %s and the settings "
                  "start afresh" % (self.settings_path(), os.path.join(folder, aside[0]))).encode()
        self.assertEqual(out.count(notice), 1, out)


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
            (["-f", self.arg_path(self.dir), "-u", LABEL, "-o", "i"], "options", "IS NOT A REGULAR FILE (a directory)"),
        ), port)
        self.sim.stop()
        self.assertNotIn("to controller:\n  ", self.sim.record_text())

    def test_arguments_the_scan_leaves_are_refused(self):
        """What the option scan leaves is refused before any port is opened: a restore followed
        by a long option or by "-- -t" would otherwise write every point for real."""
        pkg = e2e_test.package_with_contract(self.dir)
        zbk = self.path("room.zbk")
        saved = start_sims(self, [BACKED_UP])[0]
        rc, out = harness.run(cfg(), ["-c", harness.port_argument(cfg(), saved), "-f", self.arg_path(pkg),
                                      "-g", "*", "-b", self.arg_path(zbk)], 240, {"XDG_CONFIG_HOME": self.config})
        saved.stop()
        self.assertEqual(rc, 0, out)
        restore = ["-f", self.arg_path(pkg), "-g", "*", "-r", self.arg_path(zbk)]
        port = self.start_sim(dict(PROFILE, points={"0x2100": 0, "0x2101": 1, "0x2104": 0}))
        self.refused((
            (restore + ["--dry-run"], "options", "illegal option -- --dry-run\n\r\n"),
            (restore + ["--", "-t"], "options", "illegal option -- -t\n\r\n"),
            (restore + ["preview"], "options", "illegal option -- preview\n\r\n"),
            (restore + ["-"], "options", "illegal option -- -\n\r\n"),
        ), port)
        summary = self.sim.stop()
        self.assertEqual(summary["pointWrites"], [])
        self.assertNotIn(WRITE_FRAME, self.sim.record_text())
        self.assertNotIn("to controller:\n  ", self.sim.record_text())

    def test_special_files_and_port_spellings_refused(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        link = self.start_sim()
        self.refused((
            (["-f", self.fifo("pkg.zpk"), "-u", LABEL, "-o", "i"], "options",
             "IS NOT A REGULAR FILE (a named pipe or a socket)"),
            (["-f", pkg, "-g", "*", "-r", self.fifo("room-fifo.zbk")], "options",
             "RESTORE FILE '%s' IS NOT A REGULAR FILE" % self.path("room-fifo.zbk")),
            (["-f", pkg, "-u", LABEL, "-o", "i", "-s", self.fifo("picture.bmp")], "options",
             "STANDBY IMAGE FILE"),
            (["-f", pkg, "-u", LABEL, "-o", "i", "-l", self.fifo("custom.lua")], "options", "LUA FILE"),
        ), link)
        # Two spellings of one port are one controller.
        other_spelling = os.path.relpath(link)
        rc, out = harness.run(cfg(), ["-c", link + "," + other_spelling, "-m", "2"], 30)
        self.assertEqual((rc, out), (255, ("ERROR: PORTS '%s' AND '%s' ARE THE SAME PORT\r\n"
                                                  % (link, other_spelling)).encode()))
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

    def test_a_port_gone_for_good_mid_transfer_ends_the_run(self):
        """Unplugged in the middle of the firmware: the run waits its 15 s for the port, then
        says it did not come back, once, and fails. Under Wine the native Windows port search
        runs as well (switched on for the test), with the ST port's device key in the registry
        pointing at the test's COM port, as Windows writes it."""
        pkg = self.arg_path(harness.make_package(self.dir, CATALOG, MEMBERS))
        port = self.start_sim(extra=("--vanish-at-byte", "2500", "--gone-for-good"))
        env = {"XDG_CONFIG_HOME": self.config}
        if cfg().wine:
            device = r"HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_0483&PID_5740\00000000001A"
            wine_reg("add", device, "/v", "FriendlyName", "/t", "REG_SZ", "/d",
                     "STMicroelectronics Virtual COM Port (%s)" % port, "/f")
            wine_reg("add", device + r"\Device Parameters", "/v", "PortName", "/t", "REG_SZ", "/d",
                     port, "/f")
            self.addCleanup(wine_reg, "delete", r"HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_0483&PID_5740",
                            "/f")
            env["TARNWICK_PORT_SEARCH"] = "1"
        started = time.monotonic()
        rc, out = harness.run(cfg(), ["-c", port, "-f", pkg, "-u", LABEL, "-o", "i"], 240, env)
        took = time.monotonic() - started
        self.sim.stop()
        text = out.decode("utf-8", "replace")
        self.assertEqual(rc, 255, text)
        gone = "ERROR: The controller's port %s did not come back" % port
        self.assertEqual(text.count(gone), 1, text)
        self.assertNotIn("No answer from the controller", text)
        self.assertTrue(text.rstrip().endswith("Firmware: FAILED, not sent"), text[-300:])
        # The wait is 15 s; the silence rule (60 s) must not be what ended it.
        self.assertLess(took, 50, text)

    def test_a_controller_that_never_comes_back_from_a_restart_fails_the_run(self):
        """The controller takes its reboot and its port never returns: between two components,
        or after the update's last "0". The run ends there, failed, once its 15 s wait is over;
        nothing is said to be canceled by the user, and what did not go stays "not sent"."""
        pkg = self.arg_path(harness.make_package(self.dir, CATALOG, MEMBERS))
        rows = (("oi", 1, ["Fonts: FAILED, not sent", "Firmware: FAILED, not sent"]),
                ("i", 2, ["Firmware: sent"]))
        for letters, restart, summary in rows:
            with self.subTest(letters=letters, restart=restart):
                port = self.start_sim(extra=("--gone-after-restart", str(restart)))
                rc, out, err = harness.run(cfg(), ["-c", port, "-f", pkg, "-u", LABEL, "-o", letters, "-j"],
                                           240, {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
                self.sim.stop()
                text = err.decode("utf-8", "replace")
                self.assertEqual(rc, 255, text)
                self.assertEqual(text.count("did not come back"), 1, text)
                self.assertNotIn("canceled by user", text)
                for line in summary:
                    self.assertIn(line, text)
                events = [json.loads(line) for line in out.decode().splitlines()]
                self.assertIn("port-did-not-come-back", [e.get("code") for e in events if e["type"] == "error"])
                self.assertNotEqual(events[-1]["exit"], 0)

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
        if os.geteuid() == 0 and shutil.which("setpriv") and run_with_prefix(AS_NOBODY, ["-v"])[0] == 255:
            # As an ordinary user a pty of root's is out of reach, as a serial port is for a user
            # outside the dialout group (where the program itself is within that user's reach).
            rows.append((link, "port-permission-denied", "dialout", "nobody"))
        for port, code, reason, how in rows:
            with self.subTest(code=code):
                prefix = []
                if how is holder:
                    fcntl.flock(holder.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
                elif how == "nobody":
                    prefix = AS_NOBODY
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


AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def wine_reg(*args):
    """A change to the test prefix's registry (wine reg)."""
    subprocess.run(["wine", "reg"] + list(args), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def run_with_prefix(prefix, args):
    """The program natively, started through `prefix` (another user, say)."""
    env = dict(os.environ, NO_COLOR="1", TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD)
    proc = subprocess.run(prefix + [cfg().exe] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr
class Signals(Case):
    """A signal in the middle of a transfer ends the run in order; a reader that goes away ends
    nothing."""

    # A firmware of a hundred blocks, and a controller that holds its 7th byte of every transfer
    # (the ACK of block 2) for a few seconds: the signal comes while the file is under way.
    FIRMWARE = e2e_test.member_bytes(2, 100 * 1024)
    STALL = ("--packet-bytes", "64", "--packet-gap-ms", "1", "--delay-tx-at", "7:4000")

    def package(self, contract=False):
        members = dict(MEMBERS, **{"lineA/app_5_2.bin": self.FIRMWARE})
        catalog = CATALOG
        if contract:
            catalog = CONTRACT_CATALOG
            members["lineA/contract.json"] = e2e_test.CONTRACT.encode()
        return harness.make_package(self.dir, catalog, members)

    def start_sims(self, count, extra=(), profile=PROFILE):
        sims = []
        for n in range(count):
            workdir = self.path("controller%d" % n)
            os.makedirs(workdir)
            sim = harness.Sim(cfg(), workdir, profile, tuple(extra))
            self.addCleanup(lambda s=sim: s.proc.poll() is None and s.proc.kill())
            sims.append(sim)
        return sims

    def spawn(self, args, tmp, stdout=subprocess.PIPE, stderr=None):
        """The program with a private temporary folder, its signals as a terminal leaves them."""
        env = dict(os.environ, NO_COLOR="1", TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD,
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
            # (signal, controllers, exit code, configuration kept (-k) and recorded (-R))
            (signal.SIGINT, 1, 130, False),
            (signal.SIGTERM, 1, 143, False),
            (signal.SIGHUP, 1, 129, False),
            (signal.SIGTERM, 2, 143, False),
            # Stopped after the backup it keeps: not restored, yet the code is the signal's.
            (signal.SIGINT, 1, 130, True),
        ]
        for number, count, code, keep in rows:
            with self.subTest(signal=number.name, controllers=count, keep=keep):
                self.tearDown()
                self.setUp()
                tmp = self.path("tmp")
                os.makedirs(tmp)
                pkg = self.package(contract=keep)
                sims = self.start_sims(count, self.STALL, BACKED_UP if keep else PROFILE)
                ports = [s.link for s in sims]
                kept, records = self.path("kept"), self.path("records.jsonl")
                os.makedirs(kept)
                args = ["-c", ",".join(ports), "-f", pkg, "-u", LABEL, "-o", "i", "-j"]
                proc = self.spawn(args + (["-k", kept, "-R", records] if keep else []), tmp)
                events, waiting = [], set(ports)
                while waiting:
                    line = proc.stdout.readline()
                    if not line:
                        with open(self.path("stderr.txt"), "rb") as f:
                            self.fail("the run ended before its transfers began: %s" % f.read()[-800:])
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
                if keep:
                    self.assertEqual(len(os.listdir(kept)), 1)
                    self.assertIn("ERROR: The configuration was not restored in full; it is kept in", text)
                    with open(records, encoding="utf-8") as f:
                        self.assertEqual([json.loads(line)["exit"] for line in f], [code])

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


# The controller's points as a backup leaves them: 0x2100 ENUM8 and 0x2101 INT16 (Setpoints),
# 0x2104 UINT8 (Display).
BACKED_UP = dict(PROFILE, points={"0x2100": 2, "0x2101": 4166, "0x2104": 9})
WRITE_FRAME = "#00100006"  # a point write, as the simulator's record shows the bytes it got


class RestoreCase(Case):
    def setUp(self):
        super().setUp()
        self.pkg = e2e_test.package_with_contract(self.dir)
        self.zbk = self.path("room.zbk")
        self.backup = self.back_up(BACKED_UP)

    def back_up(self, profile):
        """Backs up every category of a controller into self.zbk; the document written."""
        port = self.start_sim(profile)
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(self.pkg), "-g", "*", "-b",
                                 self.arg_path(self.zbk)])
        self.sim.stop()
        self.assertEqual(rc, 0, out)
        with open(self.zbk, encoding="utf-8") as f:
            return json.load(f)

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

    def restore_json(self, path, profile=BACKED_UP, args=()):
        """Restores every category from `path` with -j: (exit code, events, console, simulator
        summary)."""
        port = self.start_sim(profile)
        rc, out, err = harness.run(cfg(), ["-c", port, "-f", self.arg_path(self.pkg), "-g", "*", "-r",
                                           self.arg_path(path), "-j", *args], 300,
                                   {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
        return rc, e2e_test.json_lines(self, out), err, self.sim.stop()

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
                self.assertIn((header + "\r\n").encode(), out)
                self.assertIn((line + "\r\n").encode(), out)
                self.assertNotIn(b"Restore procedure finished", out)

    def backup_value(self, point):
        return next(p["value"] for p in self.backup["device"]["db_points"] if p["id"] == point)

    def test_every_16_bit_word_restores_exactly(self):
        """What a write frame carries is the point's word, whatever its type: an ENUM8 or a UINT8
        holding more than a byte (a one-byte reply B reads as B x 256) is written as it stands."""
        rows = [
            {"0x2100": 255, "0x2101": 65535, "0x2104": 255},
            {"0x2100": 0, "0x2101": 32768, "0x2104": 0},
            {"0x2100": 512, "0x2101": 4166, "0x2104": 2304},
            {"0x2100": 65535, "0x2101": 0, "0x2104": 256},
        ]
        for values in rows:
            with self.subTest(values=values):
                self.write_backup({point: set_field("value", str(v)) for point, v in values.items()})
                rc, out, summary = self.restore(self.zbk)
                self.assertEqual(rc, 0, out)
                writes = [(w["point"], w["value"]) for w in summary["pointWrites"]]
                self.assertEqual(writes, sorted(values.items()) * 2)

    def test_one_byte_replies_restore_to_their_controller(self):
        """A controller that answers its 8-bit points with one byte: its backup holds each byte
        times 256, and restoring that backup leaves the controller as it was."""
        controller = dict(BACKED_UP, bytePoints=["0x2100", "0x2104"])
        self.back_up(controller)
        self.assertEqual(backup_values(self.zbk), {"0x2100": "512", "0x2101": "4166", "0x2104": "2304"})
        for preview in (True, False):
            with self.subTest(preview=preview):
                port = self.start_sim(dict(controller, points={"0x2100": 0, "0x2101": 1, "0x2104": 0}))
                rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(self.pkg), "-g", "*", "-r",
                                         self.arg_path(self.zbk)] + (["-t"] if preview else []))
                summary = self.sim.stop()
                self.assertEqual(rc, 0, out)
                if preview:
                    self.assertIn(b"Backlight (0x2104): controller 0, file 2304 (outside the usual range "
                                  b"of UINT8)\r\n", out)
                    self.assertEqual(summary["pointWrites"], [])
                    continue
                writes = [(w["point"], w["value"], w["status"]) for w in summary["pointWrites"]]
                self.assertEqual(writes, [("0x2100", 512, 0), ("0x2101", 4166, 0), ("0x2104", 2304, 0)] * 2)
                self.assertEqual(summary["points"], {"0x2100": 2, "0x2101": 4166, "0x2104": 9})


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
            ("directory", folder, "ERROR: RESTORE FILE '{}' IS NOT A REGULAR FILE (a directory)"),
        ]
        if not cfg().wine:
            fifo = self.path("fifo.zbk")
            os.mkfifo(fifo)  # no writer: a blocking open would never return
            rows += [
                ("FIFO", fifo, "ERROR: RESTORE FILE '{}' IS NOT A REGULAR FILE (a named pipe or a socket)"),
                ("device", "/dev/zero", "ERROR: RESTORE FILE '{}' IS NOT A REGULAR FILE (a device)"),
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
                self.assertIn(says.format(self.arg_path(path)).encode(), out)
                self.assertNotIn(b"different model", out)

    def test_points_a_backup_cannot_hold(self):
        """A point of an unknown type, an id twice, a value that is no text, text after the
        document: one line names the file and the point or the place, with its -j code, and
        neither the restore nor its preview goes on."""
        def text_after(text):
            return text + "\n}\n", "ERROR: {} is not a backup file: text follows the document at line %d, column 1" % (
                text.count("\n") + 2)

        def twice(doc):
            points = doc["device"]["db_points"]
            points.append(dict(next(p for p in points if p["id"] == "0x2101"), id="8449", value="1"))

        point = "ERROR: {}: point "
        rows = [
            # what, the document changed, or the text, what is said, its code
            ("unknown type", {"0x2104": set_field("type", "UINT9")}, None,
             point + '0x2104 (Backlight) has the type "UINT9", which is no point type; nothing was written',
             "restore-unknown-type"),
            ("same point twice", twice, None,
             point + "8449 (Heating setpoint) appears more than once; nothing was written",
             "restore-repeated-point"),
            ("number", {"0x2101": set_field("value", 4166)}, None,
             point + "0x2101 (Heating setpoint) has the value 4166, not a decimal number in quotes; "
             "nothing was written", "restore-value-not-text"),
            ("boolean", {"0x2100": set_field("value", True)}, None,
             point + "0x2100 (Occupancy mode) has the value true, not a decimal number in quotes; "
             "nothing was written", "restore-value-not-text"),
            ("array", {"0x2104": set_field("value", ["9"])}, None,
             point + '0x2104 (Backlight) has the value ["9"], not a decimal number in quotes; '
             "nothing was written", "restore-value-not-text"),
            ("object", {"0x2104": set_field("value", {"v": "9"})}, None,
             point + '0x2104 (Backlight) has the value {"v":"9"}, not a decimal number in quotes; '
             "nothing was written", "restore-value-not-text"),
            ("text after the document", {}, text_after, None, "restore-file-invalid"),
        ]
        for what, edit, text_edit, says, code in rows:
            with self.subTest(what=what):
                if callable(edit):
                    doc = json.loads(json.dumps(self.backup))
                    edit(doc)
                    with open(self.zbk, "w", encoding="utf-8") as f:
                        json.dump(doc, f, indent="\t")
                else:
                    self.write_backup(edit)
                if text_edit:
                    with open(self.zbk, encoding="utf-8") as f:
                        text, says = text_edit(f.read())
                    with open(self.zbk, "w", encoding="utf-8") as f:
                        f.write(text)
                line = (says.replace("{}", self.arg_path(self.zbk), 1) + "\r\n").encode()
                for preview in ([], ["-t"]):
                    rc, events, err, summary = self.restore_json(self.zbk, args=preview)
                    self.assertEqual(rc, 255, err)
                    self.assert_nothing_written(summary, err)
                    self.assertEqual(POINT_READ.findall(sent_to(self.sim)), [])
                    self.assertEqual(err.count(line), 1, err)
                    self.assertEqual([e["code"] for e in events if e["type"] == "error"], [code])
                    self.assertEqual(events[-1]["exit"], -1)

    def test_an_empty_backup_restores_nothing(self):
        """A controller that gave none of its points leaves a backup with an empty list: its
        restore writes nothing and ends normally, and so does its preview."""
        refusing = dict(BACKED_UP, refuse=[{"point": p, "on": "read", "status": 2}
                                           for p in ("0x2100", "0x2101", "0x2104")])
        self.assertEqual(self.back_up(refusing)["device"]["db_points"], [])
        for args, said, kind in (([], b"Restore procedure finished\r\n", "restore"),
                                 (["-t"], b"Restore preview: 0 of 0 selected point(s) would change", "preview")):
            with self.subTest(args=args):
                rc, events, err, summary = self.restore_json(self.zbk, args=args)
                self.assertEqual(rc, 0, err)
                self.assert_nothing_written(summary, err)
                self.assertIn(said, err)
                self.assertEqual([e["code"] for e in events if e["type"] == "error"], [])
                self.assertEqual([e["selected"] for e in events if e["type"] == kind], [0])
                self.assertEqual(events[-1]["exit"], 0)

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
        partly = b"The controller is partly restored: 2 of 3 point(s) written"
        self.assertEqual(err.count(partly), 1, err)
        events = e2e_test.json_lines(self, out)
        restore = [(e["selected"], e["restored"], e["interrupted"]) for e in events if e["type"] == "restore"]
        self.assertEqual(restore, [(3, 2, True)])
        self.assertIn("controller-silent", [e["code"] for e in events if e["type"] == "error"])


class RestoreOutcomes(RestoreCase):
    """How a restore ends when the controller does not take it all: refused in part, the run
    fails; cut short by a signal, it says what is known, no more."""

    def test_refused_in_part_fails_the_run(self):
        rows = [
            # what, the controller's refusals, exit code, restored, failed, errors
            ("refused until given up", [{"point": "0x2101", "on": "write", "status": 4}], 255, 2, 1,
             ["point-write-error", "point-write-error", "points-not-restored", "point-write-error",
              "points-not-restored", "restore-incomplete"]),
            ("refused once, taken on the retry", [{"point": "0x2101", "on": "write", "status": 4, "times": 1}],
             0, 3, 0, ["point-write-error"]),
        ]
        for what, refusals, code, restored, failed, errors in rows:
            with self.subTest(what):
                records = self.path("records.jsonl")
                if os.path.exists(records):
                    os.remove(records)
                rc, events, err, summary = self.restore_json(
                    self.zbk, dict(BACKED_UP, refuse=refusals), ["-R", self.arg_path(records)])
                self.assertEqual(rc, code, err)
                self.assertEqual([e["code"] for e in events if e["type"] == "error"], errors)
                self.assertEqual([(e["selected"], e["restored"], e["failed"], e["interrupted"])
                                  for e in events if e["type"] == "restore"], [(3, restored, failed, False)])
                self.assertEqual(events[-1]["exit"], -1 if code else 0)
                with open(records, encoding="utf-8") as f:
                    self.assertEqual(json.loads(f.read())["exit"], -1 if code else 0)
                incomplete = b"ERROR: The restore is incomplete: the controller did not take 1 of 3 point(s)\r\n"
                self.assertEqual(err.count(incomplete), 1 if failed else 0, err)
                # Each cycle still says what it could not restore.
                self.assertEqual(err.count(b"The following 1 point(s) could not be restored:\r\n"
                                           b"0x2101: Heating setpoint\r\n"), 2 if failed else 0, err)
                self.assertIn(b"Restore procedure finished\r\n", err)
                self.assertEqual([w["point"] for w in summary["pointWrites"] if w["status"] == 0],
                                 ["0x2100", "0x2104", "0x2100", "0x2104"] if failed else
                                 ["0x2100", "0x2104", "0x2101", "0x2100", "0x2101", "0x2104"])

    def test_interrupted_restore_says_what_is_known(self):
        """Replies come a second late; the signal comes as a write is sent: in the first pass the
        controller takes that write but its reply never comes, so it is counted as neither
        taken nor refused; in the second pass every point has been written once."""
        rows = [
            # signal, writes sent before it, exit code, what is said, restored, unanswered
            (signal.SIGINT, 2, 130,
             [b"The controller is partly restored: 1 of 3 point(s) written\r\n",
              b"The write of 0x2101 (Heating setpoint) was sent but not answered: the controller may "
              b"have taken it\r\n"], 1, "0x2101"),
            (signal.SIGTERM, 4, 143,
             [b"The controller is restored once: 3 of 3 point(s) written; the second pass that writes "
              b"them again was cut short\r\n"], 3, None),
        ]
        for number, writes, code, said, restored, unanswered in rows:
            with self.subTest(signal=number.name):
                self.sim = harness.Sim(cfg(), self.dir, BACKED_UP, ("--reply-delay", "1000"))
                sim = self.sim
                self.addCleanup(lambda: sim.proc.poll() is None and sim.proc.kill())
                trace = self.path("trace-%s.txt" % number.name)
                env = dict(os.environ, NO_COLOR="1", TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD,
                           XDG_CONFIG_HOME=self.config, TARNWICK_TRACE=trace)
                with open(self.path("err.txt"), "wb") as err_file:
                    proc = subprocess.Popen(
                        [cfg().exe, "-c", sim.link, "-f", self.pkg, "-g", "*", "-r", self.zbk, "-j"],
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err_file, env=env,
                        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                    self.addCleanup(lambda: proc.poll() is None and proc.kill())
                    deadline = time.monotonic() + 120
                    while time.monotonic() < deadline and proc.poll() is None:
                        if os.path.exists(trace):
                            with open(trace, encoding="utf-8", errors="replace") as f:
                                if f.read().count(WRITE_FRAME) >= writes:
                                    break
                        time.sleep(0.02)
                    proc.send_signal(number)
                    out = proc.stdout.read()
                    proc.stdout.close()
                    rc = proc.wait(timeout=60)
                summary = sim.stop()
                with open(self.path("err.txt"), "rb") as f:
                    err = f.read()
                self.assertEqual(rc, code, err)
                for line in said:
                    self.assertEqual(err.count(line), 1, err)
                self.assertNotIn(b"partly restored" if restored == 3 else b"restored once", err)
                if unanswered is None:
                    self.assertNotIn(b"was sent but not answered", err)
                # The controller took every write it was sent, the last one too.
                self.assertEqual([w["status"] for w in summary["pointWrites"]], [0] * writes)
                events = e2e_test.json_lines(self, out)
                self.assertEqual([(e["selected"], e["restored"], e["interrupted"], e["unanswered"])
                                  for e in events if e["type"] == "restore"], [(3, restored, True, unanswered)])
                self.assertIn("interrupted", [e["code"] for e in events if e["type"] == "error"])
                self.assertEqual(events[-1]["exit"], code)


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
                    for control in (b"\x1b", b"\x07", "\x9b".encode()):
                        self.assertNotIn(control, out)
                    self.assertIn(says.encode(), out)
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
        rows = [("folder", folder, "a directory")]
        if not cfg().wine:
            fifo = self.path("fifo.zpk")
            os.mkfifo(fifo)
            rows.append(("FIFO without a writer", fifo, "a named pipe or a socket"))
        for what, path, says in rows:
            with self.subTest(what):
                # A wait for a writer would end at the time-out, as a failure.
                rc, out = harness.run(cfg(), ["-f", self.arg_path(path), "-i"], 60)
                self.assertEqual(rc, 255, out)
                self.assertEqual(out, ("ERROR: ZPK FILE '%s' IS NOT A REGULAR FILE (%s)\r\n"
                                              % (self.arg_path(path), says)).encode())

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
