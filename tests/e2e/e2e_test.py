"""End-to-end tests of the tarnwick executable against controller-sim.

  e2e_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. CommandLineTable]
"""
import argparse
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

import harness

CFG = None
BANNER = b"\r\nTarnwick 3.2.0-37-5v45a5z\r\n"
BOLD, PLAIN = b"\x1b[1m", b"\x1b[0m"

CATALOG = """[Product_Lists]
List_1=LineA

[LineA]
Version_1=LineA_5_2

[LineA_5_2]
Platform_Model_1=21,163
Label=MDL-03 5.2.0 (Platform 21, model 163)
BootLoader=lineA/boot_5_2.bin
Firmware=lineA/app_5_2.bin
Graphics=lineA/fonts_5_2.bin
Lua=lineA/main_5_2.lua
XCM=lineA/xcm_5_2.bin
"""
LABEL = "MDL-03 5.2.0 (Platform 21, model 163)"


def member_bytes(seed, size):
    return bytes((i * 31 + seed * 7 + (i >> 8)) & 0xFF for i in range(size))


MEMBERS = {
    "lineA/boot_5_2.bin": member_bytes(1, 5000),
    "lineA/app_5_2.bin": member_bytes(2, 20480),
    "lineA/fonts_5_2.bin": member_bytes(3, 3073),
    "lineA/main_5_2.lua": b"-- main application script\nprint('hello')\n" * 30,
    "lineA/xcm_5_2.bin": member_bytes(5, 1024),
}

PROFILE = {
    "start": "application", "platform": 21, "platformText": "P21", "model": 163,
    "databaseRevision": 3, "password": 0, "firmwareRevision": "4.2.0",
    "autobootloaderRevision": "2.1.0", "radio": "internal",
    "points": {"0x2100": 1, "0x2101": 4166},
    "timing": {"restartDelayMs": 800, "requestIntervalMs": 200},
}


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw-e2e-")
        # Settings of their own (Linux): none leak in from the user's, and they are recorded.
        self.config = self.path("config")
        self.golden = harness.Golden("%s.%s" % (type(self).__name__, self._testMethodName), self.dir)
        self.sim = None
        self.sim_unused = False

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def arg_path(self, path):
        return harness.wine_path(path) if CFG.wine else path

    def start_sim(self, profile=None, extra=()):
        self.sim = harness.Sim(CFG, self.dir, profile or PROFILE, extra)
        sim = self.sim
        self.addCleanup(lambda: sim.proc.poll() is None and sim.proc.kill())
        self.sim_unused = True
        return harness.port_argument(CFG, self.sim)

    def start_sims(self, count, faults_of=lambda n: ()):
        """`count` controllers, each on a pty of its own, delivering as a USB device does."""
        sims = []
        for n in range(count):
            workdir = self.path("controller%d" % n)
            os.makedirs(workdir)
            sim = harness.Sim(CFG, workdir, PROFILE, ("--packet-bytes", "64", "--packet-gap-ms", "1")
                              + tuple(faults_of(n)))
            self.addCleanup(lambda s=sim: s.proc.poll() is None and s.proc.kill())
            sims.append(sim)
        return sims

    def tarnwick(self, args, timeout=240, raw=False):
        """Runs the program (with the simulator started last, if not yet used) and adds the run
        to the golden transcript, escapes included; returns the exit code and the output, without
        the escapes unless `raw`."""
        rc, out = harness.run(CFG, args, timeout, {"XDG_CONFIG_HOME": self.config, "NO_COLOR": ""})
        backup = args[args.index("-b") + 1] if "-b" in args and not CFG.wine else None
        self.golden.add(args, rc, out, os.path.join(self.config, "valtorin", "tarnwick", "settings.json"),
                        backup, self.sim if self.sim_unused else None)
        self.sim_unused = False
        return rc, out if raw else out.replace(BOLD, b"").replace(PLAIN, b"")

    def run_json(self, args, timeout=300):
        """Runs the program with -j: exit code, events, console text."""
        rc, out, err = harness.run(CFG, args + ["-j"], timeout, {"XDG_CONFIG_HOME": self.config},
                                   with_stderr=True)
        return rc, json_lines(self, out), err

    def check_golden(self):
        """The scenario's runs, compared with its golden transcript (natively: under Wine port
        names, paths and the settings store differ)."""
        if not CFG.wine:
            diff = self.golden.check()
            if diff:
                self.fail(diff)


def run_on_terminal(args, env_extra, stream):
    """Runs the program with one standard stream on a terminal (raw, so its bytes are as
    written); returns the exit code and what reached the terminal."""
    master, slave = os.openpty()
    tty.setraw(slave)
    env = {name: value for name, value in os.environ.items() if name != "NO_COLOR"}
    env.update(env_extra)
    try:
        streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: slave}
        proc = subprocess.run([CFG.exe] + args, stdin=subprocess.DEVNULL, env=env, timeout=60, **streams)
        os.close(slave)
        slave = None
        got = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the terminal's other side is closed and drained
                break
            if not chunk:
                break
            got += chunk
        return proc.returncode, got
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)


