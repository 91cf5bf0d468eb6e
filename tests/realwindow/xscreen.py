#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the real-window scripts share: the X screen driven as a user would
drive it (XTEST clicks and keys, no window manager), finding windows by
title, the folder dialog, photos of one colour made here, checks that stop
the script, and the script's entry point.

    from xscreen import Screen, check, run_script

    def run(program, work):
        s = Screen()
        ...
        check(condition, "what was shown")

    if __name__ == "__main__":
        sys.exit(run_script(run))

Run inside an X server (the test_*.sh scripts start one).
"""
import base64
import os
import struct
import sys
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

TIMEOUT = 20.0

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

    def wait_window(self, title, exclude=(), timeout=TIMEOUT):
        ids = {w.id for w in exclude}

        def find():
            others = [w for w in self.windows(title) if w.id not in ids]
            return others[0] if others else None
        return self.wait("a window titled %r" % title, find, timeout)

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
        # A round trip, not a flush: a script that sends the request and
        # exits at once could otherwise leave before the server took it, and
        # the program then never hears of it (about one run in fifty).
        self.dpy.sync()


# ---------------------------------------------------------------- photos made here

def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def huffman_codes(counts, symbols):
    """Canonical codes (value, length) by symbol from a DHT's counts."""
    codes, code, k = {}, 0, 0
    for length, n in enumerate(counts, 1):
        for _ in range(n):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def uniform_jpeg(rgb, width, height, icc=None):
    """A baseline 4:4:4 JPEG of one colour. Quantisation 1 everywhere, so a
    block of sample v holds DC 8 * (v - 128) exactly; the first block of each
    component carries it, the rest a difference of 0 and the end of block."""
    r, g, b = rgb
    ycc = [round(0.299 * r + 0.587 * g + 0.114 * b),
           round(-0.168736 * r - 0.331264 * g + 0.5 * b + 128),
           round(0.5 * r - 0.418688 * g - 0.081312 * b + 128)]
    dc_counts = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    dc = huffman_codes(dc_counts, list(range(12)))
    ac_counts = [1] + [0] * 15  # the end of block alone, code "0"
    bits = []

    def put(value, length):
        bits.extend((value >> (length - 1 - i)) & 1 for i in range(length))

    first = True
    for _ in range((width // 8) * (height // 8)):
        for v in ycc:
            diff = 8 * (v - 128) if first else 0
            size = abs(diff).bit_length()
            put(*dc[size])
            if size:
                put(diff if diff > 0 else diff + (1 << size) - 1, size)
            put(0, 1)
        first = False
    bits.extend([1] * (-len(bits) % 8))
    scan = bytearray()
    for i in range(0, len(bits), 8):
        byte = int("".join(map(str, bits[i:i + 8])), 2)
        scan += bytes([byte, 0]) if byte == 0xFF else bytes([byte])

    out = b"\xFF\xD8" + segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
    if icc is not None:
        out += segment(0xE2, b"ICC_PROFILE\0\x01\x01" + icc)
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) +
                   b"".join(struct.pack(">BBB", c, 0x11, 0) for c in (1, 2, 3)))
    out += segment(0xC4, b"\x00" + bytes(dc_counts) + bytes(range(12)))
    out += segment(0xC4, b"\x10" + bytes(ac_counts) + b"\x00")
    out += segment(0xDA, b"\x03" + b"".join(struct.pack(">BB", c, 0) for c in (1, 2, 3)) + b"\x00\x3F\x00")
    return out + bytes(scan) + b"\xFF\xD9"


def near(colour, wanted, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message)


# The titles of the two folder dialogs.
SOURCE_DIALOG = "Select source folder"
DESTINATION_DIALOG = "Select destination folder"


def choose_folder(s, main, button, path, title):
    """Clicks a folder button of the main window and types the path into the
    folder dialog it opens, which must bear the title given."""
    s.click(main, button)
    try:
        dialog = s.wait_window(title, timeout=5.0)
    except Failure:
        # A click sent while a just-shown window is still settling (a slow
        # build under the sanitizers, a loaded machine) can be lost; a second
        # one is harmless, since the dialog is modal once it is up.
        s.click(main, button)
        dialog = s.wait_window(title)
    s.focus(dialog)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    s.wait_gone(dialog)


def run_script(run):
    """Calls run(PROGRAM, WORKDIR) with the command line's absolute paths;
    the exit code: 1 when a check failed."""
    program, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        run(program, work)
    except Failure as e:
        print("FAILED:", e, file=sys.stderr)
        return 1
    return 0
