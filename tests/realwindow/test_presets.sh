#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Presets saved, applied, renamed and deleted in the real program under a
# virtual X server (see presets.py). Every wait is bounded.
# Usage: test_presets.sh path/to/lumivast [SCREENSHOT.png]
set -euo pipefail
. "$(dirname "$0")/common.sh"
start_x_server
timeout -k 5 100 /usr/bin/python3 "$here/presets.py" "$work/lumivast" "$work" ${2:+"$2"}