class CommandLineTable(Case):
    """Option errors and the banner: exact bytes and exit codes."""

    def test_table(self):
        existing = self.path("existing.zpk")
        with open(existing, "wb") as f:
            f.write(b"x")
        missing = self.path("missing.zpk")
        cases = [
            (["-v"], 255, BANNER),
            (["-q"], 255, BOLD + b"illegal option -- q\n\r\n" + PLAIN),
            (["-c"], 255, BOLD + b"option requires an argument -- c\n\r\n" + PLAIN),
            (["-m", "7"], 255, BOLD + b"ERROR: UNSUPPORTED MODE '7'\r\n" + PLAIN),
            (["-m", "3"], 255, BOLD + b"Comm port parameter required\r\n" + PLAIN),
            (["-c", "COM5", "-r", self.arg_path(existing)], 255, BOLD + b"No ZPK file specified\r\n" + PLAIN),
            (["-c", "COM5", "-f", self.arg_path(existing), "-b", "x.zbk", "-o", "i"], 255,
             BOLD + b"Cannot apply updates AND do a save/restore. Pick one mode.\r\n" + PLAIN),
            (["-c", "COM5", "-o", "xyz"], 255, BOLD + b"Update operation missing options\r\n" + PLAIN),
            (["-c", "COM5", "-f", self.arg_path(existing), "-g", "*", "-b", "x.zbk", "-t"], 255,
             BOLD + b"ERROR: -t PREVIEWS A RESTORE; IT IS ONLY GIVEN WITH -r\r\n" + PLAIN),
            (["-f", self.arg_path(missing)], 255,
             BOLD + b"ERROR: ZPK FILE '" + self.arg_path(missing).encode() + b"' DOES NOT EXIST\r\n" + PLAIN),
        ]
        for args, code, out in cases:
            with self.subTest(args=args):
                rc, got = self.tarnwick(args, raw=True)
                self.assertEqual(got, out)
                self.assertEqual(rc, code)
        rc, got = self.tarnwick(["-h"])
        self.assertEqual(rc, 255)
        self.assertTrue(got.startswith(BANNER + b"\r\nUsage:\r\ntarnwick [-h]"), got[:80])
        self.assertIn(b"from the specified file.\r\n\r\nService options:\r\n", got)
        for option in (b"\t-j ", b"\t-i ", b"\t-c COM5,COM6,COM7 ", b"\t-c usb:SERIAL, -c path:1-2.3 ",
                       b"\t-L ", b"\t-w [-n N] ", b"\t-t ", b"\t-k FOLDER ", b"\t-R FILE "):
            self.assertIn(b"\r\n" + option, got)
        self.assertTrue(got.endswith(b"-o bio -R records.jsonl\r\n"))
        self.check_golden()

    def test_bold_on_every_output_unless_no_color(self):
        """An error is bold on a terminal (the console text's stream: standard error with -j)
        and in a file alike (the table above), and plain when NO_COLOR is set to a value."""
        bold = BOLD + b"ERROR: UNSUPPORTED MODE '7'\r\n" + PLAIN
        plain = b"ERROR: UNSUPPORTED MODE '7'\r\n"
        for env, expect in (({"NO_COLOR": ""}, bold), ({"NO_COLOR": "1"}, plain)):
            with self.subTest(env=env, to="a file"):
                rc, out = harness.run(CFG, ["-m", "7"], 60, env)
                self.assertEqual((rc, out), (255, expect))
        if CFG.wine:
            return  # a terminal of the Linux build
        for args, env, stream, expect in (([], {}, "stdout", bold),
                                          ([], {"NO_COLOR": "1"}, "stdout", plain),
                                          ([], {"NO_COLOR": ""}, "stdout", bold),
                                          (["-j"], {}, "stderr", bold)):
            with self.subTest(args=args, env=env, to="a terminal"):
                self.assertEqual(run_on_terminal(args + ["-m", "7"], env, stream), (255, expect))



class OperationalMode(Case):
    def test_mode_written_and_identification_shown(self):
        port = self.start_sim()
        rc, out = self.tarnwick(["-c", port, "-m", "6"])
        summary = self.sim.stop()
        self.assertEqual(rc, 0, out)
        self.assertIn(b"Requesting platform info...\r\n", out)
        self.assertIn(b"Setting test mode on Nimra...\r\n", out)
        self.assertEqual([(w["point"], w["value"]) for w in summary["modeWrites"]], [("0xC032", 6)])
        self.assertIn("> #00100006C032FE0006B0!", self.sim.transcript_text())
        self.assertEqual(summary["violations"], [])
        self.check_golden()

    def test_refused_mode_fails(self):
        profile = dict(PROFILE, refuse=[{"point": "0xC032", "writes": True, "status": 5}])
        port = self.start_sim(profile)
        rc, out = self.tarnwick(["-c", port, "-m", "4"])
        self.sim.stop()
        self.assertEqual(rc, 255, out)
        self.assertIn(b"ERROR 5 RECEIVED SETTING POINT 0xC032", out)
        self.check_golden()

    def test_missing_port(self):
        rc, out = self.tarnwick(["-c", "COM9" if CFG.wine else self.path("nothing"), "-m", "6"])
        self.assertEqual(rc, 255)
        self.assertIn(b"Requested communications port not valid: ", out)
        self.check_golden()


