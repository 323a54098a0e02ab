#!/usr/bin/env python3
"""Draws the built-in standby pictures and the empty-preview bitmap at build time.

  standby.py OUT_DIR

writes OUT_DIR/STANDBYIMAGE_<NAME>.bmp for every picture (240 x 320, 24 bits, bottom-up, the
classic 54-byte header and 2 trailing zero bytes: 230456 bytes), OUT_DIR/empty_standby.bmp
(240 x 320, 32 bits) and OUT_DIR/standby_pictures.cpp, the table the Linux build compiles in.

The controller shows 16-bit pixels (5 bits red, 6 green, 5 blue), so the gradients are dithered
with a 4 x 4 ordered pattern at that depth: they stay smooth on the device instead of banding.
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 240, 320

# 4 x 4 Bayer matrix, thresholds centred on zero in (-0.5, 0.5).
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
BAYER = [[(v + 0.5) / 16.0 - 0.5 for v in row] for row in BAYER]


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ramp(stops, t):
    """Colour at t in [0, 1] along a list of (position, (r, g, b)) stops."""
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, 0.0 if p1 == p0 else (t - p0) / (p1 - p0))
    return stops[-1][1]


def smooth(t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return t * t * (3 - 2 * t)


def render(shader):
    """Rows top to bottom of (r, g, b) bytes, dithered to the 565 grid."""
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        brow = BAYER[y & 3]
        for x in range(WIDTH):
            r, g, b = shader(x / (WIDTH - 1), y / (HEIGHT - 1))
            d = brow[x & 3]
            row += bytes((clamp(r + d * 8), clamp(g + d * 4), clamp(b + d * 8)))
        rows.append(row)
    return rows


# The pictures. Each shader takes u (left to right) and v (top to bottom) in [0, 1].

def blue_1(u, v):
    # Night sky: deep navy at the top to a bright royal blue near the bottom.
    return ramp([(0, (6, 16, 52)), (0.6, (18, 60, 150)), (1, (40, 110, 210))], v)


def blue_2(u, v):
    # Diagonal sweep from cyan-blue (top left) to ink blue, with a soft light band.
    t = (u * 0.45 + v * 0.55)
    base = ramp([(0, (70, 170, 230)), (0.5, (20, 90, 180)), (1, (8, 28, 80))], t)
    band = math.exp(-((t - 0.42) / 0.08) ** 2) * 0.18
    return mix(base, (255, 255, 255), band)


def blue_3(u, v):
    # Glow: light sky blue in the middle fading to dark blue at the edges.
    dx, dy = (u - 0.5) * 1.0, (v - 0.45) * 1.33
    r = math.sqrt(dx * dx + dy * dy) / 0.85
    return ramp([(0, (120, 190, 245)), (0.45, (35, 105, 200)), (1, (10, 30, 90))], smooth(r))


def blue_gray(u, v):
    # Slate: a calm blue-gray, a little lighter in the upper left.
    t = (v * 0.8 + u * 0.2)
    return ramp([(0, (120, 140, 160)), (1, (58, 72, 90))], t)


def dark_gray(u, v):
    # Charcoal with a slight vignette.
    dx, dy = u - 0.5, (v - 0.5) * 1.33
    r = smooth(math.sqrt(dx * dx + dy * dy) / 0.8)
    return ramp([(0, (62, 64, 68)), (1, (24, 25, 28))], r)


HELIX_BASES = [(230, 70, 70), (250, 190, 40), (60, 190, 90), (60, 130, 230)]


def dna_colors(u, v):
    # A double helix running top to bottom: two strands and coloured base-pair rungs on a
    # dark blue-violet ground.
    x, y = u * (WIDTH - 1), v * (HEIGHT - 1)
    ground = ramp([(0, (16, 12, 40)), (1, (34, 14, 60))], v)
    phase = y / (HEIGHT - 1) * 2 * math.pi * 2.5
    cx, amp = (WIDTH - 1) / 2, 78
    s1, s2 = cx + amp * math.sin(phase), cx - amp * math.sin(phase)
    depth1, depth2 = math.cos(phase), -math.cos(phase)
    colour = ground
    # Rungs every 16 rows, coloured by their base pair, drawn behind the strands.
    rung = int(y // 16)
    if abs((y % 16) - 8) < 2.5 and min(s1, s2) < x < max(s1, s2):
        left = x < cx
        c = HELIX_BASES[(rung * 2 + (0 if left else 1)) % 4]
        colour = mix(ground, c, 0.85)
    # The strand in front is drawn last.
    strands = sorted([(depth1, s1, (120, 220, 255)), (depth2, s2, (255, 120, 210))])
    for depth, sx, c in strands:
        d = abs(x - sx)
        width = 5.5 + 2.0 * depth
        if d < width + 1.5:
            shade = 0.65 + 0.35 * (depth + 1) / 2
            edge = 1.0 if d < width else (width + 1.5 - d) / 1.5
            colour = mix(colour, tuple(ch * shade for ch in c), edge)
    return colour


def green_1(u, v):
    # Forest: deep green at the top to a fresh leaf green at the bottom.
    return ramp([(0, (8, 44, 24)), (0.65, (28, 110, 56)), (1, (70, 160, 80))], v)


def green_2(u, v):
    # Lagoon: teal to lime along gentle waves.
    t = v + 0.05 * math.sin(u * math.pi * 2 + v * 6)
    return ramp([(0, (10, 70, 80)), (0.5, (30, 140, 110)), (1, (150, 200, 80))], t)


def red(u, v):
    # Deep crimson, brighter in the middle.
    dx, dy = u - 0.5, (v - 0.5) * 1.33
    r = smooth(math.sqrt(dx * dx + dy * dy) / 0.85)
    return ramp([(0, (190, 30, 36)), (1, (90, 8, 16))], r)


def white(u, v):
    # Paper white with the faintest cool shade towards the bottom.
    return ramp([(0, (255, 255, 255)), (1, (226, 230, 236))], v * v)


PICTURES = [
    ("STANDBYIMAGE_BLUE_BACKGROUND_1", blue_1),
    ("STANDBYIMAGE_BLUE_BACKGROUND_2", blue_2),
    ("STANDBYIMAGE_BLUE_BACKGROUND_3", blue_3),
    ("STANDBYIMAGE_BLUE_GRAY_BACKGROUND", blue_gray),
    ("STANDBYIMAGE_DARK_GRAY_BACKGROUND", dark_gray),
    ("STANDBYIMAGE_DNA_COLORS_BACKGROUND", dna_colors),
    ("STANDBYIMAGE_GREEN_BACKGROUND_1", green_1),
    ("STANDBYIMAGE_GREEN_BACKGROUND_2", green_2),
    ("STANDBYIMAGE_RED_BACKGROUND", red),
    ("STANDBYIMAGE_WHITE_BACKGROUND", white),
]


def empty_preview():
    """The preview when no picture is chosen: a light checkerboard with a crossed-out picture
    symbol in the middle. Rows top to bottom of (r, g, b)."""
    rows = []
    fx0, fy0, fx1, fy1 = 70, 110, 170, 200  # the picture symbol's frame
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            c = (236, 236, 236) if ((x // 12) + (y // 12)) % 2 else (214, 214, 214)
            inside = fx0 <= x <= fx1 and fy0 <= y <= fy1
            border = inside and (x - fx0 < 4 or fx1 - x < 4 or y - fy0 < 4 or fy1 - y < 4)
            if inside and not border:
                c = (250, 250, 250)
                # A sun and a hill inside the frame.
                if (x - 145) ** 2 + (y - 133) ** 2 < 110:
                    c = (150, 150, 150)
                if y > 185 - 40 * math.exp(-((x - 105) / 28.0) ** 2):
                    c = (150, 150, 150)
            if border:
                c = (120, 120, 120)
            # The diagonal stroke across the symbol.
            if 55 <= x <= 185 and abs((y - 95) - (x - 55) * 120 / 130) < 4.5:
                c = (190, 60, 60)
            row.append(c)
        rows.append(row)
    return rows


def bmp_24(rows):
    pixels = b"".join(bytes((b, g, r)) for row in reversed(rows)
                      for r, g, b in zip(row[0::3], row[1::3], row[2::3]))
    image_size = len(pixels) + 2
    file_size = 54 + image_size
    header = struct.pack("<2sIHHI", b"BM", file_size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, image_size, 11808, 11808, 0, 0)
    return header + info + pixels + b"\0\0"


def bmp_32(rows):
    pixels = b"".join(bytes((b, g, r, 0)) for row in reversed(rows) for r, g, b in row)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, len(pixels), 11808, 11808, 0, 0)
    return header + info + pixels


def cpp_literal(data):
    """A string literal (in pieces) holding exactly these bytes; much faster to compile than
    an array of numbers."""
    out, line = [], []
    prev_octal = False
    for b in data:
        ch = chr(b)
        if 32 <= b < 127 and ch not in '"\\?' and not (prev_octal and ch in "01234567"):
            line.append(ch)
            prev_octal = False
        else:
            line.append("\\%o" % b)
            prev_octal = True
        if len(line) >= 100:
            out.append('"' + "".join(line) + '"')
            line, prev_octal = [], False
    if line:
        out.append('"' + "".join(line) + '"')
    return "\n".join(out)


def write_table(path, entries):
    """entries: (resource type, name, bytes). A name "#N" stands for the numeric id N."""
    with open(path, "w", encoding="ascii") as f:
        f.write("// Generated by tools/gen/standby.py; do not edit.\n")
        f.write('#include "base/resource_table.h"\n\nnamespace tw::res {\nnamespace {\n')
        for i, (_, _, data) in enumerate(entries):
            f.write(f"const char kData{i}[] =\n{cpp_literal(data)};\n")
        f.write("}  // namespace\n\nconst EmbeddedResource kStandbyResources[] = {\n")
        for i, (rtype, name, data) in enumerate(entries):
            f.write(f'    {{{rtype}, L"{name}", reinterpret_cast<const unsigned char*>(kData{i}), '
                    f"{len(data)}}},\n")
        f.write("};\n")
        f.write(f"const unsigned kStandbyResourceCount = {len(entries)};\n}}  // namespace tw::res\n")


def main(argv):
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    entries = []
    for name, shader in PICTURES:
        rows = render(shader)
        data = bmp_24(rows)
        assert len(data) == 230456
        with open(os.path.join(out_dir, name + ".bmp"), "wb") as f:
            f.write(data)
        entries.append((1024, name, data))
    empty = bmp_32(empty_preview())
    with open(os.path.join(out_dir, "empty_standby.bmp"), "wb") as f:
        f.write(empty)
    # A bitmap resource holds the file without its 14-byte file header.
    entries.append((2, "#20", empty[14:]))
    write_table(os.path.join(out_dir, "standby_pictures.cpp"), entries)


if __name__ == "__main__":
    main(sys.argv)
