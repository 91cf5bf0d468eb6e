#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the real window over the accessibility bus (AT-SPI) as a screen
# reader does, under a virtual X server with its own D-Bus session; see
# atspi_names.py. Skipped (exit 77) when the bus or its Python client is not
# installed. Every wait is bounded.
# Usage: test_accessibility.sh path/to/lumivast
set -euo pipefail
python=/usr/bin/python3
if ! command -v dbus-run-session >/dev/null || ! [ -x /usr/libexec/at-spi-bus-launcher ] ||
    ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: the AT-SPI bus (at-spi2-core, python3-pyatspi, dbus) is not installed"
    exit 77
fi
. "$(dirname "$0")/common.sh"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
start_x_server
timeout -k 5 100 dbus-run-session -- "$python" "$here/atspi_names.py" "$work/lumivast"