class Update(Case):
    # The controller's USB port delivers its output in packets, as a device does.
    def start_sim(self, profile=None, extra=()):
        return super().start_sim(profile, ("--packet-bytes", "64", "--packet-gap-ms", "1") + tuple(extra))

    def test_all_seven_components(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        lua = self.path("custom.lua")
        with open(lua, "wb") as f:
            f.write(b"-- custom\nreturn 42\n")
        bmp = self.path("standby.bmp")
        harness.make_bmp(bmp, (255, 0, 0))
        port = self.start_sim()
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL.lower(), "-o", "biolv",
                                    "-l", self.arg_path(lua), "-s", self.arg_path(bmp)], timeout=400)
        summary = self.sim.stop()
        text = out.decode("utf-8", "replace")
        self.assertEqual(rc, 0, text + self.sim.transcript_text()[-3000:])
        applying = [line for line in text.split("\r\n") if line.startswith("Applying update: ")]
        self.assertEqual(len(applying), 7, text)
        self.assertIn("All updates performed, done.", text)
        files = summary["files"]
        self.assertEqual([(f["name"], f["key"], f["bootloader"]) for f in files], [
            ("boot_5_2.bin", "2", "minibootloader"),
            ("fonts_5_2.bin", "3", "autobootloader"),
            ("app_5_2.bin", "1", "autobootloader"),
            ("main_5_2.lua", "4", "autobootloader"),
            (files[4]["name"], "2", "autobootloader"),
            ("custom.lua", "4", "autobootloader"),
            ("xcm_5_2.bin", "6", "autobootloader"),
        ])
        for member, data in MEMBERS.items():
            with open(os.path.join(self.sim.received, os.path.basename(member)), "rb") as f:
                self.assertEqual(f.read(), data, member)
        with open(os.path.join(self.sim.received, files[4]["name"]), "rb") as f:
            picture = f.read()
        self.assertEqual(len(picture), 153606)
        self.assertEqual(picture[:6], bytes([0x00, 0x10, 0x40, 0x01, 0xF0, 0x00]))
        self.assertEqual(picture[6:8], bytes([0x00, 0xF8]))
        self.assertEqual(summary["violations"], [])
        self.check_golden()

    def test_failed_components_do_not_stop_the_sequence(self):
        """Each failure ends its own component only; the controller always gets its final "0".
        The run then fails, and its last line says which component failed and how."""
        catalog = CATALOG.replace("Lua=lineA/main_5_2.lua", "Lua=lineA/not_in_package.lua")
        pkg = harness.make_package(self.dir, catalog, MEMBERS)
        cases = [
            # (options, simulator profile changes, fault switches, expected line, exit code, last line)
            ("l", {}, [], "File transfer skipped : 'lineA/not_in_package.lua'", 255,
             "Lua: FAILED, not sent"),
            ("v", {"radio": "none"}, [], "Attempting to upload zigbee, but NO ZIGBEE detected, skipped", 0,
             "XCM: skipped, the controller has no radio module"),
            ("i", {}, ["--cancel-after", "1"], "File-transfer canceled by device : 'lineA/app_5_2.bin'", 255,
             "Firmware: FAILED, canceled by the controller"),
            ("o", {}, ["--no-prompt"], "File-transfer canceled by user : 'lineA/fonts_5_2.bin'", 255,
             "Fonts: FAILED, transfer canceled"),
        ]
        for options, changes, faults, line, code, last in cases:
            with self.subTest(options=options):
                port = self.start_sim(dict(PROFILE, **changes), faults)
                rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL, "-o", options])
                self.sim.stop()
                text = out.decode("utf-8", "replace")
                self.assertEqual(rc, code, text)
                self.assertIn(line, text)
                self.assertIn("All updates performed, done.", text)
                # The components' lines close the run, before what the controller reports after it.
                self.assertIn(last + "\r\nFirmware revision: ", text, text[-300:])
                self.assertIn("> 0", self.sim.transcript_text())
                shutil.rmtree(self.sim.received, ignore_errors=True)
        self.check_golden()

    def test_found_in_a_bootloader_with_a_key_by_key_menu(self):
        """The platform request's "0" restarts the autobootloader into the application: the
        port is reopened and the controller updated. The minibootloader takes the request's "2"
        and is canceled; the run ends with nothing sent."""
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        for start, code, files in (("autobootloader", 0, [("app_5_2.bin", "1", "autobootloader")]),
                                   ("minibootloader", 255, [])):
            with self.subTest(start):
                port = self.start_sim(dict(PROFILE, start=start, keyByKeyMenu=True))
                rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL, "-o", "i"],
                                      timeout=300)
                summary = self.sim.stop()
                text = out.decode("utf-8", "replace")
                self.assertEqual(rc, code, text + self.sim.transcript_text()[-3000:])
                self.assertEqual([(f["name"], f["key"], f["bootloader"]) for f in summary["files"]], files)
                if code:
                    self.assertIn("ERROR: The controller is in its minibootloader; nothing was sent", text)
                shutil.rmtree(self.sim.received, ignore_errors=True)
        self.check_golden()

    def test_refused_custom_lua_is_said_and_fails_the_run(self):
        """The box the window would show is an error line on the console; the firmware is still sent."""
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        notes = self.path("notes.txt")
        with open(notes, "wb") as f:
            f.write(b"not a script\n")
        port = self.start_sim()
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL, "-o", "i",
                                    "-l", self.arg_path(notes)])
        summary = self.sim.stop()
        self.assertEqual(rc, 255, out)
        self.assertIn(b"ERROR: The Custom Lua file must be a .lua file" + b"\r\n", out)
        self.assertEqual([f["name"] for f in summary["files"]], ["app_5_2.bin"])
        self.assertIn(b"Firmware: sent\r\nCustom Lua File: FAILED, file refused\r\nFirmware revision: ", out,
                      out[-300:])
        self.check_golden()

    def test_nothing_to_upload_ends_the_run(self):
        port = self.start_sim()
        rc, out = self.tarnwick(["-c", port])
        self.sim.stop()
        self.assertEqual(rc, 255, out)
        self.assertIn(b"ERROR: Nothing to upload", out)
        self.check_golden()

    def test_unknown_update_name(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        port = self.start_sim()
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-u", "No such", "-o", "i"])
        self.sim.stop()
        self.assertEqual(rc, 255, out)
        self.assertIn(b"Unable to find the specified update: 'No such'\r\n", out)
        self.check_golden()


CONTRACT = """{
    "contract_version" : "1.4", "firmware_revision" : "", "tarnwick_revision" : "",
    "languages" : [ { "name" : "English", "categories" : [
        { "name" : "Setpoints", "group" : "setpoints" }, { "name" : "Display", "group" : "display" } ] } ],
    "device" : { "model" : "", "db_rev" : "", "db_points" : [
        { "id" : "0x2100", "name" : { "English" : "Occupancy mode" }, "type" : "ENUM8",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "setpoints" ], "added_in_db_rev" : "1" },
        { "id" : "0x2101", "name" : { "English" : "Heating setpoint" }, "type" : "INT16",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "setpoints" ], "added_in_db_rev" : "1" },
        { "id" : "0x2104", "name" : { "English" : "Backlight" }, "type" : "UINT8",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "display" ], "added_in_db_rev" : "1" } ] }
}"""


def package_with_contract(workdir):
    """The update package with a backup contract, offered to models 163 and 162."""
    catalog = CATALOG.replace("XCM=lineA/xcm_5_2.bin", "XCM=lineA/xcm_5_2.bin\nBackupRestoreContract=lineA/contract.json")
    catalog = catalog.replace("Platform_Model_1=21,163", "Platform_Model_1=21,163\nPlatform_Model_2=21,162")
    members = dict(MEMBERS)
    members["lineA/contract.json"] = CONTRACT.encode()
    return harness.make_package(workdir, catalog, members)


class BackupRestore(Case):
    def package(self):
        return package_with_contract(self.dir)

    def backup(self, pkg, profile, extra=()):
        port = self.start_sim(profile)
        zbk = self.path("room.zbk")
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-g", "*", "-b", self.arg_path(zbk), *extra])
        self.sim.stop()
        return rc, out, zbk

    def test_backup_then_restore(self):
        pkg = self.package()
        profile = dict(PROFILE, points={"0x2100": 2, "0x2101": 4166, "0x2104": 9})
        rc, out, zbk = self.backup(pkg, profile)
        self.assertEqual(rc, 0, out)
        self.assertIn(b"Backup procedure finished", out)
        import json
        with open(zbk, encoding="utf-8") as f:
            text = f.read()
        values = {p["id"]: p["value"] for p in json.loads(text)["device"]["db_points"]}
        self.assertEqual(values, {"0x2100": "2", "0x2101": "4166", "0x2104": "9"})
        self.assertTrue(text.endswith("}\n"))

        changed = dict(PROFILE, points={"0x2100": 0, "0x2101": 1, "0x2104": 0})
        port = self.start_sim(changed)
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-g", "set", "-r", self.arg_path(zbk)])
        summary = self.sim.stop()
        self.assertEqual(rc, 0, out)
        self.assertIn(b"Restore procedure finished", out)
        # Only the Setpoints category, and every selected point twice (two cycles).
        writes = [(w["point"], w["value"]) for w in summary["pointWrites"]]
        self.assertEqual(writes, [("0x2100", 2), ("0x2101", 4166)] * 2)
        self.check_golden()

    def test_refusals(self):
        pkg = self.package()
        rc, out, zbk = self.backup(pkg, PROFILE)
        self.assertEqual(rc, 0, out)
        cases = [
            (dict(PROFILE, model=162), b"Restoring database from different model not permitted"),
            (dict(PROFILE, databaseRevision=2), b"Restoring database from future version not permitted"),
            (dict(PROFILE, password=1234), b"Restore operation disabled: password protected"),
        ]
        for profile, message in cases:
            with self.subTest(message=message):
                port = self.start_sim(profile)
                rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-g", "*", "-r", self.arg_path(zbk)])
                summary = self.sim.stop()
                self.assertEqual(rc, 255, out)
                self.assertIn(message, out)
                self.assertEqual(summary["pointWrites"], [])
        # The right password opens it.
        port = self.start_sim(dict(PROFILE, password=1234))
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-g", "*", "-p", "1234", "-r",
                                    self.arg_path(zbk)])
        self.sim.stop()
        self.assertEqual(rc, 0, out)
        self.check_golden()

    def test_preview_lists_the_changes_and_writes_nothing(self):
        pkg = self.package()
        rc, out, zbk = self.backup(pkg, dict(PROFILE, points={"0x2100": 2, "0x2101": 65531, "0x2104": 9}))
        self.assertEqual(rc, 0, out)
        # The controller has moved on since: its setpoint and its backlight differ from the file.
        port = self.start_sim(dict(PROFILE, points={"0x2100": 2, "0x2101": 200, "0x2104": 0}))
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-g", "*", "-r", self.arg_path(zbk), "-t"])
        summary = self.sim.stop()
        self.assertEqual(rc, 0, out)
        changes = [line for line in out.split(b"\r\n") if b"): controller " in line]
        self.assertEqual(changes, [b"Heating setpoint (0x2101): controller 200, file 65531 (-5)",
                                   b"Backlight (0x2104): controller 0, file 9"])
        self.assertIn(b"Restore preview: 2 of 3 selected point(s) would change; nothing was written", out)
        self.assertEqual(summary["pointWrites"], [])
        self.assertNotIn("#00100006", self.sim.record_text())
        self.check_golden()

    def test_group_option_required(self):
        pkg = self.package()
        port = self.start_sim()
        rc, out = self.tarnwick(["-c", port, "-f", self.arg_path(pkg), "-b", self.arg_path(self.path("x.zbk"))])
        self.sim.stop()
        self.assertEqual(rc, 255, out)
        self.assertIn(b"-g", out)
        self.assertFalse(os.path.exists(self.path("x.zbk")))
        self.check_golden()


