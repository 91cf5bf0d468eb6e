#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A transparent PNG in the real program under a virtual X server (see
# transparency.py): previewed over white, processed and saved over the
# frame's red. Every wait is bounded.
# Usage: test_transparency.sh path/to/lumivast
set -euo pipefail
. "$(dirname "$0")/common.sh"
start_x_server
timeout -k 5 100 /usr/bin/python3 "$here/transparency.py" "$work/lumivast" "$work"
