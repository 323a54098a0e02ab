"""Serial ports chosen by their USB identity, against a sandboxed sysfs and /dev (umockdev): three
controllers and a dual-port adapter that is no controller, each tty a pty whose other side this
test holds. Every controller's tty is carried to a controller-sim of its own.

  usb_identity_test.py --exe PATH --sim PATH [unittest arguments]

Needs Debian's python3 with gir1.2-umockdev-1.0 and python3-gi (scripts/bootstrap installs them).
"""
import argparse
import json
import os
import select
import shutil
import sys
import tempfile
import threading
import time
import tty
import unittest

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

import harness  # noqa: E402

CFG = None

# name, vendor, product, serial, bus, ports on the way (devpath), interfaces with their tty
CONTROLLERS = [
    ("A", "0483", "5740", "A1", 1, "1", [(0, "ttyACM0")]),
    ("B", "0483", "5740", "B2", 1, "2.3", [(0, "ttyACM1")]),
    ("C", "0483", "5740", "C3", 2, "4", [(0, "ttyACM2")]),
]
# An FT2232: one serial number, two ports.
ADAPTER = ("FT", "0403", "6010", "FT99", 1, "2.1", [(0, "ttyUSB0"), (1, "ttyUSB1")])

PROFILE = {
    "start": "application", "platform": 21, "platformText": "P21", "model": 163,
    "databaseRevision": 3, "password": 0, "autobootloaderRevision": "2.1.0",
    "timing": {"restartDelayMs": 800, "requestIntervalMs": 50},
}


def device_record(device):
    """The umockdev record of a USB device, its interfaces and their ttys, laid out as the
    kernel does (cdc_acm puts the tty below the interface, usb-serial below a port of its own)."""
    _, vendor, product, serial, bus, ports, interfaces = device
    name = "%d-%s" % (bus, ports)
    base = "/devices/pci0000:00/0000:00:14.0/usb%d/%s" % (bus, name)
    parts = ["P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=%s\nA: idProduct=%s\n"
             "A: serial=%s\nA: busnum=%d\nA: devpath=%s\nA: product=Test device %s\n"
             % (base, vendor, product, serial, bus, ports, serial)]
    for number, tty_name in interfaces:
        interface = "%s/%s:1.%d" % (base, name, number)
        parts.append("P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=%02x\n"
                     % (interface, number))
        acm = tty_name.startswith("ttyACM")
        major, minor = (166, int(tty_name[6:])) if acm else (188, int(tty_name[6:]))
        parent = interface if acm else "%s/%s" % (interface, tty_name)
        if not acm:
            parts.append("P: %s\nE: SUBSYSTEM=usb-serial\n" % parent)
        parts.append("P: %s/tty/%s\nN: %s\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/%s\nE: MAJOR=%d\n"
                     "E: MINOR=%d\nA: dev=%d:%d\nL: device=../../../%s\n"
                     % (parent, tty_name, tty_name, tty_name, major, minor, major, minor,
                        os.path.basename(parent)))
    return "\n".join(parts)


class TtyIoctls(UMockdev.IoctlBase):
    """umockdev answers every ioctl on a device node itself, and knows none of a tty's (FIONREAD,
    TIOCEXCL...): each is run on the program's own pty instead, as the kernel would."""

    def do_handle_ioctl(self, client):
        result, error = client.execute()
        client.complete(result, error)
        return True


