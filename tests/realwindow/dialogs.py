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

Usage: dialogs.py PROGRAM WORKDIR (run inside an X server, e.g. xvfb-run).
The settings record is read from $XDG_CONFIG_HOME/lumivast (the per-user
options of an installed program).
"""
import base64
import os
import struct
import subprocess
import sys
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

TIMEOUT = 20.0

# Places in the main window's client area (the window's fixed layout).
SOURCE_BUTTON = (62, 35)
LIST_ROW_1 = (62, 80)            # the second file of the list
PREVIEW_CENTRE = (661, 191)
SHAPE1 = (1013, 335)             # the frame colour swatch
FONT_BUTTON = (972, 485)
STATUS_PANEL_2 = (482, 523, 256, 17)  # x, y, w, h inside panel 2

# A 64 x 48 red JPEG (220, 20, 20), made for this test.
RED_JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsK"
    "CwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQUFBQU"
    "FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBT/wAARCAAwAEADASIA"
    "AhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAj/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFgEB"
    "AQEAAAAAAAAAAAAAAAAAAAcJ/8QAFBEBAAAAAAAAAAAAAAAAAAAAAP/aAAwDAQACEQMRAD8An8BJ"
    "GhYAAAAAAAAAAAAAAAAAAAAAD//Z")

# Characters typed here that have no keysym of the same name.
KEYSYM_NAMES = {" ": "space", "#": "numbersign", "/": "slash", ".": "period",
                "-": "minus", "_": "underscore"}


class Failure(Exception):
    pass


class Screen:
    def __init__(self):
        self.dpy = display.Display()
        self.root = self.dpy.screen().root
        self.utf8 = self.dpy.intern_atom("UTF8_STRING")
        self.net_wm_name = self.dpy.intern_atom("_NET_WM_NAME")

    def title(self, window):
        prop = window.get_full_property(self.net_wm_name, self.utf8)
        if prop:
            return prop.value.decode(errors="replace")
        name = window.get_wm_name()
        return name.decode(errors="replace") if isinstance(name, bytes) else name

    def windows(self, title):
        """Viewable windows with that title, anywhere in the tree."""
        found, stack = [], [self.root]
        while stack:
            w = stack.pop()
            try:
                if self.title(w) == title and w.get_attributes().map_state == X.IsViewable:
                    found.append(w)
                stack.extend(w.query_tree().children)
            except Exception:
                pass
        return found

    def wait(self, what, predicate, timeout=TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            result = predicate()
            if result:
                return result
            time.sleep(0.1)
        raise Failure("timed out waiting for " + what)

    def wait_window(self, title, exclude=()):
        ids = {w.id for w in exclude}

        def find():
            others = [w for w in self.windows(title) if w.id not in ids]
            return others[0] if others else None
        return self.wait("a window titled %r" % title, find)

    def wait_gone(self, window):
        def gone():
            try:
                return window.get_attributes().map_state != X.IsViewable
            except Exception:
                return True
        self.wait("window 0x%x to close" % window.id, gone)

    def focus(self, window):
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.dpy.sync()
        time.sleep(0.3)

    def origin(self, window):
        pos = window.translate_coords(self.root, 0, 0)
        return -pos.x, -pos.y

    def click(self, window, point):
        ox, oy = self.origin(window)
        xtest.fake_input(self.dpy, X.MotionNotify, x=ox + point[0], y=oy + point[1])
        xtest.fake_input(self.dpy, X.ButtonPress, 1)
        xtest.fake_input(self.dpy, X.ButtonRelease, 1)
        self.dpy.sync()
        time.sleep(0.2)

    def _keycode(self, keysym_name):
        keysym = XK.string_to_keysym(keysym_name)
        for code, index in self.dpy.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return code, index == 1
        raise Failure("no key for %r" % keysym_name)

    def _tap(self, code, modifiers):
        for m in modifiers:
            xtest.fake_input(self.dpy, X.KeyPress, m)
        xtest.fake_input(self.dpy, X.KeyPress, code)
        xtest.fake_input(self.dpy, X.KeyRelease, code)
        for m in reversed(modifiers):
            xtest.fake_input(self.dpy, X.KeyRelease, m)
        self.dpy.sync()
        time.sleep(0.03)

    def key(self, combo):
        """A key with modifiers, e.g. "alt+f", "ctrl+a", "Return"."""
        *mods, name = combo.split("+")
        names = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}
        codes = [self._keycode(names[m])[0] for m in mods]
        code, shifted = self._keycode(name)
        if shifted:
            codes.append(self._keycode("Shift_L")[0])
        self._tap(code, codes)
        time.sleep(0.2)

    def type(self, text):
        shift = self._keycode("Shift_L")[0]
        for ch in text:
            code, shifted = self._keycode(KEYSYM_NAMES.get(ch, ch))
            self._tap(code, [shift] if shifted else [])
        time.sleep(0.2)

    def grab(self, window, rect):
        ox, oy = self.origin(window)
        x, y, w, h = rect
        return self.root.get_image(ox + x, oy + y, w, h, X.ZPixmap, 0xFFFFFFFF).data

    def pixel(self, window, point):
        data = self.grab(window, (point[0], point[1], 1, 1))
        b, g, r = data[0], data[1], data[2]
        return r, g, b

    def close(self, window):
        wm_protocols = self.dpy.intern_atom("WM_PROTOCOLS")
        wm_delete = self.dpy.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                             data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.dpy.flush()


def near(colour, wanted, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message)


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
        s.click(main, SOURCE_BUTTON)
        folder = s.wait_window("Select source folder")
        s.focus(folder)
        s.key("ctrl+a")
        s.type(photos)
        s.key("Return")
        s.wait_gone(folder)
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


def main():
    program, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        run(program, work)
    except Failure as e:
        print("FAILED:", e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
