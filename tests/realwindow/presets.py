#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Presets round-tripped through the real window, driven through the X
server as a user would:

  saved    "Ragged" picked with the mouse; Alt+E opens the presets, a name
           with a slash typed and Enter saves them: the file under the
           user's config folder has the slash escaped and says
           border-type=ragged
  applied  "None" picked; the preset chosen in the list (Alt+P, Down) and
           Enter applies it and closes the dialog; closed, the window's
           settings record says Ragged again
  renamed  after a new start, the preset given a new name (Alt+N, Alt+R)
  deleted  and deleted (Alt+D, Yes in the question box): the folder is
           empty

Usage: presets.py PROGRAM WORKDIR (inside an X server; test_presets.sh
starts one). With a third argument, a screenshot of the dialog is written
there.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import Screen, check, run_script  # noqa: E402

# Places in the main window's client area (the window's fixed layout): the
# items of "Border type" (TntPanel1, TntGroupBox2, Borders).
BORDER_NONE = (934, 241)
BORDER_RAGGED = (934, 283)
DIALOG = "Presets"
BORDER_OFFSET = 82  # the border type in the 104-byte settings record


def config(*parts):
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "lumivast", *parts)


def presets():
    folder = config("presets")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def start(s, program, work):
    proc = subprocess.Popen([program], cwd=work)
    main = s.wait_window("lumivast")
    time.sleep(0.5)
    return proc, main


def close(s, main, proc):
    s.close(main)
    code = proc.wait(timeout=20)
    check(code == 0, "the program ended cleanly (exit code %d)" % code)


def open_presets(s, main):
    s.focus(main)
    s.key("alt+e")
    dialog = s.wait_window(DIALOG)
    s.focus(dialog)
    return dialog


def border_stored():
    with open(config("lumivast.00f"), "rb") as f:
        return f.read()[BORDER_OFFSET]


def run(program, work):
    shot = sys.argv[3] if len(sys.argv) > 3 else None
    s = Screen()
    proc, main = start(s, program, work)
    try:
        s.click(main, BORDER_RAGGED)
        dialog = open_presets(s, main)
        s.type("web/ragged 2")
        s.key("Return")
        s.wait("the preset saved", lambda: presets() == ["web%2Fragged 2.ini"])
        if shot:
            time.sleep(0.5)
            subprocess.run(["import", "-window", hex(dialog.id), shot], check=False)
        with open(config("presets", "web%2Fragged 2.ini")) as f:
            text = f.read()
        check("[preset]\n" in text and "\nborder-type=ragged\n" in text and "\nsize=1000\n" in text,
              "the preset says the window's options: %r" % text)
        s.key("Escape")
        s.wait_gone(dialog)

        s.click(main, BORDER_NONE)
        dialog = open_presets(s, main)
        s.key("alt+p")
        s.key("Down")
        s.key("Return")
        s.wait_gone(dialog)
        close(s, main, proc)
        check(border_stored() == 2, "the preset applied: the record keeps Ragged (%d)" % border_stored())

        proc, main = start(s, program, work)
        dialog = open_presets(s, main)
        s.key("alt+p")
        s.key("Down")
        s.key("alt+n")
        s.key("ctrl+a")
        s.type("print")
        s.key("alt+r")
        s.wait("the preset renamed", lambda: presets() == ["print.ini"])
        with open(config("presets", "print.ini")) as f:
            check(f.read() == text, "renamed, the preset is unchanged")
        s.key("alt+d")
        question = s.wait_window("lumivast", exclude=[main])
        s.focus(question)
        s.key("alt+y")
        s.wait("the preset deleted", lambda: presets() == [])
        s.focus(dialog)
        s.key("Escape")
        s.wait_gone(dialog)
        close(s, main, proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_script(run))
