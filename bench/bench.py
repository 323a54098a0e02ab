"""Benchmarks against peers, measured side by side in one run and printed as ratios.

  bench.py [--build BUILD_DIR] [--quick] [--only SECTION]...

BUILD_DIR defaults to build/linux. Run through scripts/bench, which builds what this needs
first.
"""
import argparse
import ctypes
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree clean of caches
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

WAIT_S = 180  # bound on every single wait below
EOT_PAUSE_S = 0.05  # YmodemSender::kEotPauseMs, the sender's pause before its EOT
IN_CLOSE_WRITE, IN_CREATE = 0x008, 0x100

rows = []  # (measure, value, goal, note)


def row(measure, value, goal="", note=""):
    rows.append((measure, value, goal, note))
    print("  %-52s %-14s %s" % (measure, value, goal), flush=True)


def stop(proc):
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)


class FileWatch:
    """Times when rb creates and closes its file: rb creates it on block 0 and closes it on the
    EOT, so the span covers the data blocks whichever sender is at the other end."""

    def __init__(self, directory):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(0)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, directory.encode(),
                                                      IN_CREATE | IN_CLOSE_WRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.created = self.closed = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.closed is None:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            now = time.monotonic()
            at = 0
            while at + 16 <= len(data):
                _wd, mask, _cookie, length = struct.unpack_from("iIII", data, at)
                at += 16 + length
                if mask & IN_CREATE and self.created is None:
                    self.created = now
                elif mask & IN_CLOSE_WRITE and self.created is not None and self.closed is None:
                    self.closed = now

    def span(self):
        return None if self.created is None or self.closed is None else self.closed - self.created

    def close(self):
        os.close(self.fd)


