#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, testing and packaging lumivast needs on Debian 12
# (the validators desktop-file-utils and appstream, dpkg-dev and file for the
# .deb and lintian to check it, clang-format for the layout check). Safe to run again: apt-get only
# installs what is missing.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-base-dev-tools libgl-dev
          libjpeg62-turbo-dev zlib1g-dev libexiv2-dev liblcms2-dev
          xvfb xauth python3-xlib fonts-dejavu-core fonts-liberation2
          desktop-file-utils appstream dpkg-dev file)
# The accessibility test reads the window over the AT-SPI bus as a screen
# reader does: the bus itself, its Python client and a session D-Bus.
packages+=(at-spi2-core python3-pyatspi dbus-x11)
# scripts/check-format.sh holds the sources to .clang-format.
packages+=(clang-format)
# tests/core/test_srgb.cpp checks the conversion to sRGB against ImageMagick's.
packages+=(imagemagick)
# tests/install/test_firstrun.cpp runs the README's GNU parallel example.
packages+=(parallel)
# tests/install/test_package.cpp checks the .deb with lintian.
packages+=(lintian)
# Photos in other formats than JPEG are read through the distribution's
# decoders (libheif with its HEVC and AV1 decoders, libwebp, libtiff,
# libpng); WebP is written through libwebp and libwebpmux (libwebp-dev) and
# AVIF through libheif's AV1 encoder (aom, built into Debian's libheif). The
# tests make their fixtures with the encoders' own tools, read outputs back
# with independent decoders (dwebp from webp, avifdec from libavif-bin) and
# their metadata with exiftool.
packages+=(libheif-dev libwebp-dev libtiff-dev libpng-dev
           libheif-examples webp libtiff-tools libavif-bin libimage-exiftool-perl)
# tests/realwindow makes its progressive photo with cjpeg.
packages+=(libjpeg-turbo-progs)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing ${missing[*]}…"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
