#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Waits for a top-level X window with the given title and asks it to close
the way a window manager does (a WM_DELETE_WINDOW client message).

Usage: close_window.py TITLE SECONDS"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import Failure, Screen  # noqa: E402


def main():
    title, timeout = sys.argv[1], float(sys.argv[2])
    s = Screen()
    try:
        window = s.wait_window(title, timeout=timeout)
    except Failure:
        print(f"no window titled {title!r} appeared", file=sys.stderr)
        return 1
    # A user sees the window before closing it: a close request sent the
    # moment the window maps can come before the program is ready for it.
    time.sleep(1.0)
    geometry = window.get_geometry()
    print(f"window {title!r} is up: {geometry.width}x{geometry.height}")
    s.close(window)
    try:
        s.wait_gone(window)
    except Failure:
        print(f"window {title!r} still shown after the close request", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
