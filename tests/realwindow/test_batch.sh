#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The batch run of the real program under a virtual X server (see batch.py):
# AUTO clicked twice saves each photo once; Overwrite asks, and keeps the
# originals in the Trash.
# Usage: test_batch.sh path/to/lumivast
. "$(dirname "$0")/common.sh"
start_x_server
/usr/bin/python3 "$here/batch.py" "$work/lumivast" "$work"