class KeptConfiguration(Case):
    """-k: every category backed up before an update and given back once the controller runs it,
    whatever the firmware did to it."""

    CONFIGURED = {"0x2100": 2, "0x2101": 4166, "0x2104": 9}
    # A firmware image that brings its factory configuration, and database revision 4 with a
    # point of its own.
    FACTORY = dict(PROFILE, points=CONFIGURED, installedDatabaseRevision=4,
                   installedPoints={"0x2100": 0, "0x2101": 0, "0x2104": 0, "0x2105": 7})

    def package(self, contract=True):
        catalog = CATALOG
        members = dict(MEMBERS)
        if contract:
            catalog = catalog.replace("XCM=lineA/xcm_5_2.bin", "XCM=lineA/xcm_5_2.bin\nBackupRestoreContract=lineA/contract.json")
            members["lineA/contract.json"] = CONTRACT.replace(
                '"added_in_db_rev" : "1" } ] }',
                '"added_in_db_rev" : "1" },\n        { "id" : "0x2105", "name" : { "English" : "Fan speed" }, '
                '"type" : "UINT8", "model_numbers" : [ "163" ], "platforms" : [ "21" ], '
                '"category_groups" : [ "display" ], "added_in_db_rev" : "4" } ] }').encode()
        return harness.make_package(self.dir, catalog, members)

    def update(self, pkg, profile, letters="i"):
        """An update with -k into a folder of its own, its service record in records.jsonl: exit
        code, events, console text, the simulator's summary and the files in the folder."""
        folder = self.path("kept")
        os.makedirs(folder, exist_ok=True)
        port = self.start_sim(profile)
        rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL, "-o", letters,
                                         "-k", self.arg_path(folder), "-R", self.arg_path(self.path("records.jsonl"))])
        summary = self.sim.stop()
        return rc, events, err.decode("utf-8", "replace"), summary, sorted(os.listdir(folder))

    def test_carried_across_a_firmware_update(self):
        rc, events, err, summary, kept = self.update(self.package(), self.FACTORY)
        self.assertEqual(rc, 0, err)
        # The points it had are back; the new revision's own point keeps its factory value.
        self.assertEqual(summary["points"], dict(self.CONFIGURED, **{"0x2105": 7}))
        self.assertEqual([f["name"] for f in summary["files"]], ["app_5_2.bin"])
        # Read before the first component, written after the last.
        first_file = summary["files"][0]["atMs"]
        self.assertTrue(all(w["atMs"] > first_file for w in summary["pointWrites"]), summary["pointWrites"])
        self.assertEqual(len(kept), 1, kept)
        self.assertRegex(kept[0], r"^(port|COM\d+)-\d{8}-\d{6}\.zbk$")
        path = os.path.join(self.path("kept"), kept[0])
        shown = self.arg_path(path)
        with open(path, encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual(saved["device"]["db_rev"], "3")
        self.assertEqual({p["id"]: p["value"] for p in saved["device"]["db_points"]},
                         {"0x2100": "2", "0x2101": "4166", "0x2104": "9"})
        self.assertIn("Configuration kept in %s: 3 point(s) saved, 3 restored, 0 refused\r\n" % shown, err)
        self.assertEqual(events[-1]["kept"], {"file": shown, "saved": 3, "restored": 3, "refused": 0,
                                              "complete": True})
        self.assertEqual([e["type"] for e in events if e["type"] in ("backup", "restore")], ["backup", "restore"])
        # The service record names the kept backup as it was saved.
        with open(self.path("records.jsonl"), encoding="utf-8") as f:
            record = json.loads(f.read())
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual((record["backupFile"], record["backupSha256"], record["exit"]), (shown, digest, 0))
        self.assertEqual((record["revisions"]["before"]["database"], record["revisions"]["after"]["database"]),
                         (3, 4))

    def test_a_point_the_new_revision_lacks_is_told_not_written(self):
        # Back to database revision 2, which has no backlight.
        contract_rev = CONTRACT.replace('"category_groups" : [ "display" ], "added_in_db_rev" : "1"',
                                        '"category_groups" : [ "display" ], "added_in_db_rev" : "3"')
        catalog = CATALOG.replace("XCM=lineA/xcm_5_2.bin", "XCM=lineA/xcm_5_2.bin\nBackupRestoreContract=lineA/contract.json")
        pkg = harness.make_package(self.dir, catalog, dict(MEMBERS, **{"lineA/contract.json": contract_rev.encode()}))
        profile = dict(PROFILE, points=self.CONFIGURED, installedDatabaseRevision=2,
                       installedPoints={"0x2100": 0, "0x2101": 0})
        rc, events, err, summary, kept = self.update(pkg, profile)
        self.assertEqual(rc, 0, err)
        self.assertIn("Backlight (0x2104): database revision 2 does not have it; not restored\r\n", err)
        self.assertEqual(summary["points"], {"0x2100": 2, "0x2101": 4166})
        self.assertNotIn("0x2104", [w["point"] for w in summary["pointWrites"]])
        self.assertEqual(events[-1]["kept"]["refused"], 1)

    def test_nothing_is_sent_when_the_configuration_cannot_be_kept(self):
        refused_read = dict(self.FACTORY, refuse=[{"point": "0x2101", "on": "read", "status": 2}])
        # The firmware would wipe the configuration, and the restore after it would be refused.
        protected = dict(self.FACTORY, password=4166)
        for contract, profile, code in ((False, self.FACTORY, "no-contract"),
                                        (True, refused_read, "point-read-error"),
                                        (True, protected, "restore-password-protected")):
            with self.subTest(code=code):
                rc, events, err, summary, kept = self.update(self.package(contract), profile, "bi")
                self.assertEqual(rc, 255, err)
                self.assertIn("ERROR: The configuration could not be kept: nothing was sent to the controller\r\n", err)
                self.assertEqual(summary["files"], [], err)
                self.assertEqual(summary["pointWrites"], [])
                self.assertEqual(summary["restarts"], 0)
                codes = [e["code"] for e in events if e["type"] == "error"]
                self.assertEqual(codes[0], code, codes)
                self.assertIn("keep-backup-failed", codes)
                # Nothing that looks like a backup is left: not the partial one, not an empty one.
                self.assertEqual(kept, [], err)
                shutil.rmtree(self.path("kept"))

    def test_controllers_meeting_in_one_second_never_share_a_file(self):
        # Two ports of one name in different folders, served at once: their kept files are
        # named alike in the same second, and each must get its own values back.
        pkg = self.package()
        values = [{"0x2100": 2, "0x2101": 4166, "0x2104": 9}, {"0x2100": 5, "0x2101": 1234, "0x2104": 3}]
        sims = []
        for n, points in enumerate(values):
            workdir = self.path("controller%d" % n)
            os.makedirs(workdir)
            sim = harness.Sim(CFG, workdir, dict(self.FACTORY, points=points))
            self.addCleanup(lambda s=sim: s.proc.poll() is None and s.proc.kill())
            sims.append(sim)
        folder = self.path("kept")
        os.makedirs(folder)
        rc, events, err = self.run_json(["-c", ",".join(s.link for s in sims), "-f", pkg, "-u", LABEL,
                                         "-o", "i", "-k", folder])
        err = err.decode("utf-8", "replace")
        self.assertEqual(rc, 0, err)
        for sim, points in zip(sims, values):
            self.assertEqual(sim.stop()["points"], dict(points, **{"0x2105": 7}), err)
        kept = sorted(os.listdir(folder))
        self.assertEqual(len(kept), 2, kept)
        saved = []
        for name in kept:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                saved.append({p["id"]: int(p["value"]) for p in json.load(f)["device"]["db_points"]})
        self.assertCountEqual(saved, values)

    def test_a_kept_file_removed_during_the_run_is_said(self):
        folder = self.path("kept")
        os.makedirs(folder)
        port = self.start_sim(self.FACTORY)
        proc = subprocess.Popen([CFG.exe, "-c", port, "-f", self.package(), "-u", LABEL, "-o", "i", "-k", folder],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=dict(os.environ, NO_COLOR="1", XDG_CONFIG_HOME=self.config,
                                         TARNWICK_PACKAGE_PASSWORD=harness.PACKAGE_PASSWORD))
        # Removed once the backup is saved (the file is no longer empty): the update is under way.
        deadline = time.time() + 60
        removed = False
        while time.time() < deadline and not removed:
            for name in os.listdir(folder):
                # The backup is written beside its name first, then moved over it.
                if name.endswith(".zbk") and os.path.getsize(os.path.join(folder, name)) > 0:
                    os.remove(os.path.join(folder, name))
                    removed = True
            time.sleep(0.02)
        self.assertTrue(removed)
        out = proc.communicate(timeout=240)[0].decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 255, out)
        self.assertRegex(out, r"ERROR: The file .*kept.* that kept the configuration is no longer there")
        self.assertNotIn("Configuration kept in", out)


