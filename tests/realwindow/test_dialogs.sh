#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens the real program's dialogs for real under a virtual X server and
# answers them as a user would (see dialogs.py): folder, error box, colour
# and font dialogs, then checks what they changed.
# Usage: test_dialogs.sh path/to/lumivast
. "$(dirname "$0")/common.sh"
start_x_server
/usr/bin/python3 "$here/dialogs.py" "$work/lumivast" "$work"
