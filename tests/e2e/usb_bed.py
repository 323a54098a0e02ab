"""USB serial devices in a sandboxed sysfs and /dev (umockdev), for programs run under its
preload library. A controller's tty is carried to a controller-sim of its own; when the
simulator restarts (its port link goes) the device leaves the testbed, and when it is back the
device comes back under the lowest free ttyACM number, as the kernel names it. A device can be
unplugged and plugged in again.

Needs Debian's python3 with gir1.2-umockdev-1.0 and python3-gi (scripts/bootstrap installs them).
"""
import gc
import os
import select
import shutil
import threading
import time
import tty

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

import harness  # noqa: E402


class TtyIoctls(UMockdev.IoctlBase):
    """umockdev answers every ioctl on a device node itself, and knows none of a tty's (FIONREAD,
    TIOCEXCL...): each is run on the program's own pty instead, as the kernel would."""

    def do_handle_ioctl(self, client):
        result, error = client.execute()
        client.complete(result, error)
        return True


class Device:
    """One USB device: vendor, product, serial, bus, ports on the way (devpath) and its
    interfaces' tty names; `link` is the simulator's port, or None (it takes and counts)."""

    def __init__(self, name, vendor, product, serial, bus, ports, ttys, link=None):
        self.name, self.vendor, self.product, self.serial = name, vendor, product, serial
        self.bus, self.ports, self.ttys, self.link = bus, ports, list(ttys), link
        self.plugged = True
        self.present = False
        self.held_for = 0  # the next return after a departure comes this much later (s)
        self.back_at = 0
        self.left_at = None  # when it last left, until the program opens it again
        self.next_links = {}  # departure number -> the simulator the device carries after it
        self.fds = {}  # tty name -> testbed fd, while present
        self.sim_fds = {}  # tty name -> simulator fd, while the program has it open

    @property
    def syspath(self):
        return "/sys/devices/pci0000:00/0000:00:14.0/usb%d/%d-%s" % (self.bus, self.bus, self.ports)

    def record(self, known=()):
        """Laid out as the kernel does: cdc_acm puts the tty below the interface, usb-serial
        below a port of its own. The ttys named in `known` get no node of their own (see
        Bed._arrive)."""
        name = "%d-%s" % (self.bus, self.ports)
        base = self.syspath[len("/sys"):]
        parts = ["P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=%s\nA: idProduct=%s\n"
                 "A: serial=%s\nA: busnum=%d\nA: devpath=%s\nA: product=Test device %s\n"
                 % (base, self.vendor, self.product, self.serial, self.bus, self.ports, self.serial)]
        for number, tty_name in enumerate(self.ttys):
            interface = "%s/%s:1.%d" % (base, name, number)
            parts.append("P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=%02x\n"
                         % (interface, number))
            acm = tty_name.startswith("ttyACM")
            major, minor = (166, int(tty_name[6:])) if acm else (188, int(tty_name[6:]))
            parent = interface if acm else "%s/%s" % (interface, tty_name)
            if not acm:
                parts.append("P: %s\nE: SUBSYSTEM=usb-serial\n" % parent)
            node = "" if tty_name in known else "N: %s\n" % tty_name
            parts.append("P: %s/tty/%s\n%sE: SUBSYSTEM=tty\nE: DEVNAME=/dev/%s\nE: MAJOR=%d\n"
                         "E: MINOR=%d\nA: dev=%d:%d\nL: device=../../../%s\n"
                         % (parent, tty_name, node, tty_name, major, minor, major, minor,
                            os.path.basename(parent)))
        return "\n".join(parts)


