"""Serial ports chosen by their USB identity, against a sandboxed sysfs and /dev (umockdev): three
controllers and a dual-port adapter that is no controller, each tty a pty whose other side this
test holds. Every controller's tty is carried to a controller-sim of its own.

  usb_identity_test.py --exe PATH --sim PATH [unittest arguments]

Needs Debian's python3 with gir1.2-umockdev-1.0 and python3-gi (scripts/bootstrap installs them).
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import e2e_test
import harness
import usb_bed

CFG = None

# name, serial, bus, ports on the way (devpath)
CONTROLLERS = [("A", "A1", 1, "1"), ("B", "B2", 1, "2.3"), ("C", "C3", 2, "4")]

PROFILE = {
    "start": "application", "platform": 21, "platformText": "P21", "model": 163,
    "databaseRevision": 3, "password": 0, "autobootloaderRevision": "2.1.0",
    "timing": {"restartDelayMs": 800, "requestIntervalMs": 50},
}


class UsbIdentity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tw-usb-")
        cls.bed = usb_bed.Bed(CFG, cls.dir)
        for name, serial, bus, ports in CONTROLLERS:
            cls.bed.add_controller(name, serial, bus, ports, dict(PROFILE, firmwareRevision="4.2." + serial))
        # An FT2232: one serial number, two ports.
        cls.bed.add(usb_bed.Device("FT", "0403", "6010", "FT99", 1, "2.1", ["ttyUSB0", "ttyUSB1"]))
        cls.bed.start()

    @classmethod
    def tearDownClass(cls):
        cls.bed.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def tarnwick(self, args):
        """Runs the program inside the testbed; returns (exit code, stdout text, stderr text)."""
        rc, out, err = harness.run(CFG, args, 60, self.bed.env(os.path.join(self.dir, "config")),
                                   with_stderr=True)
        return rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def events(self, out):
        return [json.loads(line) for line in out.splitlines()]

    def assert_nothing_sent(self, before, *devices):
        after = self.bed.written()
        for name in devices or after:
            self.assertEqual(after[name], before[name], name)

    def test_listing_shows_every_port_with_its_identity(self):
        before = self.bed.written()
        rc, out, err = self.tarnwick(["-L"])
        self.assertEqual(rc, 0, err)
        rows = [line.split() for line in out.splitlines()]
        self.assertEqual(rows[0], ["Port", "USB", "Serial", "Path", "Controller"])
        self.assertEqual(rows[1:-1], [
            ["/dev/ttyACM0", "0483:5740", "A1", "1-1", "yes"],
            ["/dev/ttyACM1", "0483:5740", "B2", "1-2.3", "yes"],
            ["/dev/ttyACM2", "0483:5740", "C3", "2-4", "yes"],
            ["/dev/ttyUSB0", "0403:6010", "FT99", "1-2.1", "no"],
            ["/dev/ttyUSB1", "0403:6010", "FT99", "1-2.1", "no"],
        ])
        self.assertEqual(out.splitlines()[-1], "5 serial port(s), 3 of them the controller's")

        rc, out, err = self.tarnwick(["-L", "-j"])
        self.assertEqual(rc, 0, err)
        events = self.events(out)
        ports = {e["port"]: e for e in events if e["type"] == "port"}
        self.assertEqual(ports["/dev/ttyACM1"]["usb"], {"vendor": "0483", "product": "5740", "serial": "B2",
                                                        "path": "1-2.3", "interface": 0})
        self.assertEqual(ports["/dev/ttyUSB1"]["usb"]["interface"], 1)
        self.assertEqual({p: e["controller"] for p, e in ports.items()},
                         {"/dev/ttyACM0": True, "/dev/ttyACM1": True, "/dev/ttyACM2": True,
                          "/dev/ttyUSB0": False, "/dev/ttyUSB1": False})
        self.assertEqual(events[-1], {"v": 1, "type": "summary", "port": None, "exit": 0, "ports": 5,
                                      "controllerPorts": 3})
        self.assert_nothing_sent(before)

    def test_identity_chooses_its_controller(self):
        cases = [
            # -c, the controllers it names (each identified by its own firmware revision)
            (["usb:b2"], ["B"]),
            (["path:2-4", "usb:A1"], ["C", "A"]),
        ]
        for items, chosen in cases:
            with self.subTest(items=items):
                before = self.bed.written()
                rc, out, err = self.tarnwick(["-c", ",".join(items), "-m", "6", "-j"])
                self.assertEqual(rc, 0, err)
                events = self.events(out)
                identified = {e["port"]: e["firmwareVersion"] for e in events if e["type"] == "identified"}
                expected = {item: "4.2." + dict((c[0], c[1]) for c in CONTROLLERS)[name]
                            for item, name in zip(items, chosen)}
                self.assertEqual(identified, expected)
                resolved = {e["port"]: e["name"] for e in events if e["type"] == "port"}
                ttys = {c[0]: "/dev/" + self.bed.tty_of(c[0]) for c in CONTROLLERS}
                self.assertEqual(resolved, {item: ttys[name] for item, name in zip(items, chosen)})
                for item in items:
                    self.assertIn("%s is %s (0483:5740" % (item, resolved[item]), err)
                others = [c[0] for c in CONTROLLERS if c[0] not in chosen]
                self.assert_nothing_sent(before, *others, "FT")

    def test_an_update_follows_its_controller_through_its_restarts(self):
        """Every restart takes the device out of the testbed and back under the lowest free name;
        the run reopens the port with its controller's identity as soon as it is back."""
        pkg = harness.make_package(self.dir, e2e_test.CATALOG, e2e_test.MEMBERS)
        before = self.bed.written()
        sim = self.bed.sims["B"]
        restarts_before = self.bed.left("B")
        rc, out, err = self.tarnwick(["-c", "usb:B2", "-f", pkg, "-u", e2e_test.LABEL, "-o", "bio", "-j"])
        self.assertEqual(rc, 0, err)
        for member in ("lineA/boot_5_2.bin", "lineA/fonts_5_2.bin", "lineA/app_5_2.bin"):
            with open(os.path.join(sim.received, os.path.basename(member)), "rb") as f:
                self.assertEqual(f.read(), e2e_test.MEMBERS[member], member)
        restarts = self.bed.left("B") - restarts_before
        self.assertGreaterEqual(restarts, 3, err)
        # Each time the port was open again well before a fixed 5 s wait could have ended (the
        # simulator restarts in 0.8 s).
        gaps = self.bed.reopened_after("B")[-restarts:]
        self.assertEqual(len(gaps), restarts, err)
        self.assertLess(max(gaps), 4, gaps)
        self.assert_nothing_sent(before, "A", "C", "FT")

    def test_refused_before_any_port_is_opened(self):
        ports_with_identity = ("/dev/ttyACM0 (0483:5740 usb:A1 path:1-1), /dev/ttyACM1 (0483:5740 usb:B2 "
                               "path:1-2.3), /dev/ttyACM2 (0483:5740 usb:C3 path:2-4), /dev/ttyUSB0 "
                               "(0403:6010 usb:FT99 path:1-2.1), /dev/ttyUSB1 (0403:6010 usb:FT99 path:1-2.1)")
        cases = [
            (["usb:Z9"], "port-not-found",
             "ERROR: No serial port matches usb:Z9; ports with a USB identity: " + ports_with_identity),
            (["usb:A1", "path:3-1"], "port-not-found",
             "ERROR: No serial port matches path:3-1; ports with a USB identity: " + ports_with_identity),
            (["usb:FT99"], "port-ambiguous",
             "ERROR: usb:FT99 matches several ports: /dev/ttyUSB0 (0403:6010 usb:FT99 path:1-2.1), "
             "/dev/ttyUSB1 (0403:6010 usb:FT99 path:1-2.1)"),
            (["usb:A1", "/dev/ttyACM0"], "options", "ERROR: PORTS 'usb:A1' AND '/dev/ttyACM0' ARE THE SAME PORT"),
        ]
        for items, code, message in cases:
            with self.subTest(items=items):
                before = self.bed.written()
                rc, out, err = self.tarnwick(["-c", ",".join(items), "-m", "6", "-j"])
                self.assertEqual(rc, 255, err)
                events = self.events(out)
                errors = [(e["code"], e["message"]) for e in events if e["type"] == "error"]
                self.assertEqual(errors, [(code, message)])
                self.assertEqual(events[-1], {"v": 1, "type": "summary", "port": ",".join(items), "exit": -1,
                                              "controllers": []})
                self.assertNotIn("identified", [e["type"] for e in events])
                self.assert_nothing_sent(before)


