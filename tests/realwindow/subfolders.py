#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
""""Include subfolders" in the real program, driven through the X server as
a user would:

  ticked   with its Alt+I, after the source is chosen: the list walks the
           tree (a link to a folder outside it is not followed)
  AUTO     every listed photo checked with Return and Down, named by its
           source name: each is saved into the same folder below the
           destination, the folders made for them, nothing for the link
  kept     after a close, the options file beside the settings holds it

Usage: subfolders.py PROGRAM WORKDIR (inside an X server:
test_subfolders.sh starts one).
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import DESTINATION_DIALOG, SOURCE_DIALOG, Screen, check, choose_folder, run_script, uniform_jpeg  # noqa: E402

# Places in the main window's client area (the window's fixed layout).
SOURCE_BUTTON = (62, 35)
DESTINATION_BUTTON = (62, 350)
LIST_ROW_0 = (62, 65)
USE_SOURCE_NAME = (36, 422)
AUTO = (770, 486)

TREE = ["a.jpg", "2024/b.jpg", "2024/June/c.jpg"]


def files_below(folder):
    found = []
    for top, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, name), folder) for name in files]
    return sorted(found)


def run(program, work):
    photos = os.path.join(work, "photos")
    out = os.path.join(work, "out")
    elsewhere = os.path.join(work, "elsewhere")
    for folder in (out, elsewhere, os.path.join(photos, "2024", "June")):
        os.makedirs(folder)
    for i, name in enumerate(TREE + ["../elsewhere/l.jpg"]):
        with open(os.path.join(photos, name), "wb") as f:
            f.write(uniform_jpeg((40 * i, 120, 200 - 30 * i), 160 + 16 * i, 120))
    os.symlink(elsewhere, os.path.join(photos, "link"))

    s = Screen()
    proc = subprocess.Popen([program], cwd=work)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        choose_folder(s, main, DESTINATION_BUTTON, out, DESTINATION_DIALOG)
        # A click into the list gives the window the keyboard; Alt+I then
        # ticks the box (and focuses it), so the list is clicked again.
        s.click(main, LIST_ROW_0)
        s.key("alt+i")
        s.click(main, LIST_ROW_0)
        for _ in TREE:
            s.key("Return")
            s.key("Down")
        s.click(main, USE_SOURCE_NAME)
        s.click(main, AUTO)
        s.wait("the tree saved", lambda: files_below(out) == sorted(TREE), timeout=60)
        s.wait("the title back to lumivast", lambda: s.title(main) == "lumivast", timeout=60)
        time.sleep(1.0)
        check(files_below(out) == sorted(TREE), "each photo saved in its folder below the destination (%s)"
              % files_below(out))
        for name in TREE:
            with open(os.path.join(out, name), "rb") as f:
                check(f.read(2) == b"\xFF\xD8", "%s is a JPEG" % name)
        check(len(s.windows("lumivast")) == 1, "no error box")
        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    options = os.path.join(os.environ["XDG_CONFIG_HOME"], "lumivast", "lumivast-options.ini")
    with open(options) as f:
        text = f.read()
    check("\nrecursive=true\n" in text, "the option kept beside the settings: %r" % text)


if __name__ == "__main__":
    sys.exit(run_script(run))