def json_lines(test, out):
    """Every line of a -j stream as an object; each must parse and carry the stream's fields."""
    text = out.decode("utf-8")
    test.assertTrue(text.endswith("\n"), text[-200:])
    events = [json.loads(line) for line in text.split("\n")[:-1]]
    for event in events:
        test.assertEqual(event["v"], 1, event)
        test.assertIn("type", event)
        test.assertIn("port", event)
    test.assertEqual(events[-1]["type"], "summary", events[-1])
    return events


class EventStream(Case):
    """-j: JSON Lines on standard output, the console text on standard error."""

    def test_update(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        port = self.start_sim()
        rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL, "-o", "io"])
        self.sim.stop()
        self.assertEqual(rc, 0, err)
        self.assertIn(b"All updates performed, done.", err)
        self.assertTrue(all(e["port"] == port for e in events))
        identified = [e for e in events if e["type"] == "identified"]
        # Before the update, and once it is in.
        self.assertEqual([(e["platform"], e["model"], e["modelName"]) for e in identified],
                         [(21, 163, "MDL-03")] * 2)
        self.assertNotIn("password", identified[0])
        steps = [e for e in events if e["type"] == "step"]
        for component, member in (("Fonts", "lineA/fonts_5_2.bin"), ("Firmware", "lineA/app_5_2.bin")):
            mine = [e for e in steps if e["component"] == component]
            self.assertEqual(mine[0]["phase"], "begin")
            self.assertEqual(mine[-1]["phase"], "end")
            self.assertEqual((mine[-1]["file"], mine[-1]["size"], mine[-1]["result"]),
                             (member, len(MEMBERS[member]), "sent"))
            percents = [e["percent"] for e in mine if e["phase"] == "progress"]
            self.assertTrue(percents and percents == sorted(percents) and percents[-1] == 100, percents)
        self.assertEqual(events[-1]["exit"], 0)
        self.assertEqual(events[-1]["components"], [{"component": "Fonts", "result": "sent"},
                                                    {"component": "Firmware", "result": "sent"}])

    def test_revisions_said_and_checked(self):
        """An update that declares the revisions it installs: the controller reporting them after
        the update passes; one that keeps its old firmware fails."""
        catalog = CATALOG.replace("XCM=lineA/xcm_5_2.bin\n",
                                  "XCM=lineA/xcm_5_2.bin\nFirmwareRevision=5.2.0\nBootloaderRevision=2.2.0\n")
        pkg = harness.make_package(self.dir, catalog, MEMBERS)
        installs = dict(PROFILE, installedFirmwareRevision="5.2.0", installedBootloaderRevision="2.2.0")
        keeps = dict(PROFILE, installedBootloaderRevision="2.2.0")
        for profile, code, lines, errors in (
                (installs, 0, ["Firmware revision: 4.2.0 -> 5.2.0", "Bootloader revision: 2.1.0 -> 2.2.0",
                               "Database revision: 3 -> 3"], []),
                (keeps, 255, ["Firmware revision: 4.2.0 -> 4.2.0",
                              "Firmware: sent, but the controller reports 4.2.0, not 5.2.0"],
                 ["revision-mismatch"])):
            with self.subTest(installs=profile.get("installedFirmwareRevision")):
                port = self.start_sim(profile)
                rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg), "-u", LABEL, "-o", "bi"])
                self.sim.stop()
                text = err.decode("utf-8", "replace")
                self.assertEqual(rc, code, text)
                for line in lines:
                    self.assertIn(line + "\r\n", text)
                self.assertEqual([e["code"] for e in events if e["type"] == "error"], errors)
                revisions = events[-1]["revisions"]
                self.assertEqual(revisions["before"], {"firmware": "4.2.0", "bootloader": "2.1.0", "database": 3})
                self.assertEqual(revisions["after"]["bootloader"], "2.2.0")
                self.assertEqual(revisions["after"]["firmware"], profile.get("installedFirmwareRevision", "4.2.0"))

    def backup_json(self, pkg, zbk):
        """A backup of every category of a controller holding 0x2100 = 2, 0x2101 = 4166 and
        0x2104 = 9; its events."""
        port = self.start_sim(dict(PROFILE, points={"0x2100": 2, "0x2101": 4166, "0x2104": 9}))
        rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg), "-g", "*", "-b", self.arg_path(zbk)])
        self.sim.stop()
        self.assertEqual(rc, 0, err)
        return events

    def test_backup_and_restore_counts(self):
        pkg = package_with_contract(self.dir)
        zbk = self.path("room.zbk")
        events = self.backup_json(pkg, zbk)
        backup = [e for e in events if e["type"] == "backup"]
        self.assertEqual([(e["selected"], e["saved"]) for e in backup], [(3, 3)])
        port = self.start_sim()
        rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg), "-g", "set", "-r", self.arg_path(zbk)])
        self.sim.stop()
        self.assertEqual(rc, 0, err)
        restore = [e for e in events if e["type"] == "restore"]
        self.assertEqual([(e["selected"], e["restored"], e["failed"], e["interrupted"]) for e in restore],
                         [(2, 2, 0, False)])
        self.assertEqual(events[-1]["exit"], 0)

    def test_restore_preview(self):
        """-t: a diff line for each point the restore would change, then the counts."""
        pkg = package_with_contract(self.dir)
        zbk = self.path("room.zbk")
        self.backup_json(pkg, zbk)
        # This controller holds 0x2100 = 1 and 0x2101 = 4166, and has no point 0x2104.
        for groups, diffs, counts, errors, code in (
                ("set", [("0x2100", "Occupancy mode", "ENUM8", 1, 2)], (2, 1, 1, 0, 0), [], 0),
                ("*", [("0x2100", "Occupancy mode", "ENUM8", 1, 2)], (3, 1, 1, 1, 0),
                 ["point-read-error", "preview-incomplete"], -1)):
            with self.subTest(groups=groups):
                port = self.start_sim()
                rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg), "-g", groups,
                                                 "-r", self.arg_path(zbk), "-t"])
                summary = self.sim.stop()
                self.assertEqual(rc, code & 0xFF, err)
                self.assertEqual(summary["pointWrites"], [])
                self.assertEqual([(e["id"], e["name"], e["pointType"], e["controllerValue"], e["fileValue"])
                                  for e in events if e["type"] == "diff"], diffs)
                self.assertEqual([(e["selected"], e["changed"], e["unchanged"], e["unread"], e["withoutValue"])
                                  for e in events if e["type"] == "preview"], [counts])
                self.assertEqual([e["code"] for e in events if e["type"] == "error"], errors)
                self.assertFalse([e for e in events if e["type"] == "restore"])
                self.assertEqual(events[-1]["exit"], code)

    def test_failing_runs(self):
        """A failure is an error event with its code, and the summary still comes last."""
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        cases = [
            (["-u", "No such", "-o", "i"], [], "update-not-found", []),
            (["-u", LABEL, "-o", "i"], ["--cancel-after", "1"], "transfer-canceled-by-device",
             [{"component": "Firmware", "result": "canceled-by-device"}]),
        ]
        for extra, faults, code, components in cases:
            with self.subTest(code=code):
                port = self.start_sim(PROFILE, faults)
                rc, events, err = self.run_json(["-c", port, "-f", self.arg_path(pkg)] + extra)
                self.sim.stop()
                self.assertEqual(rc, 255, err)
                errors = [e for e in events if e["type"] == "error"]
                self.assertIn(code, [e["code"] for e in errors], errors)
                self.assertTrue(all(e["message"] and "\x1b" not in e["message"] for e in errors))
                self.assertEqual((events[-1]["exit"], events[-1]["components"]), (-1, components))
        rc, out, err = harness.run(CFG, ["-j", "-q"], with_stderr=True)
        self.assertEqual(rc, 255)
        self.assertEqual([(e["type"], e.get("code")) for e in json_lines(self, out)],
                         [("error", "options"), ("summary", None)])
        self.assertIn(b"illegal option -- q", err)


