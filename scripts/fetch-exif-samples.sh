#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches the public EXIF sample collection that tests/samples/ checks the
# metadata of saved photos against: the camera test photos shipped in the
# Debian source packages of two EXIF libraries (t/images of
# libimage-exiftool-perl, under Perl's terms: Artistic or GPL-1+;
# test/data of exiv2, GPL-2+). They come through apt-get's own source
# download from the machine's Debian mirror, checked against the signed
# archive index; nothing is installed and the system's apt lists are left
# alone (a list of sources of our own lives in a scratch folder).
#
# Usage: scripts/fetch-exif-samples.sh [DIR]   (default: .cache/exif-samples)
# DIR gets exiftool/ and exiv2/, JPEG files only. Never committed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$top/.cache/exif-samples}
packages=(libimage-exiftool-perl exiv2)

if [ -d "$dest/exiftool" ] && [ -d "$dest/exiv2" ]; then
    echo "The EXIF samples are in $dest already."
    exit 0
fi
command -v apt-get >/dev/null || { echo "apt-get is needed to fetch the EXIF samples" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"  # apt-get downloads as its own user
mkdir -p "$scratch/parts" "$scratch/lists/partial" "$scratch/download"
# The mirror of the machine's own Debian sources, for source packages.
mirror=$(grep -hoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
         head -n 1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}
cat >"$scratch/parts/sources.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$scratch/parts"
     -o Dir::State::Lists="$scratch/lists" -o Debug::NoLocking=1)
echo "Fetching the EXIF samples (${packages[*]}, about 36 MB)…"
apt-get "${apt[@]}" -qq update
(cd "$scratch/download" && apt-get "${apt[@]}" -qq source --download-only "${packages[@]}" 2>/dev/null)

mkdir -p "$scratch/out/exiftool" "$scratch/out/exiv2" "$scratch/x"
tar -xf "$scratch"/download/libimage-exiftool-perl_*.orig.tar.* -C "$scratch/x" --wildcards '*/t/images/*.jpg'
tar -xf "$scratch"/download/exiv2_*.orig.tar.* -C "$scratch/x" --wildcards '*/test/data/*.jpg'
find "$scratch/x" -path '*/t/images/*.jpg' -exec cp {} "$scratch/out/exiftool/" \;
find "$scratch/x" -path '*/test/data/*.jpg' -exec cp {} "$scratch/out/exiv2/" \;
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$scratch/out" "$dest"
echo "$(find "$dest" -name '*.jpg' | wc -l) sample files in $dest."
