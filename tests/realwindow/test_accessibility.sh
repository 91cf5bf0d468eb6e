#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the real window over the accessibility bus (AT-SPI) as a screen
# reader does, under a virtual X server with its own D-Bus session; see
# atspi_names.py. Skipped (exit 77) when the bus or its Python client is not
# installed. Every wait is bounded.
# Usage: test_accessibility.sh path/to/lumivast
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
if ! command -v dbus-run-session >/dev/null || ! [ -x /usr/libexec/at-spi-bus-launcher ] ||
    ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: the AT-SPI bus (at-spi2-core, python3-pyatspi, dbus) is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy in a folder of our own and the per-user options in it too, so the
# test reads the defaults and leaves nothing behind.
cp "$program" "$work/lumivast"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
timeout -k 5 100 xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session -- "$python" "$here/atspi_names.py" "$work/lumivast"
