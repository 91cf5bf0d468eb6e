#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens every dialog of the real program for real and answers it as a user
would, through the X server (XTEST clicks and keys), with no window manager:

  folder dialog  choose a folder of photos; the first photo shows (red)
  error box      pick a file that is no JPEG; the box comes and goes, the
                 preview keeps its photo
  colour dialog  the frame colour swatch becomes green
  font dialog    cancelled first (nothing changes), then a face, a size,
                 underline and, through its Color... button, blue

The caption font is checked where it ends up, in the settings record written
at close (face name, height, underline, colour), and status panel 2, which
shows the caption font, by its pixels: they must change on OK and only then.
Reading the panel's text would need OCR, which the record makes unnecessary.

Usage: dialogs.py PROGRAM WORKDIR (inside an X server: test_dialogs.sh starts one).
The settings record is read from $XDG_CONFIG_HOME/lumivast (the per-user
options of an installed program).
"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import RED_JPEG, SOURCE_DIALOG, TIMEOUT, Screen, check, choose_folder, near, run_script  # noqa: E402

# Places in the main window's client area (the window's fixed layout).
SOURCE_BUTTON = (62, 35)
LIST_ROW_1 = (62, 80)            # the second file of the list
PREVIEW_CENTRE = (661, 191)
SHAPE1 = (1013, 335)             # the frame colour swatch
FONT_BUTTON = (972, 485)
STATUS_PANEL_2 = (482, 523, 256, 17)  # x, y, w, h inside panel 2

def run(program, work):
    photos = os.path.join(work, "photos")
    os.makedirs(photos)
    with open(os.path.join(photos, "a_red.jpg"), "wb") as f:
        f.write(RED_JPEG)
    with open(os.path.join(photos, "b_broken.jpg"), "wb") as f:
        f.write(b"this is no picture at all")

    s = Screen()
    proc = subprocess.Popen([program], cwd=work)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)

        # Folder dialog: type the folder into its path field.
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        s.wait("the red photo in the preview", lambda: near(s.pixel(main, PREVIEW_CENTRE), (220, 20, 20)))
        check(True, "folder dialog: the chosen folder's first photo is shown")

        # Error box: a file that is no JPEG.
        s.click(main, LIST_ROW_1)
        box = s.wait_window("lumivast", exclude=[main])
        s.focus(box)
        s.key("Return")
        s.wait_gone(box)
        check(near(s.pixel(main, PREVIEW_CENTRE), (220, 20, 20)),
              "error box: shown for a broken file, closed with OK, the photo stays")

        # Colour dialog of the frame colour swatch.
        s.click(main, SHAPE1)
        colours = s.wait_window("Select Color")
        s.focus(colours)
        s.key("alt+h")
        s.key("ctrl+a")
        s.type("#00ff00")
        s.key("Return")
        s.wait_gone(colours)
        s.wait("a green swatch", lambda: near(s.pixel(main, SHAPE1), (0, 255, 0), 10))
        check(True, "colour dialog: the swatch took the chosen colour")

        # Font dialog, cancelled: nothing changes.
        panel_before = s.grab(main, STATUS_PANEL_2)
        s.click(main, FONT_BUTTON)
        fonts = s.wait_window("Font")
        s.focus(fonts)
        s.key("alt+f")
        s.type("DejaVu Serif")
        s.key("Escape")
        s.wait_gone(fonts)
        time.sleep(0.5)
        check(s.grab(main, STATUS_PANEL_2) == panel_before, "font dialog: cancel leaves status panel 2 alone")

        # Font dialog: face, size, underline and colour.
        s.click(main, FONT_BUTTON)
        fonts = s.wait_window("Font")
        s.focus(fonts)
        s.key("alt+f")
        s.type("Liberation Serif")
        s.key("alt+s")
        s.key("ctrl+a")
        s.type("20")
        s.key("alt+u")
        s.key("alt+c")
        colours = s.wait_window("Select Color")
        s.focus(colours)
        s.key("alt+h")
        s.key("ctrl+a")
        s.type("#0000ff")
        s.key("Return")
        s.wait_gone(colours)
        time.sleep(0.5)
        check(s.grab(main, STATUS_PANEL_2) == panel_before, "font dialog: nothing changes before OK")
        s.focus(fonts)
        s.key("Return")
        s.wait_gone(fonts)
        s.wait("status panel 2 to show the new font", lambda: s.grab(main, STATUS_PANEL_2) != panel_before)
        check(True, "font dialog: status panel 2 follows OK")

        s.close(main)
        code = proc.wait(timeout=TIMEOUT)
        check(code == 0, "the program ended cleanly after a close request (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "lumivast", "lumivast.00f"), "rb") as f:
        record = f.read()
    check(len(record) == 104, "settings record written (%d bytes)" % len(record))
    height, = struct.unpack_from("<i", record, 0)
    weight, = struct.unpack_from("<i", record, 16)
    face = record[28:60].split(b"\0")[0].decode("latin-1")
    font_colour, = struct.unpack_from("<i", record, 60)
    frame_colour, = struct.unpack_from("<i", record, 78)
    # Liberation Serif comes with fonts-liberation2 (scripts/setup.sh).
    check(face == "Liberation Serif", "caption face is %r" % face)
    # 20 points at X's 96 pixels per inch.
    check(height == -27, "caption height is %d (-27 for 20 pt)" % height)
    check(weight == 400 and record[20] == 0 and record[21] == 1 and record[22] == 0,
          "caption style: regular, upright, underlined, not struck out")
    check(font_colour == 0xFF0000, "caption colour is $%08X (blue)" % font_colour)
    check(frame_colour == 0x00FF00, "frame colour is $%08X (green)" % frame_colour)


if __name__ == "__main__":
    sys.exit(run_script(run))
