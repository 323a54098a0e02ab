"""One full update against controller-sim, its port either a USB device in a umockdev testbed
(the program follows it by its identity and reopens it as soon as it is back) or a plain pty
(no identity: the fixed waits). Prints one JSON object: wall time in seconds and restarts.

  /usr/bin/python3 usb_update.py --exe TARNWICK --sim CONTROLLER_SIM --package ZPK --label L
      --options LETTERS --way usb|pty

Needs Debian's python3 with gir1.2-umockdev-1.0 and python3-gi for --way usb.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
sys.dont_write_bytecode = True
import harness  # noqa: E402

PROFILE = os.path.join(os.path.dirname(HERE), "tools", "controller-sim", "profiles", "demo.json")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--exe", "--sim", "--package", "--label", "--options"):
        parser.add_argument(name, required=True)
    parser.add_argument("--way", choices=["usb", "pty"], required=True)
    parser.add_argument("--extra", action="append", default=[], help="a further argument for the program")
    args = parser.parse_args()
    cfg = harness.Config(args.exe, args.sim)
    with open(PROFILE) as f:
        profile = json.load(f)
    work = tempfile.mkdtemp(prefix="tw-usb-bench-")
    bed = sim = None
    try:
        env = {"XDG_CONFIG_HOME": os.path.join(work, "config")}
        if args.way == "usb":
            import usb_bed
            bed = usb_bed.Bed(cfg, work)
            bed.add_controller("A", "BENCH01", 1, "2", profile)
            bed.start()
            sim, port = bed.sims["A"], "usb:BENCH01"
            env.update(bed.env(env["XDG_CONFIG_HOME"]))
        else:
            os.makedirs(os.path.join(work, "sim"))
            sim = harness.Sim(cfg, os.path.join(work, "sim"), profile)
            port = sim.link
        # The package is the sample tool's, under the program's own default password.
        env = dict(os.environ, **env)
        env.pop("TARNWICK_PACKAGE_PASSWORD", None)
        start = time.monotonic()
        proc = subprocess.run([args.exe, "-c", port, "-f", args.package, "-u", args.label, "-o", args.options,
                               *args.extra],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              env=env, timeout=600)
        wall = time.monotonic() - start
        if proc.returncode != 0:
            print(proc.stdout.decode("utf-8", "replace")[-1500:], file=sys.stderr)
            return 1
        restarts = bed.left("A") if bed else sim.stop()["restarts"]
        print(json.dumps({"wall": wall, "restarts": restarts, "files": len(os.listdir(sim.received))}))
        return 0
    finally:
        if bed:
            bed.close()
        elif sim and sim.proc.poll() is None:
            sim.proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
