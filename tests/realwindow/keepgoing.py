#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""AUTO's two rules in the real program, driven through the X server as a
user would:

  ticked   "Skip damaged photos and go on" with the mouse, "Skip photos
           already saved" with its Alt+L
  AUTO     over five photos, the third cut short (its data ends at three
           quarters) and the first in the destination already: the three
           others are saved under their own names, the saved one is left as
           it was and not saved again as "p1 [1].jpg", the cut one is
           skipped without an error box; status panel 4, read over the
           accessibility bus as a screen reader does, says so:
           "Done: 3 of 5 saved, 1 already saved, 1 skipped: p3_cut.jpg"
  kept     after a close, the options file beside the settings holds both,
           and the next start shows both ticked

Usage: keepgoing.py PROGRAM WORKDIR [--no-atspi]
(inside an X server; test_keepgoing.sh starts one and, when the
accessibility bus is there, a D-Bus session). With --no-atspi the files are
checked and the script then exits 77 (skipped): panel 4 was not read.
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
SKIP_DAMAGED = (60, 320)    # SkipDamagedChk, on its caption
USE_SOURCE_NAME = (36, 422)
AUTO = (770, 486)
SKIPPED = 77
DAMAGED_NAME = "Skip damaged photos and go on"
EXISTING_NAME = "Skip photos already saved"


def listing(folder):
    return sorted(n for n in os.listdir(folder) if not n.startswith("."))


def accessible(name_or_role):
    """The first node of the program on the accessibility bus that matches:
    a name, or a role (pyatspi.ROLE_*)."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    stack = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    stack = [a for a in stack if a is not None and a.name == "lumivast"]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        if node.name == name_or_role or node.getRole() == name_or_role:
            return node
        stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def notice_panel(s):
    """Status panel 4, the rightmost label of the status bar (its name is
    its text)."""
    import pyatspi

    def find():
        bar = accessible(pyatspi.ROLE_STATUS_BAR)
        if bar is None:
            return None
        labels = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
        labels = [n for n in labels if n is not None and n.getRole() == pyatspi.ROLE_LABEL]
        return max(labels, key=lambda n: n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x, default=None)
    return s.wait("the status bar on the accessibility bus", find)


def ticked(name):
    import pyatspi
    node = accessible(name)
    return node is not None and node.getState().contains(pyatspi.STATE_CHECKED)


def start(program, work, atspi):
    env = dict(os.environ)
    if atspi:
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
    return subprocess.Popen([program], cwd=work, env=env)


def close(s, main, proc):
    s.close(main)
    code = proc.wait(timeout=20)
    check(code == 0, "the program ended cleanly (exit code %d)" % code)


def run(program, work):
    atspi = "--no-atspi" not in sys.argv
    photos = os.path.join(work, "photos")
    out = os.path.join(work, "out")
    os.makedirs(photos)
    os.makedirs(out)
    names = ["p1.jpg", "p2.jpg", "p3_cut.jpg", "p4.jpg", "p5.jpg"]
    for i, name in enumerate(names):
        data = uniform_jpeg((40 * i, 120, 200 - 30 * i), 256, 240)
        with open(os.path.join(photos, name), "wb") as f:
            f.write(data[:len(data) * 3 // 4] if "cut" in name else data)
    saved_before = b"p1.jpg as an earlier run saved it"
    with open(os.path.join(out, "p1.jpg"), "wb") as f:
        f.write(saved_before)

    s = Screen()
    proc = start(program, work, atspi)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        choose_folder(s, main, DESTINATION_BUTTON, out, DESTINATION_DIALOG)
        s.click(main, LIST_ROW_0)
        for _ in names:
            s.key("Return")
            s.key("Down")
        s.click(main, USE_SOURCE_NAME)
        s.click(main, SKIP_DAMAGED)
        s.key("alt+l")
        if atspi:
            s.wait("both rules ticked", lambda: ticked(DAMAGED_NAME) and ticked(EXISTING_NAME))

        s.click(main, AUTO)
        wanted = ["p1.jpg", "p2.jpg", "p4.jpg", "p5.jpg"]
        s.wait("the photos saved", lambda: listing(out) == wanted, timeout=60)
        s.wait("the title back to lumivast", lambda: s.title(main) == "lumivast", timeout=60)
        time.sleep(1.0)
        check(listing(out) == wanted, "the three others saved, none twice, the cut one not (%s)" % listing(out))
        with open(os.path.join(out, "p1.jpg"), "rb") as f:
            check(f.read() == saved_before, "the photo saved before is left as it was")
        for name in ("p2.jpg", "p4.jpg", "p5.jpg"):
            with open(os.path.join(out, name), "rb") as f:
                check(f.read(2) == b"\xFF\xD8", "%s is a JPEG" % name)
        check(len(s.windows("lumivast")) == 1, "no error box")
        if atspi:
            panel = notice_panel(s)
            expected = "Done: 3 of 5 saved, 1 already saved, 1 skipped: p3_cut.jpg"
            try:
                s.wait("the outcome in panel 4", lambda: panel.name == expected)
            except Exception:
                pass
            check(panel.name == expected, "status panel 4 tells %r" % panel.name)
        close(s, main, proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    options = os.path.join(os.environ["XDG_CONFIG_HOME"], "lumivast", "lumivast-options.ini")
    with open(options) as f:
        text = f.read()
    check("skip-damaged=true\n" in text and "skip-existing=true\n" in text,
          "both rules kept beside the settings: %r" % text)
    if not atspi:
        print("SKIP: panel 4 and the ticks were not read (no accessibility bus)")
        sys.exit(SKIPPED)

    proc = start(program, work, atspi)
    try:
        main = s.wait_window("lumivast")
        try:
            s.wait("the rules on the accessibility bus", lambda: ticked(DAMAGED_NAME) and ticked(EXISTING_NAME))
        except Exception:
            pass
        check(ticked(DAMAGED_NAME) and ticked(EXISTING_NAME), "both rules ticked at the next start")
        close(s, main, proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_script(run))
