#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens the real program's dialogs for real under a virtual X server and
# answers them as a user would (see dialogs.py): folder, error box, colour
# and font dialogs, then checks what they changed.
# Usage: test_dialogs.sh path/to/lumivast
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy in a folder of our own, its per-user options in that folder too, so
# the test starts from the defaults and leaves nothing behind.
cp "$program" "$work/lumivast"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$here/dialogs.py" "$work/lumivast" "$work"
