#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The export options in the real program, driven through the X server as a
user would:

  dialog   "Export options..." clicked; in its dialog, by the keyboard alone,
           Sharpen Standard, Convert to sRGB, Remove location, At most
           300 KB, Never a bigger file, Never enlarge, Whole output within
           the size, Write rating and caption; Enter (OK). A screenshot of
           the dialog is kept as export-dialog.png in the work folder
           ($LUMIVAST_KEEP_SHOTS names a folder to copy it to).
  export   Process and SAVE of a 256 x 240 photo carrying an Adobe RGB
           profile, under the window's defaults (Max 1000, a 15-pixel
           border, the text strip): never enlarged, it is saved at its own
           256 x 270, its green converted to sRGB's and written with the
           compact sRGB profile instead of the Adobe one.
  kept     after a close, every option is in the file beside the settings.

Usage: export.py PROGRAM WORKDIR (inside an X server; test_export.sh starts
one).
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from preview_colour import AS_SRGB, STORED, adobe_rgb_profile  # noqa: E402
from xscreen import DESTINATION_DIALOG, SOURCE_DIALOG, Screen, check, choose_folder, near, run_script, uniform_jpeg  # noqa: E402

# Places in the main window's client area (the window's fixed layout).
SOURCE_BUTTON = (62, 35)
DESTINATION_BUTTON = (62, 350)
USE_SOURCE_NAME = (36, 422)
EXPORT_BUTTON = (361, 486)
PROCESS = (479, 486)
SAVE = (697, 486)


def icc_of(jpeg):
    """The ICC profile of a JPEG's APP2 chunks (one chunk here), or None."""
    i = 2
    while i + 4 <= len(jpeg) and jpeg[i] == 0xFF and jpeg[i + 1] != 0xDA:
        length = int.from_bytes(jpeg[i + 2:i + 4], "big")
        payload = jpeg[i + 4:i + 2 + length]
        if jpeg[i + 1] == 0xE2 and payload.startswith(b"ICC_PROFILE\0"):
            return payload[14:]
        i += 2 + length
    return None


def identify(path, what):
    return subprocess.run(["convert", path, "-format", what, "info:"], check=True, capture_output=True,
                          text=True).stdout.strip()


def run(program, work):
    photos = os.path.join(work, "photos")
    out = os.path.join(work, "out")
    os.makedirs(photos)
    os.makedirs(out)
    profile = adobe_rgb_profile()
    with open(os.path.join(photos, "adobe.jpg"), "wb") as f:
        f.write(uniform_jpeg(STORED, 256, 240, profile))

    s = Screen()
    proc = subprocess.Popen([program], cwd=work)
    try:
        main = s.wait_window("lumivast")
        time.sleep(0.5)
        choose_folder(s, main, SOURCE_BUTTON, photos, SOURCE_DIALOG)
        choose_folder(s, main, DESTINATION_BUTTON, out, DESTINATION_DIALOG)
        s.click(main, USE_SOURCE_NAME)

        s.click(main, EXPORT_BUTTON)
        dialog = s.wait_window("Export options")
        s.focus(dialog)
        s.key("Down")
        s.key("Down")           # Sharpen: Standard
        s.key("alt+r")          # Convert to sRGB
        s.key("alt+m")
        s.key("Down")           # Metadata: Remove location
        s.key("alt+a")          # At most (300 KB)
        for combo in ("alt+v", "alt+e", "alt+w", "alt+t"):
            s.key(combo)
        time.sleep(0.3)
        shot = os.path.join(work, "export-dialog.png")
        subprocess.run(["import", "-window", hex(dialog.id), shot], check=True)
        if os.environ.get("LUMIVAST_KEEP_SHOTS"):
            shutil.copy(shot, os.environ["LUMIVAST_KEEP_SHOTS"])
        s.key("Return")
        s.wait_gone(dialog)

        s.click(main, PROCESS)
        s.click(main, SAVE)
        saved = os.path.join(out, "adobe.jpg")
        s.wait("the photo saved", lambda: os.path.exists(saved))
        time.sleep(0.5)
        check(len(s.windows("lumivast")) == 1, "no error box")
        s.close(main)
        code = proc.wait(timeout=20)
        check(code == 0, "the program ended cleanly (exit code %d)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    with open(saved, "rb") as f:
        data = f.read()
    size = identify(saved, "%wx%h")
    check(size == "256x270", "never enlarged: saved at its own size with the strip (%s)" % size)
    icc = icc_of(data)
    check(icc is not None and icc != profile and b"sRGB" in icc, "the compact sRGB profile instead of the Adobe one")
    pixel = identify(saved, "%[fx:round(255*p{128,120}.r)],%[fx:round(255*p{128,120}.g)],"
                            "%[fx:round(255*p{128,120}.b)]")
    values = tuple(int(v) for v in pixel.split(","))
    check(near(values, AS_SRGB, 4), "the green converted to sRGB: %s (expected near %s)" % (values, AS_SRGB))

    options = os.path.join(os.environ["XDG_CONFIG_HOME"], "lumivast", "lumivast-options.ini")
    with open(options) as f:
        text = f.read()
    for line in ("sharpen=standard", "srgb=true", "metadata=no-location", "max-kb=300", "quality-floor=40",
                 "never-bigger=true", "no-enlarge=true", "fit-whole=true", "write-rating-caption=true"):
        check(line + "\n" in text, "%s kept beside the settings" % line)


if __name__ == "__main__":
    sys.exit(run_script(run))
