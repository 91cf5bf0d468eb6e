#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A PNG with transparency in the real program, driven through the X server
as a user would, with a red frame in the settings (frame on, a 15-pixel
plain border, no text strip):

  preview  before Process the photo is shown over white where it is clear
  process  Process lays it over the frame's red: the clear half of the
           preview is red, the opaque half still blue
  saved    SAVE writes a JPEG whose clear half, soft edge and border are
           what Process showed: red, blue and red blended, red

The photo (made here): 400 x 300, the left 180 columns opaque blue, a
40-column band of blue at alpha 128, the rest clear (its colour green, which
must never show). With $LUMIVAST_KEEP_SHOTS the screenshots after the click
and after Process are copied there.

Usage: transparency.py PROGRAM WORKDIR (inside an X server;
test_transparency.sh starts one).
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import DESTINATION_DIALOG, SOURCE_DIALOG, Screen, check, choose_folder, near, run_script  # noqa: E402

SOURCE_BUTTON = (62, 35)
DESTINATION_BUTTON = (62, 350)
LIST_X, LIST_Y0 = 62, 65
USE_SOURCE_NAME = (36, 422)
PROCESS = (479, 486)
SAVE = (697, 486)
PREVIEW_CENTRE = (661, 191)
WIDTH, HEIGHT, OPAQUE, HALF = 400, 300, 180, 40
BLUE, RED, WHITE = (0, 0, 255), (255, 0, 0), (255, 255, 255)
# The settings record's fields (little-endian, packed).
BORDER_WIDTH, FRAME_ON, FRAME_COLOUR, BORDER_TYPE, TEXT_STRIP = 73, 77, 78, 82, 86


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def transparent_png():
    rows = bytearray()
    for _ in range(HEIGHT):
        rows.append(0)
        for x in range(WIDTH):
            if x < OPAQUE:
                rows += bytes((0, 0, 255, 255))
            elif x < OPAQUE + HALF:
                rows += bytes((0, 0, 255, 128))
            else:
                rows += bytes((0, 255, 0, 0))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) +
            chunk(b"IEND", b""))


def config(*parts):
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "lumivast", *parts)


def start(s, program, work):
    proc = subprocess.Popen([program], cwd=work)
    main = s.wait_window("lumivast")
    time.sleep(0.5)
    return proc, main


def close(s, main, proc):
    s.close(main)
    code = proc.wait(timeout=20)
    check(code == 0, "the program ended cleanly (exit code %d)" % code)


def red_frame_settings(s, program, work):
    """A first start writes the settings record; the frame is then set in it."""
    proc, main = start(s, program, work)
    close(s, main, proc)
    with open(config("lumivast.00f"), "r+b") as f:
        record = bytearray(f.read())
        record[BORDER_WIDTH:BORDER_WIDTH + 4] = struct.pack("<i", 15)
        record[FRAME_ON] = 1
        record[FRAME_COLOUR:FRAME_COLOUR + 4] = struct.pack("<i", 0x0000FF)  # a colour value: 0x00BBGGRR
        record[BORDER_TYPE:BORDER_TYPE + 4] = struct.pack("<i", 0)
        record[TEXT_STRIP] = 0
        f.seek(0)
        f.write(record)


def keep(shot, name):
    if os.environ.get("LUMIVAST_KEEP_SHOTS"):
        shutil.copy(shot, os.path.join(os.environ["LUMIVAST_KEEP_SHOTS"], name))


def pixel_of(path, x, y):
    spec = " ".join("%[fx:int(255*p{" + "%d,%d" % (x, y) + "}." + c + "+0.5)]" for c in "rgb")
    text = subprocess.run(["convert", path, "-format", spec, "info:"], capture_output=True, text=True,
                          check=True).stdout.split()
    return tuple(int(v) for v in text)


def run(program, work):
    photos = os.path.join(work, "photos")
    out = os.path.join(work, "out")
    os.makedirs(photos)
    os.makedirs(out)
    with open(os.path.join(photos, "cutout.png"), "wb") as f:
        f.write(transparent_png())

    s = Screen()
    red_frame_settings(s, program, work)
    proc, main = start(s, program, work)
    try:
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        choose_folder(s, main, DESTINATION_BUTTON, out, DESTINATION_DIALOG)
        s.click(main, (LIST_X, LIST_Y0))
        cx, cy = PREVIEW_CENTRE
        # Well inside each part at any scale the preview may show it at.
        clear_point, opaque_point = (cx + 60, cy), (cx - 60, cy)

        def shown(clear, opaque):
            def predicate():
                got = s.pixel(main, clear_point), s.pixel(main, opaque_point)
                return got if near(got[0], clear) and near(got[1], opaque) else None
            return predicate
        got = s.wait("the photo previewed over white", shown(WHITE, BLUE))
        check(True, "before Process, clear over white and opaque blue: %s" % (got,))
        shot = os.path.join(work, "transparency-preview.png")
        subprocess.run(["import", "-window", "root", shot], check=False)
        keep(shot, "transparency-preview.png")

        s.click(main, PROCESS)
        got = s.wait("the photo laid over the frame's red", shown(RED, BLUE))
        check(True, "after Process, clear red and opaque blue: %s" % (got,))
        shot = os.path.join(work, "transparency-processed.png")
        subprocess.run(["import", "-window", "root", shot], check=False)
        keep(shot, "transparency-processed.png")

        s.click(main, USE_SOURCE_NAME)
        s.click(main, SAVE)
        saved = os.path.join(out, "cutout.jpg")
        s.wait("cutout.jpg saved", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, timeout=30)
        time.sleep(0.5)
        check(len(s.windows("lumivast")) == 1, "no error box")
        close(s, main, proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    # The window's default fit (Max 1000) enlarges 400 x 300 to 1000 x 750;
    # the photo sits in the 15-pixel border, scaled with it.
    size = [int(v) for v in subprocess.run(["identify", "-format", "%w %h", saved], capture_output=True,
                                           text=True, check=True).stdout.split()]
    check(size[0] * HEIGHT == size[1] * WIDTH, "saved at the photo's proportions, no strip: %s" % size)
    scale = (size[0] - 30) / WIDTH
    at = lambda x: int(15 + x * scale)  # noqa: E731
    for name, x, wanted in [("opaque", at(OPAQUE / 2), BLUE), ("half", at(OPAQUE + HALF / 2), (127, 0, 128)),
                            ("clear", at((OPAQUE + HALF + WIDTH) / 2), RED), ("border", 5, RED)]:
        colour = pixel_of(saved, x, size[1] // 2)
        check(near(colour, wanted, 12), "%s part of the saved photo %s (expected near %s)" % (name, colour, wanted))


if __name__ == "__main__":
    sys.exit(run_script(run))
