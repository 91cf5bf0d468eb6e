#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and runs each for a bounded time, one
# after the other, on one core.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET fuzz_jpeg, fuzz_settings,
# fuzz_metadata, fuzz_heif, fuzz_webp, fuzz_tiff and/or fuzz_png (default
# all). Installs clang and the libFuzzer
# runtime from the distribution when missing. Corpora grow in build-fuzz/corpus/<target>,
# seeded from fixtures made by make_seeds, so later runs pick up where
# earlier ones stopped. A crash, a sanitizer report, an input slower than 10
# seconds or over 2 GB stops the target and leaves the input in
# build-fuzz/artifacts/; the script then ends with an error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_jpeg fuzz_settings fuzz_metadata fuzz_heif fuzz_webp fuzz_tiff fuzz_png)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
fuzzer_runtime() {
    command -v clang++ >/dev/null && [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]
}
if ! fuzzer_runtime; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends clang libclang-rt-dev
fi
# What the core itself needs (Qt, libjpeg, zlib, Exiv2, CMake, Ninja).
bash "$top/scripts/setup.sh"

build="$top/build-fuzz"
cmake -S "$top/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
nice cmake --build "$build"

seeds="$build/seeds"
"$build/make_seeds" "$seeds"

mkdir -p "$build/artifacts"
# Qt keeps its font caches for the life of the process; they are not leaks.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
    case $target in
    fuzz_jpeg) max_len=16384 ;;
    fuzz_settings) max_len=512 ;;
    # A whole EXIF block fits.
    fuzz_metadata) max_len=70000 ;;
    # The seeds are a few KB; a HEIF's boxes need a little more room.
    fuzz_heif | fuzz_webp | fuzz_tiff | fuzz_png) max_len=32768 ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
    esac
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target for $seconds s"
    nice "$build/$target" "$corpus" "$seeds/$target" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 || status=$?
done
exit $status
