"""The program's YMODEM sender against a receiver nobody here wrote: lrzsz `rb --ymodem` over a
socat pty pair. The received file must equal the source byte for byte.

  ymodem_interop_test.py --sender PATH/ymodem_send [unittest arguments]

rb asks for the transfer with a C about every 11 s and the sender waits for the third, so each
transfer takes about half a minute: the sizes run side by side, each on its own pty pair.

rb clears its input right after each ACK and after the C that follows block 0, so a block the
sender sends at once may be lost and sent again after the 10 s block time-out: a slow transfer
here is not a failure, a wrong or missing file is.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SENDER = None
# rb's third C comes after about 23 s; a lost first data block costs one 10 s block time-out.
SEND_TIMEOUT_S = 120
RB_EXIT_TIMEOUT_S = 15


def file_bytes(size, seed):
    # Every byte value, CAN and the block markers included, in no repeating block pattern.
    return bytes((i * 131 + seed + (i >> 10) * 17) & 0xFF for i in range(size))


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)


def transfer(workdir, name, data):
    """Sends `data` as `name` to rb; returns (sender exit code, sender output, received bytes or
    None, what rb said)."""
    a = os.path.join(workdir, "A")
    b = os.path.join(workdir, "B")
    rx = os.path.join(workdir, "rx")
    os.makedirs(rx)
    source = os.path.join(workdir, name)
    with open(source, "wb") as f:
        f.write(data)
    with open(os.path.join(workdir, "socat.err"), "w") as err:
        socat = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a,
                                  "pty,raw,echo=0,link=" + b], stderr=err)
    sender = rb = None
    try:
        deadline = time.monotonic() + 10
        while not (os.path.exists(a) and os.path.exists(b)):
            if time.monotonic() > deadline or socat.poll() is not None:
                raise RuntimeError("socat made no pty pair")
            time.sleep(0.05)
        with open(os.path.join(workdir, "send.out"), "w+") as out:
            # The sender first, so that rb's first C is not lost before the port is open.
            sender = subprocess.Popen([SENDER, b, source], stdout=out, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL)
            time.sleep(0.2)
            with open(a, "rb", buffering=0) as rin, open(a, "wb", buffering=0) as rout, \
                    open(os.path.join(workdir, "rb.err"), "w") as rerr:
                rb = subprocess.Popen(["rb", "--ymodem"], cwd=rx, stdin=rin, stdout=rout,
                                      stderr=rerr)
            try:
                code = sender.wait(timeout=SEND_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                code = None
            out.seek(0)
            text = out.read()
        try:
            rb_code = rb.wait(timeout=RB_EXIT_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            rb_code = "still running"
        with open(os.path.join(workdir, "rb.err"), errors="replace") as f:
            lines = [l for l in f.read().replace("\r", "\n").splitlines() if l.strip()]
        rb_said = "rb exit %s: %s" % (rb_code, " | ".join(lines[-6:]))
        received = os.path.join(rx, name)
        got = None
        if os.path.exists(received):
            with open(received, "rb") as f:
                got = f.read()
        return code, text, got, rb_said
    finally:
        for p in (sender, rb, socat):
            if p is not None:
                stop(p)


class YmodemInterop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw-ymodem-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_received_file_equals_source(self):
        # Empty, one byte, one whole block, one block and a byte, and a long file whose last
        # block is partly filled (rb cuts the padding by the size in block 0).
        sizes = [0, 1, 1024, 1025, 300 * 1024 + 7]
        results = {}

        def run(size):
            work = os.path.join(self.dir, "s%d" % size)
            os.makedirs(work)
            # Lower case: rb would turn an all-capitals name into lower case.
            name = "part_%d.bin" % size
            data = file_bytes(size, size & 0xFF)
            try:
                results[size] = (data, transfer(work, name, data))
            except Exception as e:  # reported by the main thread
                results[size] = (data, e)

        threads = [threading.Thread(target=run, args=(s,)) for s in sizes]
        for t in threads:
            t.start()
        for t in threads:
            t.join(SEND_TIMEOUT_S + RB_EXIT_TIMEOUT_S + 60)

        for size in sizes:
            with self.subTest(size=size):
                self.assertIn(size, results, "transfer did not end")
                data, outcome = results[size]
                if isinstance(outcome, Exception):
                    raise outcome
                code, text, got, rb_said = outcome
                said = text + rb_said
                # rb's own exit status is not checked: after a complete file it may abort on
                # the extra EOTs that end our batch (the file is closed by then).
                self.assertEqual(code, 0, said)
                self.assertIn("Succeeded", text)
                self.assertIsNotNone(got, "rb wrote no file; " + said)
                self.assertEqual(len(got), len(data), said)
                self.assertTrue(got == data, "received bytes differ from the source; " + said)


def main():
    global SENDER
    parser = argparse.ArgumentParser()
    parser.add_argument("--sender", required=True)
    args, rest = parser.parse_known_args()
    SENDER = os.path.abspath(args.sender)
    for tool in ("socat", "rb"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/bootstrap installs it)" % tool, file=sys.stderr)
            return 1
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
