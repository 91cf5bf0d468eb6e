#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Waits for a top-level X window with the given title and asks it to close
the way a window manager does (a WM_DELETE_WINDOW client message)."""
import sys
import time

from Xlib import X, Xatom, display, protocol


def find(dpy, title):
    root = dpy.screen().root
    stack = [root]
    while stack:
        w = stack.pop()
        try:
            name = w.get_wm_name()
            if name is None:
                prop = w.get_full_property(dpy.intern_atom("_NET_WM_NAME"), dpy.intern_atom("UTF8_STRING"))
                name = prop.value.decode() if prop else None
            if isinstance(name, bytes):
                name = name.decode(errors="replace")
            attrs = w.get_attributes()
            if name == title and attrs.map_state == X.IsViewable:
                return w
            stack.extend(w.query_tree().children)
        except Exception:
            pass
    return None


def main():
    title, timeout = sys.argv[1], float(sys.argv[2])
    dpy = display.Display()
    deadline = time.time() + timeout
    window = None
    while time.time() < deadline and window is None:
        window = find(dpy, title)
        if window is None:
            time.sleep(0.2)
    if window is None:
        print(f"no window titled {title!r} appeared", file=sys.stderr)
        return 1
    geometry = window.get_geometry()
    print(f"window {title!r} is up: {geometry.width}x{geometry.height}")
    wm_protocols = dpy.intern_atom("WM_PROTOCOLS")
    wm_delete = dpy.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    dpy.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
