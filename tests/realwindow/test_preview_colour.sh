#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The preview of the real program under a virtual X server (see
# preview_colour.py): a photo with an Adobe RGB profile is drawn through it,
# the same photo without one as stored; a cut photo tells its damage in the
# notice panel, read over the accessibility bus in a D-Bus session of the
# test's own. Without the bus the colour part runs and the test is skipped
# (77). Every wait is bounded.
# Usage: test_preview_colour.sh path/to/lumivast
set -euo pipefail
python=/usr/bin/python3
. "$(dirname "$0")/common.sh"
start_x_server
if command -v dbus-run-session >/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] &&
    "$python" -c 'import pyatspi' 2>/dev/null; then
    timeout -k 5 50 dbus-run-session -- "$python" "$here/preview_colour.py" "$work/lumivast" "$work"
else
    timeout -k 5 50 "$python" "$here/preview_colour.py" "$work/lumivast" "$work" --no-atspi
fi
