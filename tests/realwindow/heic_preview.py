#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A phone's HEIC photo in the real program, driven through the X server as
a user would: listed beside a JPEG, previewed upright (its own rotation
applied once, its EXIF Orientation not again) and saved as a JPEG, then,
with the format chosen in the saving options by keyboard, as a WebP and an
AVIF; each output read back upright by an independent decoder (dwebp,
avifdec) and by exiftool as Orientation 1 with the camera's make kept.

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
SAVE_FORMAT = (68, 449)
PREVIEW_CENTRE = (661, 191)
WIDTH, HEIGHT = 200, 300
# Upright: red, green over blue, yellow (RGB).
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]


def quadrant_points():
    cx, cy = PREVIEW_CENTRE
    return [(cx - WIDTH // 4, cy - HEIGHT // 4), (cx + WIDTH // 4, cy - HEIGHT // 4),
            (cx - WIDTH // 4, cy + HEIGHT // 4), (cx + WIDTH // 4, cy + HEIGHT // 4)]


def decoded_quadrants(path, work):
    """The quadrants' colours of the file as its own format's reference
    decoder gives them (RGB), or None when that decoder is not installed."""
    png = os.path.join(work, "decoded.png")
    if path.endswith(".webp"):
        tool = [shutil.which("dwebp"), path, "-o", png]
    else:
        tool = [shutil.which("avifdec"), path, png]
    if not tool[0]:
        return None
    subprocess.run(tool, check=True, capture_output=True)
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True,
                          check=True).stdout.split()
    colours = []
    for x, y in [(WIDTH // 4, HEIGHT // 4), (3 * WIDTH // 4, HEIGHT // 4), (WIDTH // 4, 3 * HEIGHT // 4),
                 (3 * WIDTH // 4, 3 * HEIGHT // 4)]:
        at = "p{%d,%d}" % (x, y)
        spec = " ".join("%[fx:int(255*" + at + "." + c + "+0.5)]" for c in "rgb")
        text = subprocess.run(["convert", png, "-format", spec, "info:"], capture_output=True, text=True,
                              check=True).stdout.split()
        colours.append(tuple(int(v) for v in text))
    return [int(v) for v in size], colours


def check_exif(path):
    if shutil.which("exiftool"):
        tags = subprocess.run(["exiftool", "-T", "-Make", "-Orientation#", "-ImageWidth", "-ImageHeight", path],
                              capture_output=True, text=True, check=True).stdout.split()
        check(tags == ["Lumicam", "1", str(WIDTH), str(HEIGHT)],
              "exiftool reads %s as %s (make, orientation 1, upright size)" % (os.path.basename(path), tags))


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
        check_exif(saved)

        # The format box by keyboard: opened, two rows down (WebP), taken;
        # then two more (past WebP lossless, AVIF).
        for steps, name, head in [(2, "phone.webp", b"RIFF"), (2, "phone.avif", b"\x00\x00\x00")]:
            s.click(main, SAVE_FORMAT)
            time.sleep(0.3)
            for _ in range(steps):
                s.key("Down")
            s.key("Return")
            time.sleep(0.3)
            if name.endswith(".avif") and shot:
                subprocess.run(["import", "-window", "root", shot.replace(".png", "-avif.png")], check=False)
            s.click(main, SAVE)
            saved = os.path.join(out, name)
            s.wait(name + " saved", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, timeout=60)
            time.sleep(0.5)
            with open(saved, "rb") as f:
                start = f.read(12)
            check(start.startswith(head) and (name.endswith(".webp") or start[4:12] == b"ftypavif"),
                  "%s is a %s file" % (name, "WebP" if name.endswith(".webp") else "AVIF"))
            read = decoded_quadrants(saved, work)
            if read:
                size, colours = read
                check(size == [WIDTH, HEIGHT] and all(near(c, q) for c, q in zip(colours, QUADRANTS)),
                      "%s decodes upright at %s: %s" % (name, size, colours))
            check_exif(saved)
        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_script(run))
