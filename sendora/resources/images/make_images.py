#!/usr/bin/env python3
"""Rebuilds the program's images in this folder.

- toolbar200.bmp: the button image strip (resource 200), 256 x 16, 8 bits per pixel, sixteen
  16 x 16 images drawn in the four greys that are mapped to the button colours at run time
  (black, dark grey, light grey = transparent, white) with a few fixed accent colours.
- app100-<size>.png: the program icon (resource 100) at the usual icon sizes.

Run: python3 make_images.py (writes next to this script).
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pixelart  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Colour table of the strip. The first four entries are the mapped greys.
PALETTE = [
    (0, 0, 0),        # k  black       -> button text
    (128, 128, 128),  # d  dark grey   -> button shadow
    (192, 192, 192),  # .  light grey  -> button face (transparent)
    (255, 255, 255),  # w  white       -> button highlight
    (0, 0, 128),      # b  navy
    (0, 64, 224),     # B  blue
    (0, 128, 0),      # g  green
    (0, 200, 0),      # G  light green
    (128, 0, 0),      # r  dark red
    (224, 0, 0),      # R  red
    (160, 112, 0),    # y  ochre
    (255, 208, 64),   # Y  yellow
    (0, 128, 128),    # t  teal
]
LETTERS = "kd.wbBgGrRyYt"
BG = LETTERS.index(".")

GLYPHS = {
    "folder": """
................
................
.kkkkk..........
kYYYYYk.........
kYYYYYYkkkkkkk..
kwwwwwwwwwwwwwk.
kwYYYYYYYYYYYyk.
kwYYYYYYYYYYYyk.
kwYYYYYYYYYYYyk.
kwYYYYYYYYYYYyk.
kwYYYYYYYYYYYyk.
kwYYYYYYYYYYYyk.
kyyyyyyyyyyyyyk.
.kkkkkkkkkkkkkk.
................
................""",
    "document": """
..kkkkkkkkk.....
..kwwwwwwwkk....
..kwwwwwwwkwk...
..kwddddwwkkkk..
..kwwwwwwwwwwk..
..kwddddddddwk..
..kwwwwwwwwwwk..
..kwddddddddwk..
..kwwwwwwwwwwk..
..kwddddddddwk..
..kwwwwwwwwwwk..
..kwddddddddwk..
..kwwwwwwwwwwk..
..kwwwwwwwwwwk..
..kkkkkkkkkkkk..
................""",
    "package": """
................
................
.kkkkkkkkkkkkkk.
.kYYYYYkkYYYYYk.
.kyyyyykkyyyyyk.
.kkkkkkkkkkkkkk.
..kYYYYkkYYYYk..
..kYYYYkkYYYYk..
..kYYYYkkYYYYk..
..kYYYYYYYYYYk..
..kYwwwwwwYYYk..
..kYwddddwYYYk..
..kYwwwwwwYYYk..
..kyyyyyyyyyyk..
..kkkkkkkkkkkk..
................""",
    "printer": """
................
....kkkkkkkk....
....kwwwwwwk....
....kwddddwk....
....kwwwwwwk....
.kkkkkkkkkkkkkk.
kwwwwwwwwwwwwwdk
kwddddddddddGwdk
kwwwwwwwwwwwwwdk
kddddddddddddddk
kdkkkkkkkkkkkkdk
kkkwwwwwwwwwwkkk
...kwddddddwk...
...kwwwwwwwwk...
...kkkkkkkkkk...
................""",
    "label_printer": """
................
.....kkkkkk.....
.....kwwwwk.....
.....kwRRwk.....
.....kwwwwk.....
..kkkkkkkkkkkk..
.kwwwwwwwwwwwdk.
.kwdddddddddwdk.
.kwwwwwwwwwwwdk.
.kwwwwwwwwwGwdk.
.kwwwwwwwwwwwdk.
.kwwwwwwwwwwwdk.
.kddddddddddddk.
..kkkkkkkkkkkk..
................
................""",
    "transfer": """
