# SPDX-License-Identifier: GPL-3.0-or-later
# What the real-window tests share; sourced by test_*.sh with the program's
# path as their first argument:
#
#   . "$(dirname "$0")/common.sh"
#   start_x_server
#   /usr/bin/python3 "$here/script.py" "$work/lumivast" "$work"
#
# Sets program (the program's absolute path), here (this folder) and work (a
# temporary folder, removed on exit, holding a copy of the program as
# $work/lumivast), points the per-user options into $work/config so the test
# starts from the defaults and leaves nothing behind, and takes the offscreen
# platform away so the program opens a real window.
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    # A test may have left read-only folders behind.
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/lumivast"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM

# Starts a virtual X server of the test's own and points DISPLAY at it. The
# server picks a free display number itself (-displayfd) and tells it once it
# accepts clients, so tests running side by side never meet on one display.
start_x_server() {
    local fifo="$work/display" number=""
    mkfifo "$fifo"
    # -noreset: an X server resets when its last client leaves, and refuses
    # connections meanwhile; the AT-SPI bus launcher connects and leaves just
    # before the program starts, which then sometimes found no display.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 20 number <"$fifo" || true
    if [ -z "$number" ]; then
        echo "Xvfb did not start:"
        cat "$work/xvfb.log"
        return 1
    fi
    export DISPLAY=":$number"
}
