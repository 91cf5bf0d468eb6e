#!/usr/bin/env bash
# Configures and builds lumivast into a build folder (default build/).
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cd "$top"
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
