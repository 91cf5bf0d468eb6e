#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A large progressive photo in the real program, driven through the X server
as a user would: clicked with nothing read ahead, it shows in the preview
upright (its first scans, then its display decode), and a click on the small
photo before it and back again shows each in turn.

The photo is made here with cjpeg -progressive: quadrants red, green over
blue, yellow when upright, 3000 x 2000 upright, stored turned with EXIF
Orientation 6 written by exiftool (stored upright without it when exiftool is
missing).

Usage: progressive_preview.py PROGRAM WORKDIR
(inside an X server: test_progressive_preview.sh starts one).
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import RED_JPEG, SOURCE_DIALOG, Screen, check, choose_folder, near, run_script  # noqa: E402

SOURCE_BUTTON = (62, 35)
LIST_X, LIST_Y0, ROW_HEIGHT = 62, 65, 15
PREVIEW_CENTRE = (661, 191)
# The preview area is 436 x 349: a 3 x 2 photo lands 436 x 290.
SHOWN_W, SHOWN_H = 436, 290
# Upright: red, green over blue, yellow (RGB).
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]


def quadrant_ppm(path, width, height, order):
    """A binary PPM whose quadrants (TL, TR, BL, BR) are QUADRANTS[order[q]]."""
    def row(left, right):
        return bytes(QUADRANTS[left]) * (width // 2) + bytes(QUADRANTS[right]) * (width - width // 2)
    top, bottom = row(order[0], order[1]), row(order[2], order[3])
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(top * (height // 2))
        f.write(bottom * (height - height // 2))


def make_photo(path, work):
    ppm = os.path.join(work, "quadrants.ppm")
    tagged = shutil.which("exiftool") is not None
    if tagged:
        # Stored as a camera held on its side stores it: Orientation 6 turns it
        # upright.
        quadrant_ppm(ppm, 2000, 3000, [1, 3, 0, 2])
    else:
        quadrant_ppm(ppm, 3000, 2000, [0, 1, 2, 3])
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-progressive", "-quality", "92", ppm], stdout=out, check=True)
    if tagged:
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", path], check=True)


def quadrant_points():
    cx, cy = PREVIEW_CENTRE
    return [(cx - SHOWN_W // 4, cy - SHOWN_H // 4), (cx + SHOWN_W // 4, cy - SHOWN_H // 4),
            (cx - SHOWN_W // 4, cy + SHOWN_H // 4), (cx + SHOWN_W // 4, cy + SHOWN_H // 4)]


def run(program, work):
    photos = os.path.join(work, "photos")
    os.makedirs(photos)
    make_photo(os.path.join(photos, "b_progressive.jpg"), work)
    with open(os.path.join(photos, "a_red.jpg"), "wb") as f:
        f.write(RED_JPEG)
    names = sorted(n for n in os.listdir(photos) if not n.startswith("."))

    s = Screen()
    proc = subprocess.Popen([program], cwd=work)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)

        def upright():
            colours = [s.pixel(main, p) for p in quadrant_points()]
            return colours if all(near(c, q) for c, q in zip(colours, QUADRANTS)) else None

        def red():
            colour = s.pixel(main, PREVIEW_CENTRE)
            return colour if near(colour, (220, 20, 20)) else None

        # Cold: nothing was selected, so nothing was read ahead.
        shot = os.environ.get("LUMIVAST_SCREENSHOT")
        s.click(main, (LIST_X, LIST_Y0 + ROW_HEIGHT * names.index("b_progressive.jpg")))
        try:
            colours = s.wait("b_progressive.jpg upright in the preview", upright)
        finally:
            if shot:
                subprocess.run(["import", "-window", "root", shot], check=False)
        check(True, "b_progressive.jpg previewed upright: %s" % colours)
        s.click(main, (LIST_X, LIST_Y0 + ROW_HEIGHT * names.index("a_red.jpg")))
        s.wait("a_red.jpg in the preview", red)
        s.click(main, (LIST_X, LIST_Y0 + ROW_HEIGHT * names.index("b_progressive.jpg")))
        colours = s.wait("b_progressive.jpg upright again", upright)
        check(True, "b_progressive.jpg previewed upright again: %s" % colours)
        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_script(run))
