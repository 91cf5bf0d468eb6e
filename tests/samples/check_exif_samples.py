#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves every camera photo of the public EXIF sample collection
(scripts/fetch-exif-samples.sh) through `lumivast --batch --size 800` and
holds each output's EXIF to the rules for metadata, read back by exiftool:

  - the maker note is kept byte for byte, at the same place in the EXIF
    block (its offsets count from there), and exiftool decodes the same
    values from it;
  - the focal-plane resolutions follow the pixels: the sensor's size the
    EXIF states (pixels over resolution) is the source's;
  - exiftool -validate finds nothing wrong that it did not find in the
    source.

A camera photo is one whose EXIF names a Make and a Model. One lumivast
cannot read is skipped by the run (--keep-going) and counted, never lost
silently. Prints one line per photo and the figures; exits 77 (CTest's
skip) when the collection or exiftool is missing.

Usage: check_exif_samples.py LUMIVAST [SAMPLES]
SAMPLES defaults to $LUMIVAST_EXIF_SAMPLES, then .cache/exif-samples.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

# exiftool gives these maker-note tags as positions in the file, which
# move with the EXIF segment (the encoder's own JFIF comes first).
FILE_POSITIONS = ("Start", "Offset", "Offsets")

# Warnings about what lies outside the EXIF block and is not carried over
# by design (trailers after the image, other vendors' APPn segments), with
# the reason.
NOT_EXIF = {
    "Invalid original decision data": "a trailer after the image, which is not kept",
    "IPTCDigest is not current. XMP may be out of sync": "the IPTC digest was already stale; the trailers that hid it are not kept",
}


def exiftool(*args):
    return subprocess.run(["exiftool", *args], capture_output=True, text=True, check=False).stdout


def exif_block(path):
    """The TIFF bytes of the first APP1 "Exif" segment, or None."""
    data = open(path, "rb").read()
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker in (0xDA, 0xD9):
            return None
        if marker == 0xFF or marker == 0x01 or 0xD0 <= marker <= 0xD8:
            i += 1 if marker == 0xFF else 2
            continue
        length = struct.unpack(">H", data[i + 2 : i + 4])[0]
        payload = data[i + 4 : i + 2 + length]
        if marker == 0xE1 and payload.startswith(b"Exif\0"):
            return payload[6:]
        i += 2 + length
    return None


def maker_note(tiff):
    """(offset, bytes) of the EXIF IFD's MakerNote as its entry states them."""
    if not tiff or tiff[:2] not in (b"II", b"MM"):
        return None
    order = "<" if tiff[:2] == b"II" else ">"

    def u16(at):
        return struct.unpack(order + "H", tiff[at : at + 2])[0] if at + 2 <= len(tiff) else None

    def u32(at):
        return struct.unpack(order + "I", tiff[at : at + 4])[0] if at + 4 <= len(tiff) else None

    def entries(ifd):
        count = u16(ifd) if ifd is not None else None
        if not count or ifd + 2 + 12 * count > len(tiff):
            return {}
        return {u16(ifd + 2 + 12 * k): ifd + 2 + 12 * k for k in range(count)}

    exif = entries(u32(4)).get(0x8769)
    note = entries(u32(exif + 8)).get(0x927C) if exif is not None else None
    if note is None:
        return None
    size = u32(note + 4)
    at = u32(note + 8) if size > 4 else note + 8
    return at, tiff[at : at + size]


def by_file(paths, *args):
    """exiftool's JSON for many files in one run, by absolute path."""
    out = json.loads(exiftool("-j", "-n", "-G1", *args, *paths) or "[]")
    return {os.path.abspath(d["SourceFile"]): d for d in out}


def decoded_note(tags):
    return {k: v for k, v in tags.items()
            if k != "SourceFile" and not k.startswith("ExifIFD:") and not k.endswith(FILE_POSITIONS)}


def warnings(paths):
    """Each file's exiftool -validate warnings, in one run."""
    found, current, counted = {}, None, False
    for line in exiftool("-validate", "-warning", "-a", "-s", "-s", "-s", *paths).splitlines():
        if line.startswith("======== "):
            current, counted = found.setdefault(os.path.abspath(line[9:]), set()), False
        elif current is not None and not counted:
            counted = True  # the count ("3 Warnings (1 minor)") or "OK"
        elif current is not None and line and not line.endswith(("files read", "directories scanned")):
            current.add(line)
    return found


def bad_directory(warning):
    # "Bad InteropIFD directory" and "Bad InteropOffset SubDirectory start"
    # name one fault: the pointer led nowhere in the source already.
    for name in ("Interop", "GPS", "IFD1", "MakerNote", "ExifIFD"):
        if warning.startswith("Bad ") and name in warning:
            return name
    return None


