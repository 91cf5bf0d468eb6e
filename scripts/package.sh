#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program alone (no tests, no
# benchmarks: LUMIVAST_TESTS=OFF) into build-package/ and makes the Debian
# package there, build-package/lumivast_VERSION-1_ARCH.deb.
# Usage: scripts/package.sh [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
echo "Building lumivast for the package in build-package/…"
bash "$top/scripts/build.sh" --target lumivast build-package -DLUMIVAST_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cd "$top/build-package"
cpack -G DEB