......kkkk......
......kBBk......
......kBBk......
......kBBk......
...kkkkBBkkkk...
....kBBBBBBk....
.....kBBBBk.....
.kkkkkkBBkkkkkk.
kwwwwwwkkwwwwwdk
kwddddddddddGwdk
kwwwwwwwwwwwwwdk
kddddddddddddddk
kdkkkkkkkkkkkkdk
kkkwwwwwwwwwwkkk
...kwwwwwwwwk...
...kkkkkkkkkk...""",
    "refresh": """
................
.....kkkkk......
...kkgggggkk.k..
..kggkkkkkggkgk.
..kgk.....kgggk.
.kgk.....kggggk.
.kgk.....kkkkkk.
.kgk............
............kgk.
.kkkkkk.....kgk.
.kggggk.....kgk.
.kgggk.....kgk..
.kgkggkkkkkggk..
..k.kkgggggkk...
......kkkkk.....
................""",
    "network": """
kkkkkkk.........
kwwwwwk.........
kwtttwk.........
kwtttwk.........
kwwwwwk.........
kkkkkkk.........
...k............
.kkkkk..........
...d............
...d.....kkkkkkk
...ddddddkwwwwwk
.........kwtttwk
.........kwtttwk
.........kwwwwwk
.........kkkkkkk
..........kkkkk.""",
    "usb": """
................
.....kkkkkk.....
.....kwkkwk.....
.....kwwwwk.....
....kkkkkkkk....
....kwddddwk....
....kwddddwk....
....kwddddwk....
....kkkkkkkk....
......kddk......
......kddk......
......kddk......
......kddk......
......kddk......
......kddk......
......kkkk......""",
    "exit": """
................
.kkkkkkkk.......
.kwwwwwwk.......
.kwkkkkkk.......
.kwk.......k....
.kwk.......kk...
.kwk..kkkkkkRk..
.kwk..kRRRRRRRk.
.kwk..kRRRRRRRk.
.kwk..kkkkkkRk..
.kwk.......kk...
.kwk.......k....
.kwkkkkkk.......
.kwwwwwwk.......
.kkkkkkkk.......
................""",
}


def parse(text):
    rows = [line for line in text.strip("\n").split("\n")]
    assert len(rows) == 16, rows
    for line in rows:
        assert len(line) == 16, line
    return [[LETTERS.index(c) for c in line] for line in rows]


def cross(fill, outline):
    c = pixelart.Canvas(16, 16, BG)
    for i in range(10):
        for dx in (-1, 0, 1):
            c.put(3 + i + dx, 3 + i, outline)
            c.put(12 - i + dx, 3 + i, outline)
    for i in range(10):
        c.put(3 + i, 3 + i, fill)
        c.put(12 - i, 3 + i, fill)
    return c.rows


def check_mark():
    c = pixelart.Canvas(16, 16, BG)
    points = [(2, 8), (6, 12), (13, 3)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        for oy in (-1, 0, 1, 2):
            c.line(x0, y0 + oy, x1, y1 + oy, LETTERS.index("k"))
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        for oy in (0, 1):
            c.line(x0, y0 + oy, x1, y1 + oy, LETTERS.index("g"))
    return c.rows


def badge(fill, mark, mark_colour):
    """A round badge with a small glyph (rows of '#' on '.') in the middle."""
    c = pixelart.Canvas(16, 16, BG)
    c.disc(8, 8, 7.5, LETTERS.index("k"))
    c.disc(8, 8, 6.5, fill)
    glyph = mark.strip("\n").split("\n")
    top = 8 - len(glyph) // 2
    left = 8 - len(glyph[0]) // 2
    for y, line in enumerate(glyph):
        for x, ch in enumerate(line):
            if ch == "#":
                c.put(left + x, top + y, mark_colour)
    return c.rows


def warning():
    c = pixelart.Canvas(16, 16, BG)
    k, y = LETTERS.index("k"), LETTERS.index("Y")
    c.polygon([(8, 0.5), (15.8, 15), (0.2, 15)], k)
    c.polygon([(8, 3), (14, 14), (2, 14)], y)
    c.fill_rect(7, 6, 2, 5, k)
    c.fill_rect(7, 12, 2, 1, k)
    return c.rows


INFO_MARK = """
.##.
....
###.
.##.
.##.
.##.
####"""
QUESTION_MARK = """
.###.
#...#
...#.
..#..
.....
..#.."""
ERROR_MARK = """
#...#
.#.#.
..#..
.#.#.
#...#"""


