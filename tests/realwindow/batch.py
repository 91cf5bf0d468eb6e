#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The batch run in the real program, driven through the X server as a user
would (XTEST clicks and keys, no window manager):

  AUTO twice   AUTO is clicked twice in a row; the second click waits in the
               queue while the run works and must do nothing: each checked
               photo is saved exactly once, and the title is "lumivast"
               again afterwards
  Overwrite    "Overwrite original file": AUTO asks first; Escape answers
               No (nothing replaced, nothing in the Trash), Alt+Y replaces
               every checked photo and leaves its original, byte for byte,
               in the Trash (XDG_DATA_HOME points into the work folder)

Usage: batch.py PROGRAM WORKDIR (inside an X server: test_batch.sh starts one).
"""
import os
import subprocess
import sys
import time

from Xlib import X
from Xlib.ext import xtest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import DESTINATION_DIALOG, RED_JPEG, SOURCE_DIALOG, Screen, check, choose_folder, run_script  # noqa: E402

# Places in the main window's client area (the window's fixed layout).
SOURCE_BUTTON = (62, 35)
DESTINATION_BUTTON = (62, 350)
LIST_ROW_0 = (62, 65)
USE_SOURCE_NAME = (36, 422)    # SaveName item 1: first column, second row
OVERWRITE = (229, 422)         # SaveName item 3: second column, second row
AUTO = (770, 486)
PHOTOS = 6


def double_click_button(s, window, point):
    """Two separate clicks sent at once: the second is queued while the first runs."""
    ox, oy = s.origin(window)
    xtest.fake_input(s.dpy, X.MotionNotify, x=ox + point[0], y=oy + point[1])
    for _ in range(2):
        xtest.fake_input(s.dpy, X.ButtonPress, 1)
        xtest.fake_input(s.dpy, X.ButtonRelease, 1)
    s.dpy.sync()


def listing(folder):
    return sorted(n for n in os.listdir(folder) if not n.startswith("."))


def run(program, work):
    photos = os.path.join(work, "photos")
    out = os.path.join(work, "out")
    data = os.path.join(work, "data")
    os.makedirs(photos)
    os.makedirs(out)
    names = ["p%d.jpg" % i for i in range(1, PHOTOS + 1)]
    for name in names:
        with open(os.path.join(photos, name), "wb") as f:
            f.write(RED_JPEG)

    s = Screen()
    env = dict(os.environ, XDG_DATA_HOME=data)
    proc = subprocess.Popen([program], cwd=work, env=env)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        choose_folder(s, main, DESTINATION_BUTTON, out, DESTINATION_DIALOG)
        # Check every photo from the keyboard: Enter toggles, Down moves on.
        s.click(main, LIST_ROW_0)
        for _ in names:
            s.key("Return")
            s.key("Down")
        s.click(main, USE_SOURCE_NAME)

        double_click_button(s, main, AUTO)
        s.wait("%d saved photos" % PHOTOS, lambda: len(listing(out)) >= PHOTOS, timeout=60)
        s.wait("the title back to lumivast", lambda: s.title(main) == "lumivast", timeout=60)
        time.sleep(2.0)
        check(listing(out) == names, "AUTO twice: each checked photo saved once (%s)" % listing(out))

        # Overwrite: the question, answered No with Escape.
        s.click(main, OVERWRITE)
        s.click(main, AUTO)
        box = s.wait_window("lumivast", exclude=[main])
        s.focus(box)
        s.key("Escape")
        s.wait_gone(box)
        time.sleep(1.0)
        unchanged = all(open(os.path.join(photos, n), "rb").read() == RED_JPEG for n in names)
        check(unchanged and not os.path.exists(os.path.join(data, "Trash", "files", names[0])),
              "Overwrite, Escape: no original replaced, nothing in the Trash")

        # And Yes.
        s.click(main, AUTO)
        box = s.wait_window("lumivast", exclude=[main])
        s.focus(box)
        s.key("alt+y")
        s.wait_gone(box)
        trash = os.path.join(data, "Trash", "files")
        s.wait("the originals in the Trash",
               lambda: os.path.isdir(trash) and len(listing(trash)) == PHOTOS, timeout=60)
        s.wait("the title back to lumivast", lambda: s.title(main) == "lumivast", timeout=60)
        time.sleep(1.0)
        replaced = all(open(os.path.join(photos, n), "rb").read() != RED_JPEG for n in names)
        kept = all(open(os.path.join(trash, n), "rb").read() == RED_JPEG for n in names)
        check(replaced and kept, "Overwrite, Yes: every photo replaced, its original in the Trash byte for byte")
        info = open(os.path.join(data, "Trash", "info", names[0] + ".trashinfo")).read()
        check(("Path=%s\n" % os.path.join(photos, names[0])) in info, "the Trash knows where %s came from" % names[0])

        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_script(run))
