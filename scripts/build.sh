#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds lumivast into a build folder (default build/), with
# as many parallel jobs as the machine has cores.
# Usage: scripts/build.sh [--target NAME]... [build-dir] [extra cmake arguments...]
# Without --target everything is built: the program, the tests and the
# benchmarks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=()
while [ "${1:-}" = "--target" ]; do
    targets+=(--target "$2")
    shift 2
done
dir=${1:-build}
shift || true
cd "$top"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" "${targets[@]}" -j "$(nproc)"