def pty_transfer(work, sender_cmd, source, stderr=subprocess.DEVNULL):
    """One transfer to `rb --ymodem` over a socat pty pair; returns (seconds from block 0 to the
    closed file, received file equal to the source)."""
    shutil.rmtree(work, ignore_errors=True)
    rx = os.path.join(work, "rx")
    os.makedirs(rx)
    a, b = os.path.join(work, "A"), os.path.join(work, "B")
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stderr=subprocess.DEVNULL)
    sender = rb = None
    watch = FileWatch(rx)
    try:
        deadline = time.monotonic() + 10
        while not (os.path.exists(a) and os.path.exists(b)):
            if time.monotonic() > deadline:
                raise RuntimeError("socat made no pty pair")
            time.sleep(0.02)
        with open(b, "rb", buffering=0) as sin, open(b, "wb", buffering=0) as sout:
            cmd = [c.replace("{B}", b) for c in sender_cmd]
            # sb talks on its standard streams; ymodem_send opens the device itself.
            sender = subprocess.Popen(cmd, stdin=sin if "{B}" not in sender_cmd else subprocess.DEVNULL,
                                      stdout=sout if "{B}" not in sender_cmd else subprocess.DEVNULL,
                                      stderr=stderr, cwd=os.path.dirname(source))
        time.sleep(0.2)
        with open(a, "rb", buffering=0) as rin, open(a, "wb", buffering=0) as rout:
            rb = subprocess.Popen(["rb", "--ymodem", "-q"], cwd=rx, stdin=rin, stdout=rout,
                                  stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_S
        while watch.closed is None and time.monotonic() < deadline:
            time.sleep(0.05)
        span = watch.span()
        got = os.path.join(rx, os.path.basename(source))
        same = span is not None and os.path.exists(got) and open(got, "rb").read() == open(source, "rb").read()
        return span, same
    finally:
        for p in (sender, rb, socat):
            stop(p)
        watch.close()


def bench_transfer(build, work, quick):
    print("Transfer: 1 MiB to rb --ymodem over a socat pty pair", flush=True)
    source = os.path.join(work, "bench1m.bin")
    with open(source, "wb") as f:
        f.write(os.urandom(1024 * 1024))
    runs = 1 if quick else 5
    ours, peer, waits = [], [], []
    send = os.path.join(build, "bench", "ymodem_send")
    timing = os.path.join(work, "timing.txt")
    for i in range(runs):
        # Side by side: one run of each, alternately, on the same file and the same machine.
        for label, cmd, out in (("sb", ["sb", "--ymodem", "-k", "-q", "bench1m.bin"], peer),
                                ("tarnwick", [send, "--timing", "{B}", source], ours)):
            with open(timing, "w+") as err:
                span, same = pty_transfer(os.path.join(work, "pty"), cmd, source, err)
                err.seek(0)
                m = re.search(r"waiting to resend data blocks: ([0-9.]+) s", err.read())
            wait = float(m.group(1)) if m else 0.0
            print("    run %d %-8s %s s, file %s%s" % (
                i + 1, label, "%.3f" % span if span else "-", "intact" if same else "NOT INTACT",
                ", %.1f s waiting to resend" % wait if wait else ""), flush=True)
            if span and same:
                out.append(span)
                if out is ours:
                    waits.append(wait)
    if not ours or not peer:
        row("transfer time ratio tarnwick/sb", "failed", "<= 1.1")
        return
    t, s = statistics.median(ours), statistics.median(peer)
    # Waits to resend a block rb discarded are part of the time: block 1 waits for rb's C,
    # as sb does, so only the rarer mid-file losses remain, and they hit sb alike.
    row("transfer 1 MiB, block 0 to closed file: tarnwick", "%.3f s" % t, "", "median")
    row("transfer 1 MiB, block 0 to closed file: sb -k", "%.3f s" % s, "", "median")
    row("tarnwick runs that waited to resend a block rb discarded",
        "%d of %d" % (sum(1 for w in waits if w), len(waits)), "0")
    row("transfer time ratio tarnwick/sb, waits included", "%.2f" % (t / s), "<= 1.1")
    # rb holds each EOT for a second of silence, and our EOT waits a short pause: fixed costs
    # per file, not per block.
    per_block = (t - 1.0 - EOT_PAUSE_S) * 1000 / 1024
    row("input latency: time per 1 KiB block (tarnwick)", "%.2f ms" % per_block,
        "<< 15 ms poll tick")
    row("input latency: time per 1 KiB block (sb)", "%.2f ms" % ((s - 1.0) * 1000 / 1024))


def bench_line_rate(build):
    print("Transfer: 1 MiB to the in-process simulator on a 115200-baud line (virtual time)",
          flush=True)
    out = subprocess.run([os.path.join(build, "bench", "ymodem_line_rate")], capture_output=True,
                         text=True, timeout=WAIT_S)
    m = re.search(r"fraction of line rate ([0-9.]+)", out.stdout)
    if out.returncode != 0 or not m:
        row("throughput / line rate (11,520 bytes/s)", "failed", ">= 0.95", out.stdout)
        return
    row("throughput / line rate (11,520 bytes/s)", m.group(1), ">= 0.95")


# Configuration points of the backup benchmark: 0x4000 upwards, outside the identification
# points, so that their frames can be told apart in the transcript.
POINT_BASE = 0x4000
LINE = re.compile(r"^\s*([0-9.]+) ([<>*]) (.*)$")


def contract_text(count):
    points = [{"id": "0x%04X" % (POINT_BASE + i), "name": {"English": "Point %d" % i},
               "type": "INT16", "model_numbers": ["163"], "platforms": ["21"],
               "category_groups": ["setpoints"], "added_in_db_rev": "1"} for i in range(count)]
    return json.dumps({
        "contract_version": "1.4", "firmware_revision": "", "tarnwick_revision": "",
        "languages": [{"name": "English", "categories": [{"name": "Setpoints", "group": "setpoints"}]}],
        "device": {"model": "", "db_rev": "", "db_points": points}}, indent=1)


def point_span(transcript, count):
    """Seconds from the first request for a configuration point to the last reply about one."""
    pattern = re.compile(r"(4[0-9A-F]{3})FE")
    first = last = None
    with open(transcript, errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if not m or m.group(2) == "*":
                continue
            p = pattern.search(m.group(3))
            if not p or int(p.group(1), 16) - POINT_BASE >= count:
                continue
            t = float(m.group(1))
            if first is None and m.group(2) == ">":
                first = t
            if m.group(2) == "<":
                last = t
    return None if first is None or last is None else last - first


def bench_backup(build, work):
    print("Backup and restore: tarnwick against controller-sim on a pty, replies at once",
          flush=True)
    import e2e_test  # the end-to-end package layout (catalog and components)

    cfg = harness.Config(os.path.join(build, "src", "tarnwick"),
                         os.path.join(build, "tools", "controller-sim", "controller-sim"))
    rates = {}
    for count in (500, 2000):
        d = os.path.join(work, "points%d" % count)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        e2e_test.CONTRACT = contract_text(count)
        pkg = e2e_test.package_with_contract(d)
        profile = dict(e2e_test.PROFILE, points={"0x%04X" % (POINT_BASE + i): i % 1000 for i in range(count)})
        zbk = os.path.join(d, "room.zbk")
        for kind, args in (("backup", ["-b", zbk]), ("restore", ["-r", zbk])):
            simdir = os.path.join(d, kind)
            os.makedirs(simdir)
            sim = harness.Sim(cfg, simdir, profile)
            try:
                rc, out = harness.run(cfg, ["-c", sim.link, "-f", pkg, "-g", "*"] + args, timeout=WAIT_S)
            finally:
                sim.stop()
            span = point_span(sim.transcript, count)
            if rc != 0 or not span:
                row("%s %d points" % (kind, count), "failed", "", out[-300:])
                continue
            rates[(kind, count)] = count / span
            row("%s %d points: points/s" % (kind, count), "%.0f" % (count / span),
                ">= 1000" if count == 2000 else "")
    for kind in ("backup", "restore"):
        if (kind, 500) in rates and (kind, 2000) in rates:
            row("%s linearity: rate at 2000 / rate at 500" % kind,
                "%.2f" % (rates[(kind, 2000)] / rates[(kind, 500)]), "~1.0")


def member_bytes(size):
    # Text-like, so that deflate has work to do (about 3:4), unlike random bytes it would store.
    import base64
    chunk = base64.b64encode(os.urandom(3 * 1024 * 1024 // 4 * 3))[:3 * 1024 * 1024]
    out = bytearray()
    while len(out) < size:
        out += chunk
    return bytes(out[:size])


def bench_package(build, work, quick):
    print("Package: one member of an encrypted package (zip -e), extracted to a file", flush=True)
    password = "bench-password-0123456789"
    extract = os.path.join(build, "bench", "package_extract")
    rss = {}
    for mib in ((16,) if quick else (16, 64)):
        d = os.path.join(work, "pkg%d" % mib)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        name = "member%d.bin" % mib
        with open(os.path.join(d, name), "wb") as f:
            f.write(member_bytes(mib * 1024 * 1024))
        pkg = os.path.join(d, "bench.zpk")
        subprocess.run(["zip", "-q", "-e", "-P", password, pkg, name], cwd=d, check=True, timeout=WAIT_S)
        os.remove(os.path.join(d, name))
        ours, peer = [], []
        for _ in range(1 if quick else 3):
            out = subprocess.run([extract, pkg, name, password], capture_output=True, text=True,
                                 timeout=WAIT_S, env=dict(os.environ, TMPDIR=d))
            m = re.search(r"seconds ([0-9.]+) bytes (\d+) peak_kib (\d+)", out.stdout)
            if out.returncode != 0 or not m or int(m.group(2)) != mib * 1024 * 1024:
                row("extract %d MiB" % mib, "failed", "", out.stderr)
                return
            ours.append(float(m.group(1)))
            rss[mib] = int(m.group(3))
            outdir = os.path.join(d, "unzipped")
            start = time.monotonic()
            subprocess.run(["unzip", "-q", "-o", "-P", password, pkg, name, "-d", outdir], check=True,
                           timeout=WAIT_S)
            peer.append(time.monotonic() - start)
            shutil.rmtree(outdir)
        t, u = statistics.median(ours), statistics.median(peer)
        row("extract %d MiB member: tarnwick" % mib, "%.3f s" % t)
        row("extract %d MiB member: unzip -P" % mib, "%.3f s" % u)
        row("extract %d MiB time ratio tarnwick/unzip" % mib, "%.2f" % (t / u), "<= 1.2")
        row("extract %d MiB peak memory (VmHWM)" % mib, "%d KiB" % rss[mib])
        shutil.rmtree(d, ignore_errors=True)
    if 16 in rss and 64 in rss:
        row("peak memory 64 MiB / 16 MiB member", "%.2f" % (rss[64] / rss[16]), "~1.0 (streamed)")


FLEET_LABEL = "MDL-03 d5.2.0 (Platform 21, model 163)"  # the update scripts/demo runs
FLEET_COMPONENTS = "biolv"  # every -o letter: bootloader, fonts, firmware, Lua, XCM
FLEET_COUNTS = (1, 4, 64)  # 64: a full USB tree


def timed_run(cmd, log, env=None):
    """Runs cmd to its end under GNU time; returns (exit code, wall seconds, its own user+sys CPU
    seconds, its peak resident memory in KiB)."""
    peak = log + ".peak"
    with open(log, "wb") as out:
        start = time.monotonic()
        # ru_maxrss of a child of this process would count this process's size too (the
        # kernel keeps the high-water mark across exec): time forks afresh and reports it.
        proc = subprocess.Popen([shutil.which("time"), "-f", "%M", "-o", peak] + cmd, stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
        timer = threading.Timer(WAIT_S, proc.kill)
        timer.start()
        try:
            # wait4 gives this child's own rusage with the program it waited for, without the
            # simulators that are children too.
            _pid, status, usage = os.wait4(proc.pid, 0)
        finally:
            timer.cancel()
        wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(peak) as f:
        m = re.search(r"(\d+)\s*$", f.read())
    return proc.returncode, wall, usage.ru_utime + usage.ru_stime, int(m.group(1)) if m else None


def received_files(rx):
    """The files a simulator took: (name, SHA-256) sorted by name."""
    out = []
    for name in sorted(os.listdir(rx)):
        with open(os.path.join(rx, name), "rb") as f:
            out.append((name, hashlib.sha256(f.read()).hexdigest()))
    return out


def fleet_update(build, d, count, pkg):
    """One update on `count` fresh simulators at once; returns (wall s, CPU s, peak KiB, the
    files each controller received), or raises with the program's output."""
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    sim = os.path.join(build, "tools", "controller-sim", "controller-sim")
    profile = os.path.join(ROOT, "tools", "controller-sim", "profiles", "demo.json")
    sims, ports = [], []
    try:
        for n in range(1, count + 1):
            port, rx = os.path.join(d, "port%d" % n), os.path.join(d, "rx%d" % n)
            os.makedirs(rx)
            sims.append(subprocess.Popen([sim, "--profile", profile, "--link", port, "--received", rx],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            ports.append(port)
        deadline = time.monotonic() + 30
        while not all(os.path.exists(p) for p in ports):
            if time.monotonic() > deadline or any(s.poll() is not None for s in sims):
                raise RuntimeError("controller-sim did not create its port")
            time.sleep(0.02)
        log = os.path.join(d, "tarnwick.log")
        # Settings of its own, the same for every run: the user's stay untouched.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(d, "config"))
        rc, wall, cpu, peak = timed_run([os.path.join(build, "src", "tarnwick"), "-c", ",".join(ports),
                                         "-f", pkg, "-u", FLEET_LABEL, "-o", FLEET_COMPONENTS], log, env)
        if rc != 0 or peak is None:
            with open(log, errors="replace") as f:
                raise RuntimeError("exit code %d:\n%s" % (rc, f.read()[-1500:]))
        return wall, cpu, peak, [received_files(os.path.join(d, "rx%d" % n)) for n in range(1, count + 1)]
    finally:
        for s in sims:
            stop(s)


def bench_fleet(build, work, quick):
    print("Fleet: one update, every component (-o %s), on %s controller-sims at once, one "
          "tarnwick process" % (FLEET_COMPONENTS, ", ".join(str(n) for n in FLEET_COUNTS)), flush=True)
    pkg = os.path.join(work, "fleet.zpk")
    subprocess.run([os.path.join(build, "tools", "sample-package"),
                    os.path.join(ROOT, "tools", "sample-package"), pkg],
                   check=True, stdout=subprocess.DEVNULL, timeout=WAIT_S)
    results = {n: [] for n in FLEET_COUNTS}
    for i in range(1 if quick else 3):
        # Side by side: one run of each per round, on the same package and the same machine.
        single = None
        for count in FLEET_COUNTS:
            try:
                wall, cpu, peak, received = fleet_update(build, os.path.join(work, "fleet%d" % count),
                                                         count, pkg)
            except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                print("    run %d, %d controller(s): FAILED %s" % (i + 1, count, e), file=sys.stderr,
                      flush=True)
                row("fleet update on %d controller(s)" % count, "failed")
                return
            single = single or received[0]
            # Every controller must have taken what the single one took, byte for byte.
            wrong = [n + 1 for n, r in enumerate(received) if r != single]
            if len(single) != len(FLEET_COMPONENTS) or wrong:
                print("    run %d, %d controller(s): files received differ on controller(s) %s: %s" % (
                    i + 1, count, wrong, received[wrong[0] - 1] if wrong else single),
                    file=sys.stderr, flush=True)
                row("fleet update on %d controller(s)" % count, "failed")
                return
            print("    run %d, %d controller(s): wall %.2f s, CPU %.2f s, peak %d KiB, the same %d "
                  "files each" % (i + 1, count, wall, cpu, peak, len(single)), flush=True)
            results[count].append((wall, cpu, peak))
    wall, cpu, peak = ({n: statistics.median(r[k] for r in results[n]) for n in FLEET_COUNTS}
                       for k in range(3))
    one = FLEET_COUNTS[0]
    for n in FLEET_COUNTS:
        row("fleet update wall time: %d controller(s), one process" % n, "%.2f s" % wall[n], "",
            "median")
    for n, goal in ((4, "<= 1.3"), (64, "<= 1.1")):
        row("fleet wall time ratio %d/1" % n, "%.3f" % (wall[n] / wall[one]), goal)
    for n in FLEET_COUNTS:
        row("fleet update CPU (user+sys): %d controller(s)" % n, "%.3f s" % cpu[n], "", "median")
    # What the one process pays once does not grow with the controllers and keeps the ratio
    # below n when it weighs much; what each further controller adds is the per-controller part.
    for n in FLEET_COUNTS[1:]:
        row("fleet CPU ratio %d/1" % n, "%.2f" % (cpu[n] / cpu[one]), "<= %d (linear)" % n)
        row("fleet CPU per added controller / CPU(1), from %d" % n,
            "%.3f" % ((cpu[n] - cpu[one]) / (n - one) / cpu[one]))
    for n in FLEET_COUNTS:
        row("fleet peak memory (ru_maxrss): %d controller(s)" % n,
            "%.1f MB" % (peak[n] * 1024 / 1e6), "< 10 MB" if n == 64 else "", "median")
    last = FLEET_COUNTS[-1]
    row("fleet memory per added controller", "%.1f KiB" % ((peak[last] - peak[one]) / (last - one)))


def bench_reopen(build, work, quick):
    print("Restarts: a full update (seven components, three restarts) on a controller-sim with a "
          "1.5 s restart, its port a USB device followed by its identity (umockdev) or a pty (fixed "
          "5 s waits)", flush=True)
    pkg = os.path.join(work, "reopen.zpk")
    subprocess.run([os.path.join(build, "tools", "sample-package"),
                    os.path.join(ROOT, "tools", "sample-package"), pkg],
                   check=True, stdout=subprocess.DEVNULL, timeout=WAIT_S)
    lua, bmp = os.path.join(work, "custom.lua"), os.path.join(work, "standby.bmp")
    with open(lua, "w") as f:
        f.write("-- custom\nreturn 42\n")
    harness.make_bmp(bmp)
    walls = {"usb": [], "pty": []}
    for i in range(1 if quick else 3):
        for way in ("usb", "pty"):
            proc = subprocess.run(
                ["/usr/bin/python3", os.path.join(HERE, "usb_update.py"),
                 "--exe", os.path.join(build, "src", "tarnwick"),
                 "--sim", os.path.join(build, "tools", "controller-sim", "controller-sim"),
                 "--package", pkg, "--label", FLEET_LABEL, "--options", "biolv", "--way", way,
                 "--extra=-l", "--extra=" + lua, "--extra=-s", "--extra=" + bmp],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_S * 2)
            if proc.returncode != 0:
                print("    run %d, %s: FAILED %s" % (i + 1, way, proc.stderr.decode(errors="replace")[-800:]),
                      file=sys.stderr, flush=True)
                row("full update, port by " + way, "failed")
                return
            result = json.loads(proc.stdout)
            print("    run %d, %s: %.1f s, %d restarts, %d files" % (
                i + 1, way, result["wall"], result["restarts"], result["files"]), flush=True)
            walls[way].append(result["wall"])
    usb, pty = statistics.median(walls["usb"]), statistics.median(walls["pty"])
    row("full update wall time, port followed by USB identity", "%.1f s" % usb, "", "median")
    row("full update wall time, pty (fixed 5 s waits)", "%.1f s" % pty, "", "median")
    row("time saved per restart", "%.1f s" % ((pty - usb) / 3), "5 s - restart 1.5 s = 3.5 s")


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = os.getloadavg()[0]
    return "%s, nproc %d, %s, load %.2f" % (platform.node(), os.cpu_count(), model, load)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--quick", action="store_true", help="one run of each, 16 MiB only")
    parser.add_argument("--only", choices=["transfer", "rate", "backup", "package", "fleet", "reopen"],
                        action="append")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for tool in ("socat", "rb", "sb", "zip", "unzip", "time"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/bootstrap installs it)" % tool, file=sys.stderr)
            return 1
    print("Machine: " + machine(), flush=True)
    only = set(args.only or ["transfer", "rate", "backup", "package", "fleet", "reopen"])
    work = tempfile.mkdtemp(prefix="tw-bench-")
    try:
        if "rate" in only:
            bench_line_rate(build)
        if "package" in only:
            bench_package(build, work, args.quick)
        if "backup" in only:
            bench_backup(build, work)
        if "transfer" in only:
            bench_transfer(build, work, args.quick)
        if "fleet" in only:
            bench_fleet(build, work, args.quick)
        if "reopen" in only:
            bench_reopen(build, work, args.quick)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print()
    print("| measure | value | goal |")
    print("| --- | --- | --- |")
    for measure, value, goal, _note in rows:
        print("| %s | %s | %s |" % (measure, value, goal))
    return 1 if any(r[1] == "failed" for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
