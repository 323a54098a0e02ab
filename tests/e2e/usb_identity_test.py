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
import sys
import tempfile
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
        started = time.monotonic()
        rc, out, err = self.tarnwick(["-c", "usb:B2", "-f", pkg, "-u", e2e_test.LABEL, "-o", "bio", "-j"])
        wall = time.monotonic() - started
        self.assertEqual(rc, 0, err)
        for member in ("lineA/boot_5_2.bin", "lineA/fonts_5_2.bin", "lineA/app_5_2.bin"):
            with open(os.path.join(sim.received, os.path.basename(member)), "rb") as f:
                self.assertEqual(f.read(), e2e_test.MEMBERS[member], member)
        restarts = self.bed.left("B") - restarts_before
        self.assertGreaterEqual(restarts, 3, err)
        # The fixed waits alone would have taken 5 s a restart.
        self.assertLess(wall, 5 * restarts, err)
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
