#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Decode and resize of HEIC and WebP photos: `lumivast --batch` against
# vipsthumbnail, on the same files, in the same run.
#
#   bash bench/formats_peers.sh FOLDER [ROUNDS]     (ROUNDS default 5)
#
# The JPEGs of FOLDER are made once into HEIC (heif-enc, quality 80) and
# WebP (cwebp, quality 80) in a folder of this run; then, for each format,
# ROUNDS paired rounds, the order alternating, of:
#   lumivast      --batch over the folder, 1000 px on the longer side, no
#                 border, no strip, no caption, JPEG quality 90, with a home
#                 of its own (so no settings but these)
#   vipsthumbnail one process for the folder, --size 1000x1000, JPEG Q=90
#                 (optional: skipped when libvips-tools is not installed)
# and prints the median ms per photo of each, and the median of the rounds'
# ratios (vipsthumbnail / lumivast: above 1, lumivast is ahead). Pairing
# rounds keeps a machine shared with other work from favouring either.
#
# Debian packages: libheif-examples (heif-enc), webp (cwebp); optional
# libvips-tools. BUILD names lumivast's build folder (default build).
set -euo pipefail

folder=${1:?usage: bash bench/formats_peers.sh FOLDER [ROUNDS]}
rounds=${2:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
lumivast=${BUILD:-$here/build}/app/lumivast
[[ -x $lumivast ]] || {
    echo "no $lumivast: build lumivast first" >&2
    exit 1
}

shopt -s nullglob nocaseglob
jpegs=("$folder"/*.jpg "$folder"/*.jpeg)
shopt -u nocaseglob
n=${#jpegs[@]}
((n > 0)) || {
    echo "no JPEG files in $folder" >&2
    exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivast-formats-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/heic" "$work/webp" "$work/home" "$work/out"
for p in "${jpegs[@]}"; do
    base=$(basename "${p%.*}")
    # x265 at its fastest: the fixtures are made once per run, and how they
    # were encoded changes little of what decoding them costs.
    heif-enc -q 80 -p preset=ultrafast -o "$work/heic/$base.heic" "$p" >/dev/null
    cwebp -quiet -q 80 "$p" -o "$work/webp/$base.webp"
done

now_ms() { date +%s%3N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

run_lumivast() {
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
        "$lumivast" --batch "$1" --dest "$work/out" --format jpeg --naming source --size 1000 --fit max \
        --border 0 --no-strip --quality 90 >/dev/null 2>&1
}
run_vips() {
    vipsthumbnail "$1"/* --size 1000x1000 -o "$work/out/%s.jpg[Q=90]"
}

# timed NAME SOURCE: ms for one run of NAME over SOURCE, into an empty out.
timed() {
    rm -f "$work/out"/*
    local start
    start=$(now_ms)
    "run_$1" "$2"
    echo $(($(now_ms) - start))
}

echo "$n photos from $folder, $rounds paired rounds, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores"
have_vips=false
command -v vipsthumbnail >/dev/null && have_vips=true
$have_vips || echo "vipsthumbnail not installed (libvips-tools): lumivast alone"
printf '\n%-6s %16s %16s %22s\n' "format" "lumivast ms/ph" "vips ms/ph" "vips/lumivast (median)"
for format in heic webp; do
    src="$work/$format"
    lv=() vp=() ratio=()
    for ((r = 0; r < rounds; r++)); do
        if $have_vips && ((r % 2)); then
            v=$(timed vips "$src")
            l=$(timed lumivast "$src")
        else
            l=$(timed lumivast "$src")
            v=$($have_vips && timed vips "$src" || echo 0)
        fi
        lv+=("$l") vp+=("$v")
        ratio+=("$(awk -v a="$v" -v b="$l" 'BEGIN {printf "%.3f", a / b}')")
    done
    lms=$(printf '%s\n' "${lv[@]}" | median | awk -v n="$n" '{printf "%.0f", $1 / n}')
    vms=$(printf '%s\n' "${vp[@]}" | median | awk -v n="$n" '{printf "%.0f", $1 / n}')
    rat=$(printf '%s\n' "${ratio[@]}" | median)
    printf '%-6s %16s %16s %22s\n' "$format" "$lms" "$($have_vips && echo "$vms" || echo -)" \
        "$($have_vips && echo "$rat" || echo -)"
done