class Bed(threading.Thread):
    """The testbed and the thread that carries bytes between its ttys and the simulators, and
    follows the simulators' restarts."""

    def __init__(self, cfg, workdir):
        super().__init__(daemon=True)
        self.cfg = cfg
        self.dir = workdir
        self.testbed = UMockdev.Testbed.new()
        self.ioctls = TtyIoctls()
        self.devices = []
        self.sims = {}
        self.sent = {}  # bytes the program wrote to each device
        self.departures = {}  # how often each device left (a restart, an unplug)
        self.gaps = {}  # per device: from each departure to the program's next open (s)
        self.lock = threading.RLock()
        self.stopping = False
        self.poller = select.poll()
        self.by_fd = {}  # fd -> (device, tty name, whether it is the simulator's side)
        self.ptys = {}  # tty name -> its /dev link and node information, as first made

    # --- set-up and control, from the test's thread

    def add(self, device, plugged=True):
        device.plugged = plugged
        with self.lock:
            self.devices.append(device)
            self.sent[device.name] = 0
            self.departures[device.name] = 0
            self.gaps[device.name] = []
            if plugged and (device.link is None or os.path.exists(device.link)):
                self._arrive(device)
        return device

    def add_controller(self, name, serial, bus, ports, profile, plugged=True):
        sim = self.add_sim(name, profile)
        return self.add(Device(name, "0483", "5740", serial, bus, ports, ["ttyACM"], sim.link), plugged)

    def plug(self, name):
        with self.lock:
            self._device(name).plugged = True

    def unplug(self, name):
        with self.lock:
            device = self._device(name)
            device.plugged = False
            if device.present:
                self._leave(device)

    def hold_return(self, name, seconds):
        """The device's next return after it leaves comes `seconds` later than its simulator's."""
        with self.lock:
            self._device(name).held_for = seconds

    def carry_after(self, name, departure, sim_name):
        """After its `departure`-th departure the device carries another simulator: another
        controller comes back on the same USB device."""
        with self.lock:
            self._device(name).next_links[departure] = self.sims[sim_name].link

    def add_sim(self, name, profile):
        """A simulator that no device carries (yet)."""
        workdir = os.path.join(self.dir, name)
        os.makedirs(workdir)
        self.sims[name] = harness.Sim(self.cfg, workdir, profile)
        return self.sims[name]

    def tty_of(self, name):
        with self.lock:
            device = self._device(name)
            return device.ttys[0] if device.present else None

    def left(self, name):
        with self.lock:
            return self.departures[name]

    def reopened_after(self, name):
        """For each time the device left: how long until the program had it open again (s)."""
        with self.lock:
            return list(self.gaps[name])

    def written(self):
        with self.lock:
            return dict(self.sent)

    def env(self, config_dir):
        return {"LD_PRELOAD": "libumockdev-preload.so.0", "UMOCKDEV_DIR": self.testbed.get_root_dir(),
                "XDG_CONFIG_HOME": config_dir}

    def close(self):
        self.stopping = True
        if self.is_alive():
            self.join(5)
        for device in self.devices:
            for fd in device.sim_fds.values():
                os.close(fd)
        for sim in self.sims.values():
            if sim.proc.poll() is None:
                sim.proc.kill()
            sim.proc.wait()
        # The testbed removes its folder when it is finalised, which an exiting Python may
        # never do.
        root = self.testbed.get_root_dir()
        self.testbed = None
        gc.collect()
        shutil.rmtree(root, ignore_errors=True)

    # --- the thread

    def run(self):
        while not self.stopping:
            moved = False
            for fd, events in self.poller.poll(10):
                with self.lock:
                    entry = self.by_fd.get(fd)
                    if entry is not None:
                        moved |= self._move(fd, events, *entry)
            if not moved:
                time.sleep(0.005)  # a tty nobody has open reports a hang-up at every poll
            with self.lock:
                self._follow()

    def _device(self, name):
        return next(d for d in self.devices if d.name == name)

    def _free_acm(self):
        taken = {t for d in self.devices if d.present for t in d.ttys}
        number = 0
        while "ttyACM%d" % number in taken:
            number += 1
        return "ttyACM%d" % number

    def _arrive(self, device):
        if device.ttys[0].startswith("ttyACM") and device.link is not None:
            device.ttys = [self._free_acm()]
        # umockdev keeps the pty of a device node it made for the testbed's life and refuses to
        # make another of that name: a name seen before gets its first pty back.
        root = self.testbed.get_root_dir()
        known = [t for t in device.ttys if t in self.ptys]
        # A node answers its ioctls from the moment it can be opened, as a kernel's does: a
        # program that opened it a moment too early would see the port fail and close it again,
        # and that open would already have taken the controller's announcement.
        for tty_name in device.ttys:
            self.testbed.attach_ioctl("/dev/" + tty_name, self.ioctls)
        if not self.testbed.add_from_string(device.record(known)):
            raise RuntimeError("umockdev refused the record of " + device.name)
        for tty_name in device.ttys:
            node = os.path.join(root, "dev", tty_name)
            info = os.path.join(root, "dev", ".node", tty_name)
            if tty_name in known:
                for path, target in zip((node, info), self.ptys[tty_name]):
                    if not os.path.lexists(path):
                        os.symlink(target, path)
            else:
                self.ptys[tty_name] = (os.readlink(node), os.readlink(info))
        for tty_name in device.ttys:
            fd = self.testbed.get_dev_fd("/dev/" + tty_name)
            device.fds[tty_name] = fd
            self.by_fd[fd] = (device, tty_name, False)
            self.poller.register(fd, select.POLLIN)
        device.present = True

    def _leave(self, device):
        for tty_name in list(device.sim_fds):
            self._close_sim(device, tty_name)
        for tty_name, fd in device.fds.items():
            self.poller.unregister(fd)
            del self.by_fd[fd]
            self.testbed.detach_ioctl("/dev/" + tty_name)
        device.fds = {}
        self.testbed.remove_device(device.syspath)
        # umockdev leaves the device's links in /sys/bus and /sys/class behind, and would then
        # refuse the device when it comes back.
        root = self.testbed.get_root_dir()
        for top, _, names in os.walk(os.path.join(root, "sys")):
            for name in names:
                path = os.path.join(top, name)
                if os.path.islink(path) and not os.path.exists(path):
                    os.remove(path)
        # And the nodes of a device it did not make (see _arrive).
        for tty_name in device.ttys:
            for path in (os.path.join(root, "dev", tty_name), os.path.join(root, "dev", ".node", tty_name)):
                if os.path.lexists(path):
                    os.remove(path)
        device.present = False
        self.departures[device.name] += 1
        device.link = device.next_links.pop(self.departures[device.name], device.link)
        device.left_at = time.monotonic()
        device.back_at = device.left_at + device.held_for
        device.held_for = 0

    def _close_sim(self, device, tty_name):
        fd = device.sim_fds.pop(tty_name)
        self.poller.unregister(fd)
        del self.by_fd[fd]
        os.close(fd)

    def _follow(self):
        for device in self.devices:
            there = device.plugged and (device.link is None or os.path.exists(device.link))
            there = there and (device.present or time.monotonic() >= device.back_at)
            if device.present and not there:
                self._leave(device)
            elif there and not device.present:
                self._arrive(device)
            if not device.present or device.link is None:
                continue
            # A simulator's port is open while the program has the tty open, as a USB port is
            # open end to end.
            for tty_name, fd in device.fds.items():
                probe = select.poll()
                probe.register(fd, select.POLLIN)
                open_now = not any(ev & select.POLLHUP for _, ev in probe.poll(0))
                if open_now and tty_name not in device.sim_fds:
                    try:
                        sim_fd = os.open(device.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                    except OSError:
                        continue
                    tty.setraw(sim_fd)
                    if device.left_at is not None:
                        self.gaps[device.name].append(time.monotonic() - device.left_at)
                        device.left_at = None
                    device.sim_fds[tty_name] = sim_fd
                    self.by_fd[sim_fd] = (device, tty_name, True)
                    self.poller.register(sim_fd, select.POLLIN)
                elif not open_now and tty_name in device.sim_fds:
                    # What the program wrote before it closed the port still reaches the
                    # controller, as a USB port drains before it closes.
                    while self._move(fd, select.POLLIN, device, tty_name, False):
                        pass
                    self._close_sim(device, tty_name)

    def _move(self, fd, events, device, tty_name, from_sim):
        if not events & (select.POLLIN | select.POLLHUP | select.POLLERR):
            return False
        # Never a read that waits: a tty whose program has just opened it again reads as hung
        # up until then, and a blocking read would hold every port until the program writes.
        blocking = os.get_blocking(fd)
        os.set_blocking(fd, False)
        try:
            data = os.read(fd, 4096)
        except BlockingIOError:
            return False
        except OSError:
            data = b""
        finally:
            os.set_blocking(fd, blocking)
        if from_sim:
            if not data:
                # The simulator's side went (a restart): opened again once the port is back.
                self._close_sim(device, tty_name)
                return False
            os.write(device.fds[tty_name], data)
            return True
        if not events & select.POLLIN or not data:
            return False
        self.sent[device.name] += len(data)
        sim_fd = device.sim_fds.get(tty_name)
        if sim_fd is not None:
            os.write(sim_fd, data)
        return True
