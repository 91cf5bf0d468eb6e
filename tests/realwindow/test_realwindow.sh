#!/usr/bin/env bash
# Starts the real program in a real X server, waits for its window, closes it
# with a real close request and checks that it ended cleanly and wrote its
# settings on the way out. Catches a missing platform plugin or resource.
# Usage: test_realwindow.sh path/to/lumivast
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings file lives beside the executable: run a copy in a folder of
# our own so the test leaves nothing behind.
cp "$program" "$work/lumivast"
export -n QT_QPA_PLATFORM
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1/lumivast" & pid=$!
    /usr/bin/python3 "$2/close_window.py" lumivast 30 || { kill $pid; exit 1; }
    for i in $(seq 1 300); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then echo "still running after the close request"; kill $pid; exit 1; fi
    wait $pid
' _ "$work" "$here"
test -f "$work/lumivast.00f" || { echo "no settings file written at close"; exit 1; }
echo "closed cleanly; settings file is $(stat -c %s "$work/lumivast.00f") bytes"