def strip_images():
    w = LETTERS.index("w")
    return [
        parse(GLYPHS["folder"]),           # 0
        parse(GLYPHS["document"]),         # 1
        parse(GLYPHS["package"]),          # 2
        parse(GLYPHS["printer"]),          # 3
        parse(GLYPHS["label_printer"]),    # 4
        parse(GLYPHS["transfer"]),         # 5: the Transfer button
        cross(LETTERS.index("R"), LETTERS.index("k")),  # 6 cancel
        check_mark(),                      # 7
        badge(LETTERS.index("B"), INFO_MARK, w),        # 8 information
        warning(),                         # 9
        badge(LETTERS.index("R"), ERROR_MARK, w),       # 10 error
        parse(GLYPHS["refresh"]),          # 11
        parse(GLYPHS["network"]),          # 12
        parse(GLYPHS["usb"]),              # 13
        badge(LETTERS.index("B"), QUESTION_MARK, w),    # 14 help
        parse(GLYPHS["exit"]),             # 15
    ]


def write_strip():
    images = strip_images()
    rows = [sum((img[y] for img in images), []) for y in range(16)]
    pixelart.write_bmp8(os.path.join(HERE, "toolbar200.bmp"), 256, 16, PALETTE, rows)


# --- The program icon, drawn with anti-aliased shapes --------------------------------------

def rounded_box(px, py, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def polygon_inside(px, py, points):
    inside = False
    for i, (ax, ay) in enumerate(points):
        bx, by = points[(i + 1) % len(points)]
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def icon_sample(x, y):
    """Colour (r, g, b, a) of the icon at (x, y) in a 0..1 square."""
    layers = []
    # Tile: a deep teal rounded square with a soft vertical gradient.
    if rounded_box(x, y, 0.03, 0.03, 0.97, 0.97, 0.2) < 0:
        t = y
        layers.append((int(20 + 10 * t), int(140 - 50 * t), int(150 - 40 * t)))
    # The label coming out of the printer: white with an orange stripe and text lines.
    if rounded_box(x, y, 0.33, 0.12, 0.67, 0.52, 0.03) < 0:
        colour = (250, 250, 246)
        if 0.17 < y < 0.23:
            colour = (245, 140, 30)
        elif any(abs(y - ly) < 0.018 for ly in (0.29, 0.35, 0.41)) and 0.38 < x < 0.62:
            colour = (90, 100, 110)
        layers.append(colour)
    # Printer body.
    if rounded_box(x, y, 0.14, 0.46, 0.86, 0.86, 0.08) < 0:
        colour = (236, 240, 242)
        if rounded_box(x, y, 0.26, 0.50, 0.74, 0.56, 0.02) < 0:
            colour = (40, 48, 56)  # the slot the label leaves by
        elif math.hypot(x - 0.75, y - 0.75) < 0.035:
            colour = (60, 200, 90)  # ready lamp
        elif 0.68 < y < 0.72 and 0.24 < x < 0.56:
            colour = (170, 180, 188)
        layers.append(colour)
    # The arrow: data going into the printer.
    arrow = [(0.08, 0.18), (0.22, 0.18), (0.22, 0.10), (0.32, 0.24), (0.22, 0.38), (0.22, 0.30),
             (0.08, 0.30)]
    if polygon_inside(x, y, arrow):
        layers.append((255, 196, 40))
    if not layers:
        return None
    return layers[-1]


def write_icon(size):
    samples = 4 if size >= 64 else 6
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            alpha = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = icon_sample((px + (sx + 0.5) / samples) / size,
                                    (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        alpha += 1
                        for i in range(3):
                            acc[i] += c[i]
            if alpha:
                row.append(tuple(int(round(v / alpha)) for v in acc) +
                           (int(round(255 * alpha / samples ** 2)),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    pixelart.write_png(os.path.join(HERE, f"app100-{size}.png"), size, size, rows)


def main():
    write_strip()
    for size in (16, 24, 32, 48, 64, 128, 256):
        write_icon(size)


if __name__ == "__main__":
    main()
