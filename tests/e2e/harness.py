"""End-to-end harness: the real tarnwick executable (natively or under Wine) against the
controller simulator on a pseudo-terminal."""
import difflib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

# Test packages are encrypted with this password; the program is told it through the
# environment, the way a site with its own packages would configure it.
PACKAGE_PASSWORD = "e2e-package-password-0123456789abcdefgh"


class Config:
    def __init__(self, exe, sim, wine=False):
        self.exe = exe
        self.sim = sim
        self.wine = wine


class Sim:
    """controller-sim serving a pty behind a link; summary() after stop()."""

    def __init__(self, cfg, workdir, profile, extra_args=()):
        self.cfg = cfg
        self.dir = workdir
        self.link = os.path.join(workdir, "port")
        self.received = os.path.join(workdir, "received")
        self.summary_path = os.path.join(workdir, "summary.json")
        self.transcript = os.path.join(workdir, "transcript.txt")
        # One record per simulator: a test may start several in one folder.
        fd, self.record = tempfile.mkstemp(prefix="record-", suffix=".txt", dir=workdir)
        os.close(fd)
        os.makedirs(self.received, exist_ok=True)
        profile_path = os.path.join(workdir, "profile.json")
        with open(profile_path, "w") as f:
            json.dump(profile, f)
        with open(os.path.join(workdir, "sim.err"), "w") as err:
            self.proc = subprocess.Popen(
                [cfg.sim, "--profile", profile_path, "--link", self.link, "--received", self.received,
                 "--summary", self.summary_path, "--transcript", self.transcript, "--record", self.record,
                 *extra_args],
                stdout=subprocess.DEVNULL, stderr=err)
        for _ in range(100):
            if os.path.exists(self.link):
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("controller-sim did not create its port")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)
        with open(self.summary_path) as f:
            return json.load(f)

    def record_text(self):
        """What the controller saw, without times (written when it stopped)."""
        with open(self.record) as f:
            return f.read()

    def transcript_text(self):
        try:
            with open(self.transcript) as f:
                return f.read()
        except OSError:
            return ""


def port_argument(cfg, sim):
    """The -c value: the pty link natively, COM7 linked to it under Wine."""
    if not cfg.wine:
        return sim.link
    dosdevices = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
    com = os.path.join(dosdevices, "com7")
    if os.path.lexists(com):
        os.remove(com)
    os.symlink(sim.link, com)
    return "COM7"


def wine_path(path):
    """A Linux path as the Windows program sees it (drive Z: maps /)."""
    return "Z:" + path.replace("/", "\\")


def run(cfg, args, timeout=240, env_extra=None, with_stderr=False, preexec=None):
    """Runs the program; returns (exit code, stdout bytes), and the stderr bytes after them when
    asked. Output goes through files, never pipes (Wine's helper processes may keep a pipe
    open). preexec runs in the child before the program starts (limits)."""
    # A watchdog, not a bound the test checks: an emulated program (TW_E2E_TIME_SCALE) gets longer.
    timeout *= float(os.environ.get("TW_E2E_TIME_SCALE", "1"))
    env = dict(os.environ)
    env["TARNWICK_PACKAGE_PASSWORD"] = PACKAGE_PASSWORD
    # The text alone, so that a test can look for its lines; a run that shows the program's own
    # bytes (a golden transcript, the escapes) asks for them with NO_COLOR empty.
    env["NO_COLOR"] = "1"
    if env_extra:
        env.update(env_extra)
    cmd = (["wine", cfg.exe] if cfg.wine else [cfg.exe]) + list(args)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run(cmd, stdout=out, stderr=err if with_stderr else subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, env=env, timeout=timeout, preexec_fn=preexec)
        out.seek(0)
        err.seek(0)
        if with_stderr:
            return proc.returncode, out.read(), err.read()
        return proc.returncode, out.read()


def make_package(workdir, catalog, members, name="firmpack.zpk"):
    """A catalog-layout package made by Info-ZIP zip, every member encrypted."""
    src = os.path.join(workdir, "pkgsrc")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    with open(os.path.join(src, "tarnwick.ini"), "w") as f:
        f.write(catalog)
    for member, data in members.items():
        path = os.path.join(src, member)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    pkg = os.path.join(workdir, name)
    if os.path.exists(pkg):
        os.remove(pkg)
    subprocess.run(["zip", "-q", "-r", "-e", "-P", PACKAGE_PASSWORD, pkg, "tarnwick.ini"] + sorted(members),
                   cwd=src, check=True)
    return pkg


