#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The batch run of the real program under a virtual X server (see batch.py):
# AUTO clicked twice saves each photo once; Overwrite asks, and keeps the
# originals in the Trash.
# Usage: test_batch.sh path/to/lumivast
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/lumivast"
# The options (and the folders last chosen) go to a per-user folder: ours.
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$here/batch.py" "$work/lumivast" "$work"
