#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Starts the real program and reads its main window over the AT-SPI bus, as
a screen reader would: every control a user can reach must speak a name, the
names are the ones expected, and the commands announce their Alt+letter.

Usage: atspi_names.py path/to/lumivast   (inside a D-Bus session and an X
server, with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). Bounded waits throughout.
"""
import subprocess
import sys
import time

import pyatspi

EXPECTED = [
    "Source", "Source folder", "Photos in the source folder", "Include subfolders", "Skip damaged photos and go on",
    "Skip photos already saved", "Destination",
    "Destination folder", "Saving options", "Use source file name", "Compress JPEG",
    "Save format", "JPEG quality", "Save as PNG", "New file name", "Preview", "Show viewer", "Presets",
    "Caption", "Stamp rating", "Turn left", "Turn right", "Process",
    "Reload", "Add text", "SAVE", "AUTO", "ABORT", "Resize", "Size in pixels",
    "Options", "Max", "Frame and border", "Border width in pixels", "Border type",
    "Ragged", "Add text area", "Frame colour: white", "Text position", "Center",
    "Font",
]
# Command name -> the mnemonic a screen reader announces.
MNEMONICS = {"Source": "s", "Destination": "d", "Font": "f", "Process": "p",
             "Reload": "r", "Add text": "t", "SAVE": "v", "AUTO": "a", "ABORT": "b", "Presets": "e"}
INTERACTIVE = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
               pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT,
               pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LIST,
               pyatspi.ROLE_TOGGLE_BUTTON}


def find_window(deadline):
    desktop = pyatspi.Registry.getDesktop(0)
    while time.monotonic() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != "lumivast":
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.name == "lumivast" and window.childCount > 0:
                    return window
        time.sleep(0.2)
    return None


def walk(node, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 12 or len(out) > 2000:
        return out
    out.append(node)
    # The file list's rows are not controls of their own here.
    if node.getRole() == pyatspi.ROLE_LIST:
        return out
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)
    return out


def key_binding(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    return ";".join(action.getKeyBinding(i) for i in range(action.nActions))


def main():
    program = sys.argv[1]
    proc = subprocess.Popen([program])
    failures = []
    try:
        window = find_window(time.monotonic() + 30)
        if window is None:
            print("the window never showed up on the accessibility bus")
            return 1
        # The names arrive once the window has laid itself out.
        deadline = time.monotonic() + 20
        while True:
            nodes = walk(window)
            names = [n.name for n in nodes]
            missing = [e for e in EXPECTED if e not in names]
            if not missing or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        for e in missing:
            failures.append("no control speaks %r" % e)
        for n in nodes:
            state = n.getState()
            if n.getRole() in INTERACTIVE and state.contains(pyatspi.STATE_SHOWING) and not n.name.strip():
                # An editable combo box's own edit speaks through the box.
                parent = n.parent
                if n.getRole() == pyatspi.ROLE_TEXT and parent is not None and parent.getRole() in (
                        pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON):
                    continue
                failures.append("a shown %s has no name" % n.getRoleName())
        roles = {n.name: n.getRole() for n in nodes}
        for name, role in (("Max", pyatspi.ROLE_RADIO_BUTTON), ("Frame colour: white", pyatspi.ROLE_PUSH_BUTTON),
                           ("Preview", pyatspi.ROLE_IMAGE)):
            if name in roles and roles[name] != role:
                failures.append("%r is a %s" % (name, pyatspi.Role(roles[name]).__str__()))
        # The rating box speaks its name and its label (never its text,
        # "NO"), and its value is the rating.
        # The format box speaks its name too, and the format as its value.
        combos = [n for n in nodes if n.getRole() == pyatspi.ROLE_COMBO_BOX]
        if sorted(c.name for c in combos) != ["Rate", "Save format"]:
            failures.append("the combo boxes are named %r" % [c.name for c in combos])
        combos = [c for c in combos if c.name == "Rate"]
        labels = [t.name for c in combos for r in c.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        if labels != ["Rate"]:
            failures.append("the rating box is labelled by %r" % labels)
        for c in combos:
            try:
                value = c.queryValue()
                rating = (value.currentValue, value.minimumValue, value.maximumValue)
            except NotImplementedError:
                rating = None
            if rating != (0, 0, 5):
                failures.append("the rating box's value (current, least, most) is %r, not (0, 0, 5)" % (rating,))
        buttons = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        for name, letter in MNEMONICS.items():
            if name in buttons and not buttons[name].getState().contains(pyatspi.STATE_ENABLED):
                # Qt offers no actions, so no key binding, for a disabled
                # button (AUTO and ABORT without checked files).
                print("  (%s is disabled: no key binding to read)" % name)
                continue
            binding = key_binding(buttons[name]) if name in buttons else ""
            if not binding.lower().endswith("+" + letter):
                failures.append("%s announces no Alt+%s (key binding %r)" % (name, letter.upper(), binding))
        shown = sum(1 for n in nodes if n.getState().contains(pyatspi.STATE_SHOWING))
        print("read %d accessible objects (%d shown), %d expected names" % (len(nodes), shown, len(EXPECTED)))
        for n in nodes:
            if n.name and n.getRole() in INTERACTIVE | {pyatspi.ROLE_PANEL, pyatspi.ROLE_IMAGE}:
                print("  %-14s %-32r %s" % (n.getRoleName(), n.name, key_binding(n)))
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
