#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A HEIC photo in the real program under a virtual X server (see
# heic_preview.py): listed, previewed upright and saved as a JPEG.
# Usage: test_heic_preview.sh path/to/lumivast path/to/make_format_fixture
set -euo pipefail
. "$(dirname "$0")/common.sh"
maker=$(readlink -f "$2")
start_x_server
timeout -k 5 90 /usr/bin/python3 "$here/heic_preview.py" "$work/lumivast" "$work" "$maker"
