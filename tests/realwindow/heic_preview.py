#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A phone's HEIC photo in the real program, driven through the X server as
a user would: listed beside a JPEG, previewed upright (its own rotation
applied once, its EXIF Orientation not again) and saved as a JPEG that
exiftool reads as upright (Orientation 1) with the camera's make kept.

The photo is made by make_format_fixture (tests/support): quadrants red,
green over blue, yellow when upright, 200 x 300 upright, stored turned.

Usage: heic_preview.py PROGRAM WORKDIR MAKE_FORMAT_FIXTURE
(inside an X server: test_heic_preview.sh starts one).
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import DESTINATION_DIALOG, RED_JPEG, SOURCE_DIALOG, Screen, check, choose_folder, near, run_script  # noqa: E402

SOURCE_BUTTON = (62, 35)
DESTINATION_BUTTON = (62, 350)
LIST_X, LIST_Y0, ROW_HEIGHT = 62, 65, 15
USE_SOURCE_NAME = (36, 422)
SAVE = (697, 486)
PREVIEW_CENTRE = (661, 191)
WIDTH, HEIGHT = 200, 300
# Upright: red, green over blue, yellow (RGB).
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]


def quadrant_points():
    cx, cy = PREVIEW_CENTRE
    return [(cx - WIDTH // 4, cy - HEIGHT // 4), (cx + WIDTH // 4, cy - HEIGHT // 4),
            (cx - WIDTH // 4, cy + HEIGHT // 4), (cx + WIDTH // 4, cy + HEIGHT // 4)]


def run(program, work):
    maker = sys.argv[3]
    photos = os.path.join(work, "photos")
    out = os.path.join(work, "out")
    os.makedirs(photos)
    os.makedirs(out)
    subprocess.run([maker, "heic", os.path.join(photos, "phone.HEIC"), str(WIDTH), str(HEIGHT)], check=True)
    with open(os.path.join(photos, "red.jpg"), "wb") as f:
        f.write(RED_JPEG)
    names = [n for n in os.listdir(photos) if not n.startswith(".")]

    s = Screen()
    proc = subprocess.Popen([program], cwd=work)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        choose_folder(s, main, DESTINATION_BUTTON, out, DESTINATION_DIALOG)
        s.click(main, (LIST_X, LIST_Y0 + ROW_HEIGHT * names.index("phone.HEIC")))

        def upright():
            colours = [s.pixel(main, p) for p in quadrant_points()]
            return colours if all(near(c, q) for c, q in zip(colours, QUADRANTS)) else None
        colours = s.wait("phone.HEIC upright in the preview", upright)
        check(True, "phone.HEIC previewed upright: %s" % colours)
        shot = os.environ.get("LUMIVAST_SCREENSHOT")
        if shot:
            subprocess.run(["import", "-window", "root", shot], check=False)

        s.click(main, USE_SOURCE_NAME)
        s.click(main, SAVE)
        saved = os.path.join(out, "phone.jpg")
        s.wait("phone.jpg saved", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, timeout=30)
        time.sleep(0.5)
        with open(saved, "rb") as f:
            check(f.read(2) == b"\xff\xd8", "phone.jpg is a JPEG")
        if shutil.which("exiftool"):
            tags = subprocess.run(["exiftool", "-T", "-Make", "-Orientation#", "-ImageWidth", "-ImageHeight", saved],
                                  capture_output=True, text=True, check=True).stdout.split()
            check(tags == ["Lumicam", "1", str(WIDTH), str(HEIGHT)],
                  "exiftool reads phone.jpg as %s (make, orientation 1, upright size)" % tags)
        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_script(run))
