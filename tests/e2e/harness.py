"""End-to-end harness: the real tarnwick executable (natively or under Wine) against the
controller simulator on a pseudo-terminal."""
import json
import os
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
        os.makedirs(self.received, exist_ok=True)
        profile_path = os.path.join(workdir, "profile.json")
        with open(profile_path, "w") as f:
            json.dump(profile, f)
        with open(os.path.join(workdir, "sim.err"), "w") as err:
            self.proc = subprocess.Popen(
                [cfg.sim, "--profile", profile_path, "--link", self.link, "--received", self.received,
                 "--summary", self.summary_path, "--transcript", self.transcript, *extra_args],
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


def run(cfg, args, timeout=240, env_extra=None):
    """Runs the program; returns (exit code, stdout bytes). Output goes through a file, never a
    pipe (Wine's helper processes may keep a pipe open)."""
    env = dict(os.environ)
    env["TARNWICK_PACKAGE_PASSWORD"] = PACKAGE_PASSWORD
    if env_extra:
        env.update(env_extra)
    cmd = (["wine", cfg.exe] if cfg.wine else [cfg.exe]) + list(args)
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                              env=env, timeout=timeout)
        out.seek(0)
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
