#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds into build/ and runs every test with CTest.
# With --sanitize the same happens in build-sanitize/ under AddressSanitizer
# and UndefinedBehaviorSanitizer. Under CI (the CI variable set) a warning in
# the program's own code fails the build (LUMIVAST_WERROR), and the EXIF
# sample collection is fetched for tests/samples/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
dir=build
args=()
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-sanitize
    args=(-DLUMIVAST_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    # Qt and fontconfig keep caches for the life of the process; those are not
    # our leaks.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
if [ -n "${CI:-}" ]; then
    args+=(-DLUMIVAST_WERROR=ON)
    # The EXIF sample collection for tests/samples/ (about 36 MB from the
    # Debian mirror); without it that check is skipped, not failed.
    bash "$top/scripts/fetch-exif-samples.sh" || echo "The EXIF samples could not be fetched; their check is skipped."
fi
echo "Building lumivast, its tests and benchmarks in $dir/…"
bash "$top/scripts/build.sh" "$dir" "${args[@]}"
echo "Running the tests…"
cd "$top/$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