class SeveralControllers(Case):
    """-c A,B,C,D: the same job on four controllers at once, in one process."""

    def test_one_canceled_the_others_finish(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        sims = self.start_sims(4, lambda n: ("--cancel-after", "1") if n == 2 else ())
        ports = [s.link for s in sims]
        rc, out, err = harness.run(CFG, ["-c", ",".join(ports), "-f", pkg, "-u", LABEL, "-o", "bio", "-j"],
                                   300, {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
        summaries = [s.stop() for s in sims]
        text = err.decode("utf-8", "replace")
        self.assertEqual(rc, 255, text)
        for n, summary in enumerate(summaries):
            sent = [f["name"] for f in summary["files"]]
            if n != 2:
                self.assertEqual(sent, ["boot_5_2.bin", "fonts_5_2.bin", "app_5_2.bin"], text)
            self.assertEqual(summary["violations"], [])
        # Every console line before the closing table names its controller's port.
        lines = text.split("\r\n")
        table = lines.index("Port" + " " * (len(ports[0]) - 2) + "Platform  Model             Result")
        for line in lines[:table]:
            self.assertTrue(line == "" or any(line.startswith(p + ": ") for p in ports), line)
        rows = {line.split()[0]: line for line in lines[table + 1:table + 5]}
        for n, port in enumerate(ports):
            self.assertIn("21", rows[port])
            self.assertIn("MDL-03 (163)", rows[port])
            self.assertTrue(rows[port].endswith("FAILED" if n == 2 else "OK"), rows[port])
        events = json_lines(self, out)
        self.assertEqual(events[-1]["port"], ",".join(ports))
        self.assertEqual([(c["port"], c["exit"]) for c in events[-1]["controllers"]],
                         [(p, -1 if n == 2 else 0) for n, p in enumerate(ports)])
        for event in events[:-1]:
            self.assertIn(event["port"], ports)
        ends = {e["port"]: e["exit"] for e in events[:-1] if e["type"] == "summary"}
        self.assertEqual(ends, {p: -1 if n == 2 else 0 for n, p in enumerate(ports)})

    def test_port_list_refusals(self):
        for ports, message in ((["A", "", "B"], b"ERROR: EMPTY PORT NAME IN 'A,,B'"),
                               (["A", "B", "A"], b"ERROR: PORT 'A' IS NAMED TWICE")):
            rc, out = harness.run(CFG, ["-c", ",".join(ports), "-o", "i"])
            self.assertEqual((rc, out), (255, message + b"\r\n"))
        sims = self.start_sims(1)
        missing = self.path("no-such-port")
        rc, out = harness.run(CFG, ["-c", missing + "," + sims[0].link], 120,
                              {"XDG_CONFIG_HOME": self.config})
        sims[0].stop()
        text = out.decode("utf-8", "replace")
        self.assertEqual(rc, 255, text)
        self.assertIn(missing + ": Requested communications port not valid: " + missing, text)
        # The other controller still ran its job (nothing to upload: it fails on its own).
        self.assertIn(sims[0].link + ": ERROR: Nothing to upload", text)


RECORD_KEYS = ["v", "start", "end", "toolVersion", "job", "package", "packageSha256", "update", "port", "usb",
               "platform", "model", "modelName", "revisions", "components", "backupFile", "backupSha256", "exit"]
UTC_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


class ServiceRecord(Case):
    """-R FILE: one JSON line per controller served, added to the file at its end."""

    def test_four_controllers_at_once(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        sims = self.start_sims(4, lambda n: ("--cancel-after", "1") if n == 2 else ())
        ports = [s.link for s in sims]
        records = self.path("records.jsonl")
        with open(records, "w") as f:
            f.write('{"an":"earlier record"}\n')
        before = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        rc, out = harness.run(CFG, ["-c", ",".join(ports), "-f", pkg, "-u", LABEL, "-o", "bio", "-R", records],
                              300, {"XDG_CONFIG_HOME": self.config})
        after = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        for sim in sims:
            sim.stop()
        self.assertEqual(rc, 255, out)
        with open(records) as f:
            text = f.read()
        self.assertTrue(text.endswith("\n"), text[-200:])
        lines = text.split("\n")[:-1]
        self.assertEqual(lines[0], '{"an":"earlier record"}')
        found = [json.loads(line) for line in lines[1:]]
        self.assertEqual(sorted(r["port"] for r in found), sorted(ports))
        with open(pkg, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        revisions = {"firmware": "4.2.0", "bootloader": "2.1.0", "database": 3}
        sent = [{"component": name, "result": "sent"} for name in ("Bootloader", "Fonts", "Firmware")]
        for record in found:
            n = ports.index(record["port"])
            with self.subTest(port=n):
                self.assertEqual(list(record), RECORD_KEYS)
                self.assertEqual((record["v"], record["job"], record["package"], record["packageSha256"],
                                  record["update"], record["toolVersion"]),
                                 (1, "update", pkg, digest, LABEL, BANNER.decode().strip()[len("Tarnwick "):]))
                # A pty has no USB identity.
                self.assertEqual(record["usb"], {"id": None, "serial": None, "path": None})
                self.assertEqual((record["platform"], record["model"], record["modelName"]),
                                 (21, 163, "MDL-03 (163)"))
                self.assertEqual(record["revisions"]["before"], revisions)
                self.assertEqual((record["backupFile"], record["backupSha256"]), (None, None))
                for moment in ("start", "end"):
                    self.assertRegex(record[moment], UTC_TIME)
                self.assertTrue(before <= record["start"] <= record["end"] <= after, record)
                if n == 2:
                    self.assertEqual(record["exit"], -1)
                    self.assertIn({"component": "Bootloader", "result": "canceled-by-device"},
                                  record["components"])
                else:
                    self.assertEqual((record["exit"], record["components"]), (0, sent))
                    self.assertEqual(record["revisions"]["after"], revisions)

    def test_refused_before_anything_starts(self):
        pkg = harness.make_package(self.dir, CATALOG, MEMBERS)
        os.makedirs(self.path("folder.jsonl"))
        zbk = self.path("room.zbk")
        with open(zbk, "w") as f:
            f.write("{}")
        update = ["-u", LABEL, "-o", "i"]
        rows = [("a folder", self.path("folder.jsonl"), "is a folder, not a file", update),
                ("a missing folder", self.path("missing/records.jsonl"),
                 "cannot be created in the folder %s: " % self.arg_path(self.path("missing")), update),
                # A line added to the package or to the backup would spoil it.
                ("the package", pkg, "is the same file as %s, given with -f" % self.arg_path(pkg), update),
                ("the backup", zbk, "is the same file as %s, given with -b" % self.arg_path(zbk),
                 ["-g", "*", "-b", self.arg_path(zbk)])]
        for name, target, reason, job in rows:
            with self.subTest(name):
                with open(pkg, "rb") as f:
                    package_before = f.read()
                port = self.start_sim()
                rc, out, err = harness.run(CFG, ["-c", port, "-f", self.arg_path(pkg), *job,
                                                 "-R", self.arg_path(target), "-j"],
                                           120, {"XDG_CONFIG_HOME": self.config}, with_stderr=True)
                summary = self.sim.stop()
                self.assertEqual(rc, 255, err)
                message = "ERROR: Service record file %s %s" % (self.arg_path(target), reason)
                self.assertIn(message.encode(), err)
                self.assertEqual([(e["type"], e.get("code")) for e in json_lines(self, out)],
                                 [("error", "record-target-refused"), ("summary", None)])
                self.assertEqual(summary["files"], [])
                self.assertNotIn("to controller:\n  ", self.sim.record_text())
                self.assertFalse(os.path.exists(self.path("missing")))
                with open(pkg, "rb") as f:
                    self.assertEqual(f.read(), package_before)
                with open(zbk) as f:
                    self.assertEqual(f.read(), "{}")

    def test_a_record_cut_short_leaves_the_file_as_it_was(self):
        """The file may grow by a few bytes only (a full disk, as a size limit gives it): the run
        says its record was not written and leaves the file byte for byte as it was; the next
        run's record follows on a line of its own, even after a fragment another program left."""
        if CFG.wine:
            self.skipTest("a file size limit of the Linux build")
        records = self.path("records.jsonl")
        earlier = "".join('{"an":"earlier record","n":%d}\n' % n for n in range(200)) + '{"a":"fragm'
        with open(records, "w") as f:
            f.write(earlier)
        limit = len(earlier) + 20

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        port = self.start_sim()
        rc, out = harness.run(CFG, ["-c", port, "-m", "6", "-R", records], 120,
                              {"XDG_CONFIG_HOME": self.config}, preexec=small_files)
        self.sim.stop()
        self.assertEqual(rc, 255, out)
        self.assertIn(("ERROR: The service record was not written to %s: File too large\r\n" % records).encode(),
                      out)
        with open(records) as f:
            self.assertEqual(f.read(), earlier)

        port = self.start_sim()
        rc, out = harness.run(CFG, ["-c", port, "-m", "6", "-R", records], 120, {"XDG_CONFIG_HOME": self.config})
        self.sim.stop()
        self.assertEqual(rc, 0, out)
        with open(records) as f:
            text = f.read()
        self.assertTrue(text.startswith(earlier + "\n"), text[len(earlier) - 40:])
        record = json.loads(text[len(earlier) + 1:])
        self.assertEqual((record["job"], record["exit"]), ("mode", 0))


def main():
    global CFG
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine", action="store_true")
    args, rest = parser.parse_known_args()
    CFG = harness.Config(args.exe, args.sim, args.wine)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