class FreshBed(unittest.TestCase):
    """A testbed of its own for each test, its controllers added by the test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw-usb-")
        self.bed = usb_bed.Bed(CFG, self.dir)
        self.pkg = harness.make_package(self.dir, e2e_test.CATALOG, e2e_test.MEMBERS)

    def tearDown(self):
        self.bed.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, args):
        """Starts the program inside the testbed with -j; returns the process."""
        env = dict(os.environ, NO_COLOR="1", TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD)
        env.update(self.bed.env(os.path.join(self.dir, "config")))
        self.out = open(os.path.join(self.dir, "out.jsonl"), "w+b")
        self.err = open(os.path.join(self.dir, "err.txt"), "w+b")
        return subprocess.Popen([CFG.exe, *args, "-j"], stdout=self.out, stderr=self.err, env=env,
                                stdin=subprocess.DEVNULL)

    def finish(self, proc, timeout=120):
        """Waits for the program; returns (exit code, events, console text)."""
        try:
            rc = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise
        with self.out, self.err:
            self.out.seek(0)
            self.err.seek(0)
            events = [json.loads(line) for line in self.out.read().decode().splitlines()]
            return rc, events, self.err.read().decode("utf-8", "replace")

    def wait_for(self, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not what():
            if time.monotonic() > deadline:
                self.fail("waited in vain")
            time.sleep(0.05)

    def received(self, name):
        return sorted(os.listdir(self.bed.sims[name].received))


FIRMWARE = "lineA/app_5_2.bin"


class FollowedThroughRestarts(FreshBed):
    def test_two_controllers_restarting_together_each_followed_when_their_names_swap(self):
        for name, serial, ports in (("A", "A1", "1"), ("B", "B2", "2")):
            self.bed.add_controller(name, serial, 1, ports, PROFILE)
        # A comes back after B: B takes A's ttyACM0.
        self.bed.hold_return("A", 1.5)
        self.bed.start()
        rc, events, err = self.finish(self.start(["-c", "usb:A1,usb:B2", "-f", self.pkg, "-u", e2e_test.LABEL,
                                                  "-o", "i"]))
        self.assertEqual(rc, 0, err)
        self.assertEqual({self.bed.tty_of("A"), self.bed.tty_of("B")}, {"ttyACM0", "ttyACM1"})
        self.assertGreaterEqual(self.bed.left("A"), 2)
        for name in ("A", "B"):
            self.assertEqual(self.received(name), [os.path.basename(FIRMWARE)], err)
            summary = self.bed.sims[name].stop()
            self.assertEqual(summary["violations"], [], name)
            self.assertEqual(len(summary["files"]), 1, name)


    def test_a_controller_that_comes_back_as_another_model_is_left_alone(self):
        self.bed.add_controller("B", "B2", 1, "2", PROFILE)
        self.bed.add_sim("other", dict(PROFILE, model=164))
        # The update's last restart (into the application) brings back another controller.
        self.bed.carry_after("B", 2, "other")
        self.bed.start()
        rc, events, err = self.finish(self.start(["-c", "usb:B2", "-f", self.pkg, "-u", e2e_test.LABEL,
                                                  "-o", "i"]))
        self.assertEqual(rc, 255, err)
        self.assertEqual([e["code"] for e in events if e["type"] == "error"], ["identity-changed"], err)
        self.assertIn("ERROR: The controller on usb:B2 is not the one that was being updated (platform 21 "
                      "model 163, now platform 21 model 164): nothing more is sent to it", err)
        other = self.bed.sims["other"].stop()
        self.assertEqual(other["files"], [])
        self.assertEqual(other["violations"], [])


class Station(FreshBed):
    def waiting(self):
        """Until the station has looked at what is plugged in at its start."""
        def said():
            with open(os.path.join(self.dir, "err.txt"), "rb") as f:
                return b"Waiting for controllers" in f.read()
        self.wait_for(said)

    def plug_later(self, *names_and_times):
        """Plugs each device in that many seconds after the station started waiting."""
        self.waiting()
        for name, seconds in names_and_times:
            timer = threading.Timer(seconds, self.bed.plug, (name,))
            timer.daemon = True
            timer.start()

    def test_serves_controllers_as_they_are_plugged_in(self):
        self.bed.add_controller("OLD", "OLD0", 1, "1", PROFILE)
        self.bed.add_controller("A", "A1", 1, "2", PROFILE, plugged=False)
        self.bed.add_controller("B", "B2", 1, "3", dict(PROFILE, faults={"cancelAfterBlocks": 0}), plugged=False)
        self.bed.add_controller("C", "C3", 1, "4", PROFILE, plugged=False)
        self.bed.start()
        proc = self.start(["-w", "-n", "3", "-f", self.pkg, "-u", e2e_test.LABEL, "-o", "i"])
        self.plug_later(("A", 1), ("B", 2.5), ("C", 5))
        rc, events, err = self.finish(proc)
        self.assertEqual(rc, 255, err)
        verdicts = {e["port"]: e["result"] for e in events if e["type"] == "verdict"}
        self.assertEqual(verdicts, {"usb:A1": "done", "usb:B2": "failed", "usb:C3": "done"}, err)
        attached = [e["port"] for e in events if e["type"] == "attached"]
        self.assertEqual(attached, ["usb:A1", "usb:B2", "usb:C3"])
        self.assertEqual(events[-1]["type"], "summary")
        self.assertEqual([(c["port"], c["exit"]) for c in events[-1]["controllers"]],
                         [("usb:A1", 0), ("usb:B2", -1), ("usb:C3", 0)])
        for line in ("usb:A1 (platform 21, model", "usb:B2 (platform 21, model", "): FAILED, unplug it"):
            self.assertIn(line, err)
        self.assertEqual(self.bed.written()["OLD"], 0)
        for name in ("A", "C"):
            self.assertEqual(self.received(name), [os.path.basename(FIRMWARE)], err)

    def test_a_controller_named_by_its_port_is_known_through_its_restarts(self):
        self.bed.add_controller("A", "A1", 1, "2", PROFILE)
        self.bed.start()
        rc, events, err = self.finish(self.start(["-w", "-n", "1", "-c", "ttyACM0", "-f", self.pkg,
                                                  "-u", e2e_test.LABEL, "-o", "i"]))
        self.assertEqual(rc, 0, err)
        self.assertGreaterEqual(self.bed.left("A"), 2)
        # Served once, under its identity: its restarts were no unplugging and plugging in.
        self.assertEqual([(e["type"], e["port"]) for e in events if e["type"] in ("attached", "detached", "verdict")],
                         [("verdict", "usb:A1")], err)
        self.assertEqual(self.received("A"), [os.path.basename(FIRMWARE)])

    def test_stopped_once_finishes_its_controllers_twice_cancels_them(self):
        for signals, code in ((1, 0), (2, 130)):
            with self.subTest(signals=signals):
                self.tearDown()
                self.setUp()
                self.bed.add_controller("A", "A1", 1, "2", PROFILE, plugged=False)
                self.bed.add_controller("B", "B2", 1, "3", PROFILE, plugged=False)
                self.bed.start()
                proc = self.start(["-w", "-f", self.pkg, "-u", e2e_test.LABEL, "-o", "i"])
                self.plug_later(("A", 0.5))
                # Stopped while A is being updated, before B is plugged in.
                self.wait_for(lambda: self.bed.left("A") >= 1)
                for _ in range(signals):
                    proc.send_signal(signal.SIGINT)
                    time.sleep(0.3)
                self.bed.plug("B")
                rc, events, err = self.finish(proc)
                self.assertEqual(rc, code, err)
                self.assertIn("No new controller is taken; the 1 in progress finish", err)
                self.assertEqual(self.bed.written()["B"], 0)
                verdict = [e["result"] for e in events if e["type"] == "verdict"]
                self.assertEqual(verdict, ["done" if signals == 1 else "failed"], err)
                self.assertEqual(self.received("A"), [os.path.basename(FIRMWARE)] if signals == 1 else [])
                summary = self.bed.sims["A"].stop()
                self.assertEqual(summary["violations"], [])


class SlowBootloader(unittest.TestCase):
    """A controller whose programs speak 3 s after their port is back: the run reopens the port as
    soon as it returns, and still waits for the bootloader as long as the fixed waits would have
    (5 s closed, then a second), so it neither gives up on it nor sends its key early."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tw-usb-slow-")
        cls.bed = usb_bed.Bed(CFG, cls.dir)
        timing = dict(PROFILE["timing"], announceAfterReturnMs=3000)
        cls.bed.add_controller("S", "S5", 1, "4", dict(PROFILE, firmwareRevision="4.2.0", timing=timing))
        cls.bed.start()

    @classmethod
    def tearDownClass(cls):
        cls.bed.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_a_bootloader_that_speaks_late_is_waited_for(self):
        pkg = harness.make_package(self.dir, e2e_test.CATALOG, e2e_test.MEMBERS)
        rc, out, err = harness.run(CFG, ["-c", "usb:S5", "-f", pkg, "-u", e2e_test.LABEL, "-o", "io"], 120,
                                   self.bed.env(os.path.join(self.dir, "config")), with_stderr=True)
        text = out.decode("utf-8", "replace")
        self.assertEqual(rc, 0, text)
        self.assertNotIn("NOT RESPONDING", text)
        for member in ("lineA/fonts_5_2.bin", "lineA/app_5_2.bin"):
            with open(os.path.join(self.bed.sims["S"].received, os.path.basename(member)), "rb") as f:
                self.assertEqual(f.read(), e2e_test.MEMBERS[member], member)
        # The port itself was open again long before a fixed 5 s wait could have ended.
        gaps = self.bed.reopened_after("S")
        self.assertTrue(gaps, text)
        self.assertLess(max(gaps), 4, gaps)


def main():
    global CFG
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    CFG = harness.Config(args.exe, args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
