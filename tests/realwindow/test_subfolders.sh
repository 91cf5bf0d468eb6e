#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "Include subfolders" in the real program under a virtual X server (see
# subfolders.py): ticked with its key, AUTO over a two-level tree keeps the
# tree under the destination, and the option is kept for the next start.
# Every wait is bounded.
# Usage: test_subfolders.sh path/to/lumivast
set -euo pipefail
. "$(dirname "$0")/common.sh"
start_x_server
timeout -k 5 100 /usr/bin/python3 "$here/subfolders.py" "$work/lumivast" "$work"
