#!/usr/bin/env bash
# Opens the real program's dialogs for real under a virtual X server and
# answers them as a user would (see dialogs.py): folder, error box, colour
# and font dialogs, then checks what they changed.
# Usage: test_dialogs.sh path/to/lumivast
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings file lives beside the executable: run a copy in a folder of
# our own so the test leaves nothing behind.
cp "$program" "$work/lumivast"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$here/dialogs.py" "$work/lumivast" "$work"
