#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# AUTO's two rules in the real program under a virtual X server (see
# keepgoing.py): ticked, a run over a cut photo and one saved before saves
# the others, says so in panel 4 (read over the accessibility bus in a D-Bus
# session of the test's own) and keeps the rules for the next start. Without
# the bus the files are checked and the test is skipped (77). Every wait is
# bounded.
# Usage: test_keepgoing.sh path/to/lumivast
set -euo pipefail
python=/usr/bin/python3
. "$(dirname "$0")/common.sh"
start_x_server
if command -v dbus-run-session >/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] &&
    "$python" -c 'import pyatspi' 2>/dev/null; then
    timeout -k 5 100 dbus-run-session -- "$python" "$here/keepgoing.py" "$work/lumivast" "$work"
else
    timeout -k 5 100 "$python" "$here/keepgoing.py" "$work/lumivast" "$work" --no-atspi
fi
