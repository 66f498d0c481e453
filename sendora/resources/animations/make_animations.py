#!/usr/bin/env python3
"""Rebuilds the progress dialog's two animations in this folder.

- clip1110.gif: sending: sheets fly from a Transfer Package to a label printer.
- clip135.gif: preparing: sheets leave an opened package and drop into a folder.

Both are 240 x 56 pixels, 16 frames at 80 ms, with a transparent background so they sit on
any dialog colour. Run: python3 make_animations.py (writes next to this script).
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "images"))
import pixelart  # noqa: E402

WIDTH, HEIGHT, FRAMES, DELAY_CS = 240, 56, 16, 8

PALETTE = [
    (255, 0, 255),    # 0 transparent
    (24, 28, 32),     # 1 outline
    (250, 250, 248),  # 2 paper
    (150, 156, 162),  # 3 grey
    (210, 214, 218),  # 4 light grey
    (214, 160, 60),   # 5 cardboard
    (168, 116, 36),   # 6 cardboard shade
    (245, 140, 30),   # 7 orange
    (40, 170, 80),    # 8 green lamp on
    (30, 90, 50),     # 9 green lamp off
    (20, 120, 140),   # 10 teal
    (255, 208, 64),   # 11 folder yellow
    (200, 150, 30),   # 12 folder shade
    (60, 110, 200),   # 13 blue
]
T, K, PAPER, GREY, LIGHT, BOX, BOX_SHADE, ORANGE, LAMP_ON, LAMP_OFF, TEAL, FOLDER, \
    FOLDER_SHADE, BLUE = range(14)


def draw_package(c, x, y, open_lid=False):
    # A carton 40 x 30 with tape and a shipping label.
    c.fill_rect(x, y + 6, 40, 26, K)
    c.fill_rect(x + 1, y + 7, 38, 24, BOX)
    c.fill_rect(x + 1, y + 27, 38, 4, BOX_SHADE)
    c.fill_rect(x + 18, y + 7, 4, 10, BOX_SHADE)
    c.fill_rect(x + 5, y + 18, 14, 8, K)
    c.fill_rect(x + 6, y + 19, 12, 6, PAPER)
    c.fill_rect(x + 8, y + 21, 8, 1, GREY)
    c.fill_rect(x + 8, y + 23, 6, 1, GREY)
    if open_lid:
        c.polygon([(x, y + 7), (x - 8, y), (x - 6, y - 1), (x + 2, y + 6)], K)
        c.polygon([(x + 1, y + 6), (x - 6, y + 1), (x - 5, y), (x + 2, y + 5)], BOX)
        c.polygon([(x + 40, y + 7), (x + 48, y), (x + 46, y - 1), (x + 38, y + 6)], K)
        c.polygon([(x + 39, y + 6), (x + 46, y + 1), (x + 45, y), (x + 38, y + 5)], BOX)
    else:
        c.fill_rect(x - 1, y + 3, 42, 5, K)
        c.fill_rect(x, y + 4, 40, 3, BOX)
        c.fill_rect(x + 18, y + 4, 4, 3, BOX_SHADE)


def draw_printer(c, x, y, lamp_on):
    # A label printer 48 x 34 whose label slot faces up.
    c.fill_rect(x, y + 8, 48, 28, K)
    c.fill_rect(x + 1, y + 9, 46, 26, LIGHT)
    c.fill_rect(x + 1, y + 9, 46, 3, PAPER)
    c.fill_rect(x + 1, y + 31, 46, 4, GREY)
    c.fill_rect(x + 10, y + 12, 28, 3, K)
    c.fill_rect(x + 6, y + 22, 20, 2, GREY)
    c.disc(x + 39, y + 24, 2.5, LAMP_ON if lamp_on else LAMP_OFF)
    # the label already printed, sticking out of the slot
    c.fill_rect(x + 14, y + 1, 20, 12, K)
    c.fill_rect(x + 15, y + 2, 18, 10, PAPER)
    c.fill_rect(x + 15, y + 3, 18, 2, ORANGE)
    c.fill_rect(x + 17, y + 7, 12, 1, GREY)


def draw_folder(c, x, y):
    c.fill_rect(x, y + 4, 18, 6, K)
    c.fill_rect(x + 1, y + 5, 16, 5, FOLDER_SHADE)
    c.fill_rect(x, y + 8, 48, 28, K)
    c.fill_rect(x + 1, y + 9, 46, 26, FOLDER)
    c.fill_rect(x + 1, y + 31, 46, 4, FOLDER_SHADE)


def draw_sheet(c, x, y, accent):
    c.fill_rect(x, y, 12, 15, K)
    c.fill_rect(x + 1, y + 1, 10, 13, PAPER)
    c.fill_rect(x + 8, y + 1, 3, 3, LIGHT)
    for i, ly in enumerate((5, 8, 11)):
        c.fill_rect(x + 3, y + ly, 6 if i != 1 else 4, 1, accent)


def arc_point(t, start, end, lift):
    x = start[0] + (end[0] - start[0]) * t
    y = start[1] + (end[1] - start[1]) * t - lift * math.sin(math.pi * t)
    return int(round(x)), int(round(y))


def render(scene):
    frames = []
    for f in range(FRAMES):
        c = pixelart.Canvas(WIDTH, HEIGHT, T)
        scene(c, f)
        frames.append(c.rows)
    return frames


def sending(c, f):
    draw_package(c, 14, 18)
    draw_printer(c, 178, 17, lamp_on=(f // 2) % 2 == 0)
    # Dotted track of the sheets.
    for i in range(1, 24):
        px, py = arc_point(i / 24, (40, 22), (196, 16), 14)
        if (i + f) % 3 == 0:
            c.fill_rect(px, py + 8, 2, 2, TEAL)
    for offset in (0, FRAMES // 2):
        t = ((f + offset) % FRAMES) / FRAMES
        px, py = arc_point(t, (34, 20), (196, 6), 12)
        if 0.05 < t < 0.97:
            draw_sheet(c, px, py, BLUE if offset else TEAL)


def preparing(c, f):
    draw_package(c, 22, 18, open_lid=True)
    draw_folder(c, 172, 15)
    for offset in (0, FRAMES // 2):
        t = ((f + offset) % FRAMES) / FRAMES
        px, py = arc_point(t, (36, 18), (190, 18), 14)
        if 0.05 < t < 0.95:
            draw_sheet(c, px, py, ORANGE if offset else BLUE)


def main():
    pixelart.write_gif(os.path.join(HERE, "clip1110.gif"), WIDTH, HEIGHT, PALETTE,
                       render(sending), DELAY_CS, transparent_index=T)
    pixelart.write_gif(os.path.join(HERE, "clip135.gif"), WIDTH, HEIGHT, PALETTE,
                       render(preparing), DELAY_CS, transparent_index=T)


if __name__ == "__main__":
    main()
