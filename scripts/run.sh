#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts lumivast.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" build
exec "$top/build/app/lumivast"