class Bridge(threading.Thread):
    """Carries bytes between the testbed's ttys and the simulators' ports. A simulator's port is
    open while the program has the tty open, as a USB port is open end to end; a tty without
    a simulator takes what it is sent and counts it."""

    def __init__(self, ends):
        super().__init__(daemon=True)
        self.ends = ends  # tty name -> (testbed fd, simulator port link or None)
        self.sim_fds = {}
        self.sent = {name: 0 for name in ends}  # bytes the program wrote to each tty
        self.stopping = False
        self.lock = threading.Lock()

    def written(self):
        with self.lock:
            return dict(self.sent)

    def stop(self):
        self.stopping = True
        self.join(5)
        for fd in self.sim_fds.values():
            os.close(fd)

    def run(self):
        poller = select.poll()
        for fd, _ in self.ends.values():
            poller.register(fd, select.POLLIN)
        by_fd = {fd: name for name, (fd, _) in self.ends.items()}
        while not self.stopping:
            moved = False
            for fd, events in poller.poll(10):
                name = by_fd.get(fd)
                if name is not None:
                    moved |= self.from_program(name, fd, events)
                else:
                    moved |= self.from_simulator(fd)
            if not moved:
                time.sleep(0.005)  # a tty nobody has open reports a hang-up at every poll
            self.follow_opens(poller)

    def follow_opens(self, poller):
        for name, (fd, link) in self.ends.items():
            if link is None:
                continue
            probe = select.poll()
            probe.register(fd, select.POLLIN)
            open_now = not any(ev & select.POLLHUP for _, ev in probe.poll(0))
            sim_fd = self.sim_fds.get(name)
            if open_now and sim_fd is None and os.path.exists(link):
                sim_fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                tty.setraw(sim_fd)
                self.sim_fds[name] = sim_fd
                poller.register(sim_fd, select.POLLIN)
            elif not open_now and sim_fd is not None:
                poller.unregister(sim_fd)
                os.close(sim_fd)
                del self.sim_fds[name]

    def from_program(self, name, fd, events):
        if not events & select.POLLIN:
            return False
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        with self.lock:
            self.sent[name] += len(data)
        sim_fd = self.sim_fds.get(name)
        if sim_fd is not None and data:
            os.write(sim_fd, data)
        return bool(data)

    def from_simulator(self, sim_fd):
        name = next(n for n, f in self.sim_fds.items() if f == sim_fd)
        try:
            data = os.read(sim_fd, 4096)
        except OSError:
            return False
        if data:
            os.write(self.ends[name][0], data)
        return bool(data)


class UsbIdentity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tw-usb-")
        cls.testbed = UMockdev.Testbed.new()
        for device in CONTROLLERS + [ADAPTER]:
            if not cls.testbed.add_from_string(device_record(device)):
                raise RuntimeError("umockdev refused the record of " + device[0])
        cls.ioctls = TtyIoctls()
        cls.sims = {}
        ends = {}
        for name, _, _, serial, _, _, interfaces in CONTROLLERS:
            workdir = os.path.join(cls.dir, name)
            os.makedirs(workdir)
            cls.sims[name] = harness.Sim(CFG, workdir, dict(PROFILE, firmwareRevision="4.2." + serial))
            ends[interfaces[0][1]] = (cls.testbed.get_dev_fd("/dev/" + interfaces[0][1]), cls.sims[name].link)
        for _, tty_name in ADAPTER[6]:
            ends[tty_name] = (cls.testbed.get_dev_fd("/dev/" + tty_name), None)
        for tty_name in ends:
            cls.testbed.attach_ioctl("/dev/" + tty_name, cls.ioctls)
        cls.bridge = Bridge(ends)
        cls.bridge.start()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()
        for sim in cls.sims.values():
            if sim.proc.poll() is None:
                sim.proc.kill()
        shutil.rmtree(cls.dir, ignore_errors=True)
        # The testbed removes its folder only when it is finalised, which an exiting Python
        # may never do.
        shutil.rmtree(cls.testbed.get_root_dir(), ignore_errors=True)

    def tarnwick(self, args):
        """Runs the program inside the testbed; returns (exit code, stdout text, stderr text)."""
        env = {"LD_PRELOAD": "libumockdev-preload.so.0", "UMOCKDEV_DIR": self.testbed.get_root_dir(),
               "XDG_CONFIG_HOME": os.path.join(self.dir, "config")}
        rc, out, err = harness.run(CFG, args, 60, env, with_stderr=True)
        return rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def events(self, out):
        return [json.loads(line) for line in out.splitlines()]

    def assert_nothing_sent(self, before, *ttys):
        after = self.bridge.written()
        for name in ttys or after:
            self.assertEqual(after[name], before[name], name)

    def test_listing_shows_every_port_with_its_identity(self):
        before = self.bridge.written()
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
                before = self.bridge.written()
                rc, out, err = self.tarnwick(["-c", ",".join(items), "-m", "6", "-j"])
                self.assertEqual(rc, 0, err)
                events = self.events(out)
                identified = {e["port"]: e["firmwareVersion"] for e in events if e["type"] == "identified"}
                expected = {item: "4.2." + dict((c[0], c[3]) for c in CONTROLLERS)[name]
                            for item, name in zip(items, chosen)}
                self.assertEqual(identified, expected)
                resolved = {e["port"]: e["name"] for e in events if e["type"] == "port"}
                ttys = {c[0]: "/dev/" + c[6][0][1] for c in CONTROLLERS}
                self.assertEqual(resolved, {item: ttys[name] for item, name in zip(items, chosen)})
                for item in items:
                    self.assertIn("%s is %s (0483:5740" % (item, resolved[item]), err)
                others = [c[6][0][1] for c in CONTROLLERS if c[0] not in chosen]
                self.assert_nothing_sent(before, *others, "ttyUSB0", "ttyUSB1")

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
                before = self.bridge.written()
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
