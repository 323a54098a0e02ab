"""The window of tarnwick.exe under Wine, worked by tarnwick-driver.exe against controller-sim.

  window_test.py --exe TARNWICK --driver DRIVER --sim CONTROLLER_SIM --work DIR [--shots DIR]

One scenario, as a technician would go: start without options, pick COM7, read the
controller's identity, choose the stored package's update, untick a component, upload (asking
to close half-way and answering No), check the files that arrived, switch the language, close.

It runs in a private copy of the Wine prefix ($WINEPREFIX, made by scripts/wine-env) with its
own wineserver and X display, because listing COM7 needs the port in the prefix's registry and
a server restart, which must not disturb other Wine tests running at the same time.
"""
import argparse
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import e2e_test  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden", "window",
                      "scenario.txt")
# What the golden transcript holds of the window at each step: (command, control).
RECORDED = [("text", 0), ("text", 190), ("text", 200), ("text", 210), ("text", 220),
            ("text", 230), ("enabled", 170), ("text", 260), ("count", 280), ("check", 290),
            ("check", 310), ("check", 330), ("check", 350), ("check", 370), ("enabled", 520),
            ("check", 630), ("check", 640), ("check", 650), ("text", 670), ("enabled", 620),
            ("text", 620), ("check", 450), ("check", 460), ("check", 470)]
SETTINGS_KEY = r"HKCU\Software\Valtorin\Tarnwick"
TITLE = "Room Controller Tarnwick 3.2.0-37-5v45a5z"
DONE = "All updates performed, done."


class Failure(Exception):
    pass


class Window:
    def __init__(self, args, env):
        self.args = args
        self.env = env
        self.transcript = []

    def drive(self, *commands, check=True):
        code, out, err = wine(self.env, self.args.driver, *[str(c) for c in commands],
                              check=False, timeout=60)
        if check and code != 0:
            raise Failure("driver %s: %s" % (commands, err.decode(errors="replace")))
        return out.decode("utf-8").splitlines()

    def text(self, control):
        lines = self.drive("text", control)
        return "\n".join(lines)

    def wait_for(self, what, probe, seconds):
        deadline = time.time() + seconds
        while True:
            value = probe()
            if value:
                return value
            if time.time() > deadline:
                raise Failure("timed out after %d s waiting for %s" % (seconds, what))
            time.sleep(0.5)

    def record(self, step):
        """The recorded controls' states, as lines of the golden transcript."""
        commands = [str(c) for pair in RECORDED for c in pair]
        values = self.drive(*commands)
        if len(values) != len(RECORDED):
            raise Failure("recording %s: %d values for %d controls" % (step, len(values), len(RECORDED)))
        work = harness.wine_path(self.args.work)
        for (command, control), value in zip(RECORDED, values):
            # After the update the controller is identified again; its platform label is
            # "P21" or "21" depending on whether its restart was seen as a whole.
            if control == 200 and step >= "04":
                continue
            self.transcript.append("%s %s %d: %s" % (step, command, control,
                                                     value.replace(work, "<work>")))

    def shot(self, name):
        self.record(name)
        if not self.args.shots:
            return
        os.makedirs(self.args.shots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(self.args.shots, name + ".png")],
                       env=self.env, check=False, timeout=60)


def compare_golden(lines):
    """The window's transcript against the golden one (TW_GOLDEN_RECORD=1 writes it)."""
    text = "\n".join(lines) + "\n"
    if os.environ.get("TW_GOLDEN_RECORD") == "1":
        os.makedirs(os.path.dirname(GOLDEN), exist_ok=True)
        with open(GOLDEN, "w", encoding="utf-8") as f:
            f.write(text)
        return
    with open(GOLDEN, encoding="utf-8") as f:
        golden = f.read()
    if golden != text:
        diff = difflib.unified_diff(golden.splitlines(), text.splitlines(), "golden", "this run",
                                    lineterm="")
        raise Failure("the window differs from %s:\n%s" % (GOLDEN, "\n".join(diff)))


def expect(actual, wanted, what):
    if actual != wanted:
        raise Failure("%s: got %r, wanted %r" % (what, actual, wanted))


def start_display(env):
    # The server picks a free display and writes its number once it listens: two window tests
    # that start at once (the 32-bit and 64-bit builds' runs side by side) never share one.
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise Failure("no free X display")
    env["DISPLAY"] = ":" + number
    return proc


