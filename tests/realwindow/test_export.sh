#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The export options in the real program under a virtual X server (see
# export.py): set in their dialog by the keyboard, one photo processed and
# saved with them, and kept for the next start. Every wait is bounded.
# Usage: test_export.sh path/to/lumivast
set -euo pipefail
. "$(dirname "$0")/common.sh"
start_x_server
timeout -k 5 100 /usr/bin/python3 "$here/export.py" "$work/lumivast" "$work"