def sensor(tags):
    """The sensor's extents the EXIF states, in its resolution unit."""
    try:
        w, h = tags["ExifIFD:ExifImageWidth"], tags["ExifIFD:ExifImageHeight"]
        x, y = tags["ExifIFD:FocalPlaneXResolution"], tags["ExifIFD:FocalPlaneYResolution"]
        return sorted((w / x, h / y))
    except (KeyError, TypeError, ZeroDivisionError):
        return None


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    samples = (sys.argv[2] if len(sys.argv) > 2 else None) or os.environ.get("LUMIVAST_EXIF_SAMPLES") or \
        os.path.join(here, "..", "..", ".cache", "exif-samples")
    if not os.path.isdir(samples):
        print(f"SKIP: no EXIF sample collection in {samples} (scripts/fetch-exif-samples.sh fetches it)")
        return SKIP
    if not shutil.which("exiftool"):
        print("SKIP: exiftool is not installed")
        return SKIP

    sources = sorted(os.path.join(root, f) for root, _, files in os.walk(samples) for f in files
                     if f.lower().endswith((".jpg", ".jpeg")))
    info = {os.path.abspath(d["SourceFile"]): d for d in json.loads(exiftool(
        "-j", "-n", "-G1", "-IFD0:Make", "-IFD0:Model", *sources) or "[]")}
    cameras = [s for s in sources if info.get(os.path.abspath(s), {}).get("IFD0:Make")
               and info.get(os.path.abspath(s), {}).get("IFD0:Model")]
    if not cameras:
        print(f"SKIP: no camera photo in {samples}")
        return SKIP

    failures, unread = [], []
    counts = {"maker notes": 0, "focal planes": 0, "validated": 0}
    with tempfile.TemporaryDirectory() as work:
        src, out, home = (os.path.join(work, d) for d in ("src", "out", "home"))
        for d in (src, out, home):
            os.makedirs(d)
        names = {}
        for s in cameras:
            name = os.path.basename(os.path.dirname(s)) + "-" + os.path.basename(s)
            names[name] = s
            shutil.copy(s, os.path.join(src, name))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), QT_QPA_PLATFORM="offscreen")
        run = subprocess.run([program, "--batch", src, "--dest", out, "--size", "800", "--keep-going"],
                             capture_output=True, text=True, env=env, check=False)
        pairs = [(name, source, os.path.join(out, name)) for name, source in sorted(names.items())]
        written = [p for p in pairs if os.path.exists(p[2])]
        for name, _, _ in pairs:
            if (name, names[name], os.path.join(out, name)) in written:
                continue
            if f"{name} skipped" in run.stderr:
                unread.append(name)
            else:
                failures.append(f"{name}: no output and not reported skipped")
        files = [f for _, source, output in written for f in (source, output)]
        tags = by_file(files, "-a", "-MakerNotes:all", "-ExifIFD:ExifImageWidth", "-ExifIFD:ExifImageHeight",
                       "-ExifIFD:FocalPlaneXResolution", "-ExifIFD:FocalPlaneYResolution")
        found = warnings(files)
        for name, source, output in written:
            problems = []
            old_tags, new_tags = tags.get(os.path.abspath(source), {}), tags.get(os.path.abspath(output), {})
            before, after = maker_note(exif_block(source)), maker_note(exif_block(output))
            if before:
                counts["maker notes"] += 1
                if after != before:
                    problems.append("maker note bytes or place changed")
                elif decoded_note(old_tags) != decoded_note(new_tags):
                    problems.append("maker note decodes differently")
            old, new = sensor(old_tags), sensor(new_tags)
            if old:
                counts["focal planes"] += 1
                if not new or any(not math.isclose(a, b, rel_tol=1e-3) for a, b in zip(old, new)):
                    problems.append(f"focal-plane sensor size {old} became {new}")
            had = found.get(os.path.abspath(source), set())
            excused = {bad_directory(w) for w in had} - {None}
            new_warnings = sorted(w for w in found.get(os.path.abspath(output), set()) - had
                                  if w not in NOT_EXIF and bad_directory(w) not in excused)
            counts["validated"] += 1
            if new_warnings:
                problems.append("new warnings: " + "; ".join(new_warnings))
            print(f"{name}: {'; '.join(problems) if problems else 'ok'}")
            if problems:
                failures.append(f"{name}: {'; '.join(problems)}")

    print(f"{len(cameras)} camera photos of {len(sources)} files; {len(cameras) - len(unread)} saved, "
          f"{len(unread)} not readable as photos ({', '.join(unread) or 'none'}); "
          f"{counts['maker notes']} maker notes, {counts['focal planes']} focal planes, "
          f"{counts['validated']} validated; {len(failures)} failed")
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