def make_bmp(path, rgb=(255, 0, 0)):
    """A 240 x 320 24-bit picture written by ImageMagick (a BMP writer nobody here wrote)."""
    subprocess.run(["convert", "-size", "240x320", "xc:rgb(%d,%d,%d)" % rgb, "BMP3:" + path], check=True)


GOLDEN_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden", "e2e"))
CONTROL_NAMES = {0x0D: "<CR>", 0x1B: "<ESC>", 0x08: "<BS>", 0x09: "<HT>"}


def console_text(data):
    """Console bytes as lines of text, control characters by name."""
    text = data.decode("utf-8", "backslashreplace")
    return "".join(c if c == "\n" or ord(c) >= 0x20 else CONTROL_NAMES.get(ord(c), "<0x%02X>" % ord(c))
                   for c in text)


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return "none\n"


def indented(text):
    """Every line indented; a text that does not end with a line end says so."""
    lines = text.split("\n")
    lines = lines[:-1] if lines[-1] == "" else lines + ["(no final line end)"]
    return "".join("  " + line + "\n" for line in lines) if text else ""


def strip_leading_cr(section):
    """A request's closing CR reaches the controller only if the pty passes it on before a
    restart the request itself caused; how the two writes are read is timing. Lines of the
    to-controller stream are shown without a leading CR."""
    return re.sub(r"(?m)^  <CR>(?=.)", "  ", section)


# The application announces itself a moment after its port opens; a program that sends its
# reboot command first (real time, on a pty) cancels it. The line is left out.
APPLICATION_ANNOUNCEMENT = "  NIMRA_ID_STR<CR><LF>\n"


class Golden:
    """A scenario's golden transcript, tests/golden/e2e/<name>.txt: for every run its command,
    exit code, console, the stored settings after it and what the controller saw (without
    times). What changes from run to run is normalised: the test's folder (<dir>), the
    temporary folder (<tmp>), the pty's name (/dev/pts/N), the converted standby picture's
    temporary name (bmpXXXXXX.tmp), a request's closing CR (see strip_leading_cr) and the
    application's announcement (see APPLICATION_ANNOUNCEMENT).
    TW_GOLDEN_RECORD=1 writes the file instead of comparing."""

    def __init__(self, name, workdir):
        self.path = os.path.join(GOLDEN_DIR, name + ".txt")
        self.dir = workdir
        self.runs = []

    def add(self, args, code, out, settings_path, backup_path, sim):
        """backup_path: the backup file the run was to write, or None."""
        files = "stored settings:\n" + indented(read_text(settings_path))
        if backup_path:
            files += "backup file:\n" + indented(read_text(backup_path))
        self.runs.append((args, code, out, files, sim))

    def text(self):
        parts = []
        for n, (args, code, out, files, sim) in enumerate(self.runs, 1):
            parts.append("=== run %d: tarnwick %s\nexit code: %d\nconsole:\n" % (n, " ".join(args), code))
            parts.append(indented(console_text(out)))
            parts.append(files)
            parts.append(sim.record_text() if sim else "no controller\n")
        text = "".join(parts).replace(self.dir, "<dir>").replace(tempfile.gettempdir() + "/", "<tmp>/")
        text = re.sub(r"/dev/pts/[0-9]+", "/dev/pts/N", text)
        text = re.sub(r"\bbmp[A-Za-z0-9]{4,6}\.tmp\b", "bmpXXXXXX.tmp", text)
        text = text.replace(APPLICATION_ANNOUNCEMENT, "")
        return re.sub(r"(?m)^(to controller:\n(?:  .*\n)*)", lambda m: strip_leading_cr(m.group(1)), text)

    def check(self):
        """None when the runs match the golden (or it was recorded), else a unified diff."""
        text = self.text()
        if os.environ.get("TW_GOLDEN_RECORD") == "1":
            os.makedirs(os.path.dirname(self.path), exist_ok=True)
            with open(self.path, "w") as f:
                f.write(text)
            return None
        try:
            with open(self.path) as f:
                golden = f.read()
        except OSError:
            return "no golden %s (record it with TW_GOLDEN_RECORD=1)" % self.path
        if golden == text:
            return None
        diff = difflib.unified_diff(golden.splitlines(), text.splitlines(), "golden", "this run", lineterm="")
        return "differs from %s:\n%s" % (self.path, "\n".join(list(diff)[:200]))
