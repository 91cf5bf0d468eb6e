#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A large progressive photo in the real program under a virtual X server (see
# progressive_preview.py): clicked cold, previewed upright.
# Usage: test_progressive_preview.sh path/to/lumivast
set -euo pipefail
. "$(dirname "$0")/common.sh"
start_x_server
timeout -k 5 90 /usr/bin/python3 "$here/progressive_preview.py" "$work/lumivast" "$work"
