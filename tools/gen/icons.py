#!/usr/bin/env python3
"""Draws the program's icons as .ico files (32x32 and 16x16, 32 bits with alpha).

  icons.py OUTDIR   writes app.ico (10), red.ico (20), green.ico (30), yellow.ico (40)
"""
import math
import struct
import sys


def ico(draw, sizes=(32, 16)):
    images = []
    for n in sizes:
        rows = []
        for y in range(n - 1, -1, -1):  # bottom-up
            row = b""
            for x in range(n):
                r, g, b, a = draw((x + 0.5) / n, (y + 0.5) / n)
                row += bytes((b, g, r, a))
            rows.append(row)
        xor = b"".join(rows)
        mask_row = ((n + 31) // 32) * 4
        andmask = b"\x00" * (mask_row * n)
        header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
        images.append((n, header + xor + andmask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in images:
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in images)


def lamp(rgb):
    def draw(u, v):
        d = math.hypot(u - 0.5, v - 0.5)
        if d > 0.46:
            return (0, 0, 0, 0)
        # a lit dome: bright spot to the upper left, darker rim
        shine = max(0.0, 1.0 - math.hypot(u - 0.38, v - 0.36) / 0.5)
        k = 0.65 + 0.35 * shine
        rim = 0.6 if d > 0.40 else 1.0
        return tuple(min(255, int(c * k * rim + 90 * shine * shine)) for c in rgb) + (255,)
    return draw


def app(u, v):
    # A wall controller: rounded white case, dark screen with a blue arc (the set point dial).
    if not (0.12 < u < 0.88 and 0.06 < v < 0.94):
        return (0, 0, 0, 0)
    if 0.2 < u < 0.8 and 0.14 < v < 0.66:
        d = math.hypot(u - 0.5, v - 0.42)
        if 0.17 < d < 0.23 and v < 0.52:
            return (40, 150, 255, 255)
        return (30, 38, 52, 255)
    if 0.42 < u < 0.58 and 0.74 < v < 0.84:
        return (120, 130, 140, 255)
    return (232, 236, 240, 255)


def main(outdir):
    for name, draw in (("app", app), ("red", lamp((220, 30, 30))), ("green", lamp((30, 190, 60))),
                       ("yellow", lamp((235, 200, 20)))):
        with open(f"{outdir}/{name}.ico", "wb") as f:
            f.write(ico(draw))


if __name__ == "__main__":
    main(sys.argv[1])
