#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program (only the program: the tests
# and benchmarks are left to scripts/test.sh) into build/ and starts lumivast.
# Arguments are passed on to lumivast, e.g. a folder of photos to open.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
if [ -x "$top/build/app/lumivast" ]; then
    echo "Building lumivast…"
else
    echo "Building lumivast (first time: a few minutes)…"
fi
bash "$top/scripts/build.sh" --target lumivast build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "lumivast is built (build/app/lumivast), but its window needs a graphical session:" >&2
    echo "run this from a desktop's terminal." >&2
    exit 1
fi
echo "Starting lumivast…"
exec "$top/build/app/lumivast" "$@"
