#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the preview shows of a photo when it is clicked in the list, in the
real program driven through the X server as a user would:

  colour   the same green photo twice: plain.jpg without a profile is drawn
           as stored; adobe.jpg carries an Adobe RGB profile and is drawn
           through it, converted to the screen's sRGB, so it shows markedly
           more saturated (the file's own bytes stay as they are)
  damage   cut.jpg, its data cut off at three quarters, tells "cut.jpg is
           damaged: part of the picture is missing" in the rightmost status
           panel, read over the accessibility bus as a screen reader does

The photos and the profile are made here: a baseline JPEG of one colour
(xscreen.uniform_jpeg), an ICC v2 matrix/TRC profile with Adobe RGB's
colorants and gamma.

Usage: preview_colour.py PROGRAM WORKDIR [--no-atspi]
(inside an X server; test_preview_colour.sh starts one and, when the
accessibility bus is there, a D-Bus session). With --no-atspi the colour
part runs and the script then exits 77 (skipped): the notice was not read.
"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import Failure, SOURCE_DIALOG, Screen, check, choose_folder, near, run_script, uniform_jpeg  # noqa: E402

SOURCE_BUTTON = (62, 35)
LIST_X, LIST_Y0, ROW_HEIGHT = 62, 65, 15  # the middle of the list's first row
PREVIEW = (443, 17, 436, 349)              # the picture's area in the client
STORED = (90, 160, 90)
# STORED read as Adobe RGB (gamma 563/256) and shown on sRGB: its red goes
# below sRGB's gamut and is cut at 0.
AS_SRGB = (0, 161, 85)
SKIPPED = 77


# ---------------------------------------------------------------- fixtures

def adobe_rgb_profile():
    """An ICC v2 display profile: Adobe RGB's colorants adapted to D50, one
    gamma curve (563/256) shared by the three channels."""
    def xyz(x, y, z):
        return b"XYZ \0\0\0\0" + struct.pack(">iii", *(round(v * 65536) for v in (x, y, z)))

    text = b"Adobe RGB test profile\0"
    desc = b"desc\0\0\0\0" + struct.pack(">I", len(text)) + text + bytes(4 + 4 + 2 + 1 + 67)
    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, 563)
    tags = [(b"desc", desc), (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
            (b"rXYZ", xyz(0.60974, 0.31111, 0.01947)), (b"gXYZ", xyz(0.20528, 0.62567, 0.06087)),
            (b"bXYZ", xyz(0.14919, 0.06322, 0.74457)),
            (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table, data = b"", b""
    offset = 128 + 4 + 12 * len(tags)
    shared = {}
    for signature, body in tags:
        if body not in shared:
            shared[body] = offset + len(data)
            data += body + bytes(-len(body) % 4)
        table += signature + struct.pack(">II", shared[body], len(body))
    size = offset + len(data)
    header = (struct.pack(">I", size) + bytes(4) + struct.pack(">I", 0x02100000) +
              b"mntrRGB XYZ " + bytes(12) + b"acsp" + bytes(4 + 4 + 4 + 4 + 8 + 4) +
              struct.pack(">iii", *(round(v * 65536) for v in (0.9642, 1.0, 0.8249))))
    header += bytes(128 - len(header))
    return header + struct.pack(">I", len(tags)) + table + data


# ---------------------------------------------------------------- checks

def shown(s, main):
    """The width of the picture drawn in the preview (drawn at its own size,
    centred, when it fits) and its colour in the middle, when two looks a
    moment apart agree; else None."""
    x, y, w, h = PREVIEW
    looks = []
    for _ in range(2):
        row = s.grab(main, (x, y + h // 2, w, 1))
        pixels = [(row[i + 2], row[i + 1], row[i]) for i in range(0, 4 * w, 4)]
        looks.append((sum(1 for p in pixels if p != pixels[0]), pixels[w // 2]))
        time.sleep(0.1)
    return looks[0] if looks[0] == looks[1] else None


def click_photo(s, main, names, name, width):
    """Clicks name's row and waits for its picture, known by its width: the
    colour of its middle."""
    s.click(main, (LIST_X, LIST_Y0 + ROW_HEIGHT * names.index(name)))

    def arrived():
        look = shown(s, main)
        return look if look and look[0] == width else None
    return s.wait("%s in the preview" % name, arrived)[1]


def saturation(colour):
    return max(colour) - min(colour)


def notice_panel(s):
    """Status panel 4, the status bar's rightmost label, as the accessibility
    bus shows it (its name is its text)."""
    import pyatspi

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
        stack = [a for a in apps if a is not None and a.name == "lumivast"]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if node.getRole() == pyatspi.ROLE_STATUS_BAR:
                labels = [node.getChildAtIndex(i) for i in range(node.childCount)]
                labels = [n for n in labels if n is not None and n.getRole() == pyatspi.ROLE_LABEL]
                return max(labels, key=lambda n: n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x,
                           default=None)
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        return None
    return s.wait("the status bar on the accessibility bus", find)


def run(program, work):
    atspi = "--no-atspi" not in sys.argv
    photos = os.path.join(work, "photos")
    os.makedirs(photos)
    # Each photo has a width of its own, which tells which one the preview
    # shows. The cut one's data ends at three quarters of its file, inside
    # the scan.
    widths = {"plain.jpg": 320, "adobe.jpg": 288, "cut.jpg": 256}
    plain = uniform_jpeg(STORED, widths["plain.jpg"], 240)
    adobe = uniform_jpeg(STORED, widths["adobe.jpg"], 240, adobe_rgb_profile())
    cut = uniform_jpeg(STORED, widths["cut.jpg"], 240)
    for name, data in (("plain.jpg", plain), ("adobe.jpg", adobe), ("cut.jpg", cut[:len(cut) * 3 // 4])):
        with open(os.path.join(photos, name), "wb") as f:
            f.write(data)
    # The list shows the folder in name order (for these names, Python's own).
    names = sorted(n for n in os.listdir(photos) if not n.startswith("."))

    s = Screen()
    env = dict(os.environ)
    if atspi:
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
    proc = subprocess.Popen([program], cwd=work, env=env)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        stored = click_photo(s, main, names, "plain.jpg", widths["plain.jpg"])
        check(near(stored, STORED, 4), "plain.jpg drawn as stored: %s (stored %s)" % (stored, STORED))
        tagged = click_photo(s, main, names, "adobe.jpg", widths["adobe.jpg"])
        check(near(tagged, AS_SRGB, 10), "adobe.jpg drawn through its profile: %s (expected near %s)"
              % (tagged, AS_SRGB))
        check(saturation(tagged) >= saturation(stored) + 60,
              "adobe.jpg markedly more saturated than plain.jpg (max - min %d against %d)"
              % (saturation(tagged), saturation(stored)))
        with open(os.path.join(photos, "adobe.jpg"), "rb") as f:
            check(f.read() == adobe, "adobe.jpg's file is untouched")

        if atspi:
            panel = notice_panel(s)
            expected = "cut.jpg is damaged: part of the picture is missing"
            check(panel.name != expected, "no damage notice before cut.jpg is clicked (%r)" % panel.name)
        click_photo(s, main, names, "cut.jpg", widths["cut.jpg"])
        if atspi:
            try:
                s.wait("the damage notice", lambda: panel.name == expected)
            except Failure:
                pass
            check(panel.name == expected, "status panel 4 tells %r" % panel.name)
        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if not atspi:
        print("SKIP: the damage notice was not read (no accessibility bus)")
        sys.exit(SKIPPED)


if __name__ == "__main__":
    sys.exit(run_script(run))