def wine(env, *args, check=True, timeout=120):
    """Runs a Wine program; returns (exit code, stdout, stderr). Output goes through files:
    Wine's helper processes may keep a pipe open long after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run(["wine", *args], env=env, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        result = (proc.returncode, out.read(), err.read())
    if check and result[0] != 0:
        raise Failure("wine %s: exit code %d: %s" % (args, result[0], result[2].decode(errors="replace")))
    return result


def prepare_prefix(args, env, link):
    """The private prefix, with COM7 listed as the simulator's link."""
    prefix = os.path.join(args.work, "wineprefix")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        source = os.environ.get("WINEPREFIX")
        if not source or not os.path.exists(os.path.join(source, "system.reg")):
            raise Failure("WINEPREFIX must name a ready prefix (source scripts/wine-env BUILD_DIR)")
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.copytree(source, prefix, symlinks=True)
    env["WINEPREFIX"] = prefix
    server_log = open(os.path.join(args.work, "wineserver.log"), "ab")
    subprocess.run(["wineserver", "-p"], env=env, stderr=server_log, check=False)
    com = os.path.join(prefix, "dosdevices", "com7")
    if os.path.lexists(com):
        os.remove(com)
    os.symlink(link, com)
    listed = wine(env, "reg", "query", r"HKLM\Software\Wine\Ports", "/v", "COM7", check=False)
    if link not in listed[1].decode(errors="replace"):
        wine(env, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM7", "/t", "REG_SZ", "/d", link, "/f")
        # The port list is read when the server starts.
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        subprocess.run(["wineserver", "-w"], env=env, check=False)
        subprocess.run(["wineserver", "-p"], env=env, stderr=server_log, check=False)


def scenario(args, env, sim, package):
    w = Window(args, env)
    wine(env, "reg", "delete", SETTINGS_KEY, "/f", check=False)
    wine(env, "reg", "add", SETTINGS_KEY + r"\Settings", "/v", "ZPK", "/t", "REG_SZ", "/d",
         harness.wine_path(package), "/f")
    # The configuration panel's stored choices for the update: save to this file.
    backup_file = os.path.join(args.work, "run", "room.zbk")
    if os.path.exists(backup_file):
        os.remove(backup_file)
    entry_key = SETTINGS_KEY + "\\" + e2e_test.LABEL
    wine(env, "reg", "add", entry_key, "/v", "Config Direction", "/t", "REG_SZ", "/d", "Save", "/f")
    wine(env, "reg", "add", entry_key, "/v", "Config File", "/t", "REG_SZ", "/d",
         harness.wine_path(backup_file), "/f")
    run_env = dict(env, TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD)
    out = open(os.path.join(args.work, "tarnwick.out"), "wb")
    proc = subprocess.Popen(["wine", args.exe], env=run_env, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.DEVNULL)
    try:
        w.drive("wait", 20000)
        expect(w.text(0), TITLE, "title")
        expect(w.text(190), "Not Connected", "status before connecting")
        expect(w.text(260), harness.wine_path(package), "stored package path")
        expect(w.drive("enabled", 520), ["0"], "Upload without a controller")
        w.shot("01-start")

        # Connect by choosing COM7.
        ports = [w.drive("item", 170, i)[0] for i in range(int(w.drive("count", 170)[0]))]
        if "COM7" not in ports:
            raise Failure("COM7 not listed: %s" % ports)
        w.drive("select", 170, ports.index("COM7"))
        w.wait_for("identification", lambda: w.text(210) == "Model : MDL-03 (163)", 30)
        expect(w.text(200), "Platform : P21", "platform label")
        expect(w.text(220), "Firmware version : 4.2.0", "firmware label")
        expect(w.text(230), "Autobootloader version : 2.1.0", "autobootloader label")
        expect(w.text(190), "Ready", "status when identified")

        # The stored package opened for this controller: choose its update, drop the XCM.
        w.wait_for("the update list", lambda: w.drive("count", 280) != ["0"], 15)
        expect(w.drive("item", 280, 0), [e2e_test.LABEL], "update entry")
        w.drive("select", 280, 0)
        expect(w.drive("check", 290, "check", 310, "check", 330, "check", 350, "check", 370),
               ["1"] * 5, "components of the entry")
        w.drive("click", 370)
        expect(w.drive("check", 370), ["0"], "XCM unticked")
        expect(w.drive("enabled", 520), ["1"], "Upload with components ticked")
        w.shot("02-ready")

        w.drive("click", 520)
        w.wait_for("the first transfer", lambda: "File-transfer succeeded" in w.text(570), 120)
        expect(w.drive("enabled", 520, "enabled", 170), ["0", "0"], "controls during the upload")
        w.shot("03-uploading")
        # Closing half-way asks first; No keeps the upload going.
        w.drive("menu", 140)
        expect(w.drive("box"), ["Room Controller Tarnwick|Exit"], "exit question")
        w.drive("answer", 7)
        w.wait_for(DONE, lambda: DONE in w.text(570), 300)
        w.wait_for("identification after the update",
                   lambda: w.text(210) == "Model : MDL-03 (163)" and w.drive("enabled", 520) == ["1"], 60)
        w.wait_for("the revisions after the update", lambda: "Database revision: " in w.text(570), 30)
        history = w.text(570)
        expect(history.count("File-transfer succeeded"), 4, "transfers in the history")
        expect([line for line in history.splitlines() if ": sent" in line or "revision: " in line],
               ["Bootloader: sent", "Fonts: sent", "Firmware: sent", "Lua: sent",
                "Firmware revision: 4.2.0 -> 4.2.0", "Bootloader revision: 2.1.0 -> 2.1.0",
                "Database revision: 3 -> 3"], "closing lines in the history")
        w.shot("04-done")

        received = sorted(os.listdir(sim.received))
        wanted = {name: data for name, data in e2e_test.MEMBERS.items() if "xcm" not in name}
        expect(received, sorted(os.path.basename(n) for n in wanted), "files the controller received")
        for name, data in wanted.items():
            with open(os.path.join(sim.received, os.path.basename(name)), "rb") as f:
                if f.read() != data:
                    raise Failure("%s arrived damaged" % name)

        # Back up every category through the panel, then restore the file.
        expect(w.drive("check", 650), ["1"], "stored Save direction")
        if w.drive("check", 680) != ["1"]:
            w.drive("click", 680)
        expect(w.drive("enabled", 620), ["1"], "Go with a path and categories")
        w.drive("click", 620)
        w.wait_for("the backup", lambda: "Backup procedure finished" in w.text(570), 60)
        with open(backup_file, encoding="utf-8") as f:
            saved = json.load(f)
        expect(sorted(p["id"] for p in saved["device"]["db_points"]), ["0x2100", "0x2101"],
               "points in the backup file")
        w.drive("click", 640)
        if w.drive("check", 680) != ["1"]:
            w.drive("click", 680)
        expect(w.drive("enabled", 620), ["1"], "Go for the restore")
        w.drive("click", 620)
        w.wait_for("the restore", lambda: "Restore procedure finished" in w.text(570), 60)
        w.shot("05-restored")

        # French, then back to English.
        w.drive("menu", 120)
        expect(w.text(190), "Prêt", "status in French")
        expect(w.text(580), "Effa&cer", "Clear in French")
        w.shot("05-french")
        w.drive("menu", 110)
        expect(w.text(190), "Ready", "status back in English")

        # A built-in standby picture: the preview shows it and Upload has something to send.
        w.drive("click", 470)
        w.drive("select", 500, 0)
        expect(w.drive("enabled", 500, "enabled", 520), ["1", "1"], "standby list and Upload")
        w.shot("06-standby")
        w.drive("click", 450)

        # Idle: closing asks nothing.
        w.drive("menu", 140)
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the idle window did not close; open box: %s" % w.drive("box", check=False))
        expect(code, 0, "exit code")
        stored = wine(env, "reg", "query", SETTINGS_KEY + r"\Settings", "/v", "Language")[1]
        if b"English" not in stored:
            raise Failure("Language not stored: %r" % stored)
        compare_golden(w.transcript)
    finally:
        if proc.poll() is None:
            proc.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shots")
    args = parser.parse_args()
    for name in ("exe", "driver", "sim", "work", "shots"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    run_dir = os.path.join(args.work, "run")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)

    # The prefix's architecture is the one scripts/wine-env chose for the build under test.
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.setdefault("WINEARCH", "win32")
    display = start_display(env)
    sim = None
    try:
        sim = harness.Sim(harness.Config(args.exe, args.sim, True), run_dir, e2e_test.PROFILE)
        prepare_prefix(args, env, sim.link)
        package = e2e_test.package_with_contract(run_dir)
        scenario(args, env, sim, package)
        summary = sim.stop()
        restored = [(w["point"], w["value"]) for w in summary.get("pointWrites", [])]
        if restored != [("0x2100", 1), ("0x2101", 4166)] * 2:
            raise Failure("the restore wrote %s" % restored)
        if summary.get("violations"):
            raise Failure("protocol violations: %s" % summary["violations"])
        print("window scenario passed")
        return 0
    except (Failure, subprocess.SubprocessError) as e:
        print("FAILED: %s" % e)
        if sim:
            print(sim.transcript_text()[-3000:])
        return 1
    finally:
        if sim and sim.proc.poll() is None:
            sim.proc.kill()
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        display.terminate()


if __name__ == "__main__":
    sys.exit(main())
