#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program in a real X server, waits for its window, closes it
# with a real close request and checks that it ended cleanly and wrote its
# settings on the way out. Catches a missing platform plugin or resource.
# Usage: test_realwindow.sh path/to/lumivast
. "$(dirname "$0")/common.sh"
# Run a copy in a read-only folder of our own, as an installed program runs:
# the options must go to the per-user folder, never beside the executable,
# and closing must not stop at an error box.
mkdir "$work/bin"
mv "$work/lumivast" "$work/bin/lumivast"
chmod 555 "$work/bin"
start_x_server
"$work/bin/lumivast" &
pid=$!
/usr/bin/python3 "$here/close_window.py" lumivast 30 || { kill $pid; exit 1; }
for i in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
if kill -0 $pid 2>/dev/null; then echo "still running after the close request"; kill $pid; exit 1; fi
wait $pid
settings="$XDG_CONFIG_HOME/lumivast/lumivast.00f"
test ! -e "$work/bin/lumivast.00f" || { echo "settings written beside the executable"; exit 1; }
test -f "$settings" || { echo "no settings file written at close in $settings"; exit 1; }
echo "closed cleanly; settings file is $(stat -c %s "$settings") bytes"
