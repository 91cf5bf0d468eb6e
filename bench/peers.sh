#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The batch job's peers on one folder of JPEGs, in one run, next to lumivast.
#
#   bash bench/peers.sh FOLDER [ROUNDS]     (ROUNDS default 3)
#
# Runs, over every JPEG of FOLDER, each peer that is installed:
#   vipsthumbnail      one process for the folder, 1000 px on the longer side, Q=90
#                      (it only resizes: no border, strip or caption)
#   ImageMagick        one `convert` per photo with -define jpeg:size=2000x2000,
#                      -resize 1000x1000, a white 15 px border, a 30-row strip,
#                      a caption, quality 90; and the same without the size hint
#   GraphicsMagick     one `gm convert` per photo, likewise with -size 2000x2000
# and lumivast's own bench_batch (the window's batch job and the libjpeg
# floor, see bench/README.md), then prints ms per photo (median of the
# rounds, whole-folder wall-clock time divided by the number of photos),
# peak memory (largest resident set of any peer process) and the ratio of
# each to lumivast's AUTO over the same folder. lumivast's peak is that of
# the whole benchmark process; bench_batch prints each job's own peak.
#
# It installs nothing. Debian packages: libvips-tools (vipsthumbnail),
# imagemagick, graphicsmagick; /usr/bin/time (package time) for the peak
# memory. BUILD names lumivast's build folder (default build).
set -euo pipefail

folder=${1:?usage: bash bench/peers.sh FOLDER [ROUNDS]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BUILD:-$here/build}/bench/bench_batch
font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)
caption='Sunset over the bay, 2024'

shopt -s nullglob nocaseglob
photos=("$folder"/*.jpg "$folder"/*.jpeg)
shopt -u nocaseglob
n=${#photos[@]}
if ((n == 0)); then
    echo "no JPEG files in $folder" >&2
    exit 1
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/lumivast-peers-XXXXXX")
trap 'rm -rf "$out"' EXIT

timer=()
if [[ -x /usr/bin/time ]]; then
    timer=(/usr/bin/time -a -o "$out/rss" -f %M)
fi

now_ms() { date +%s%3N; }

# The median of the numbers on stdin.
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# run NAME COMMAND...: runs COMMAND (a shell function over the whole folder)
# ROUNDS times; prints "NAME ms_per_photo peak_mb".
run() {
    local name=$1
    shift
    local r times=() start
    : >"$out/rss"
    for ((r = 0; r < rounds; r++)); do
        rm -f "$out"/*.jpg
        start=$(now_ms)
        "$@"
        times+=($(($(now_ms) - start)))
    done
    local ms peak
    ms=$(printf '%s\n' "${times[@]}" | median | awk -v n="$n" '{printf "%.1f", $1 / n}')
    peak=$(awk 'BEGIN {m = 0} $1 > m {m = $1} END {printf "%.1f", m / 1024}' "$out/rss")
    echo "$name $ms $peak"
}

vips_folder() {
    "${timer[@]}" vipsthumbnail "${photos[@]}" --size 1000x1000 -o "$out/%s_vips.jpg[Q=90]"
}

im_convert() {
    local hint=("$@") i=0 p
    for p in "${photos[@]}"; do
        "${timer[@]}" "$im" "${hint[@]}" "$p" -resize 1000x1000 -bordercolor white -border 15 \
            -gravity south -background white -splice 0x30 \
            ${font:+-font "$font"} -pointsize 13 -fill black -gravity southwest -draw "text 23,8 '$caption'" \
            -quality 90 "$out/im$((i++)).jpg"
    done
}

im_hint() { im_convert -define jpeg:size=2000x2000; }
im_plain() { im_convert; }

# GraphicsMagick has no -splice: a second border of 15 rows above and below
# makes the same 30 extra rows.
gm_hint() {
    local i=0 p
    for p in "${photos[@]}"; do
        "${timer[@]}" gm convert -size 2000x2000 "$p" -resize 1000x1000 -bordercolor white -border 15 -border 0x15 \
            ${font:+-font "$font"} -pointsize 13 -fill black -gravity southwest -draw "text 23,8 '$caption'" \
            -quality 90 "$out/gm$((i++)).jpg"
    done
}

results=()
echo "folder $folder: $n photos, $rounds rounds, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores"

lumivast_ms=
if [[ -x $bench ]]; then
    log="$out/lumivast.txt"
    : >"$out/rss"
    "${timer[@]}" "$bench" --rounds "$rounds" --out "$out/lv" "$folder" >"$log" 2>/dev/null
    summary=$(grep '^summary:' "$log")
    value() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$summary"; }
    lumivast_ms=$(value auto_ms)
    # The benchmark's whole process (window, floor buffers and all).
    process_peak=$(awk 'BEGIN {m = "-"} {m = sprintf("%.1f", $1 / 1024)} END {print m}' "$out/rss")
    results+=("lumivast(AUTO) $lumivast_ms $process_peak")
    results+=("lumivast(job) $(value job_ms) -")
    results+=("floor(libjpeg) $(value floor_ms) -")
    echo "lumivast: job / floor per photo, median over the folder: $(value ratio_median)"
else
    echo "no $bench: build lumivast first (cmake --build build --target bench_batch)" >&2
fi

im=$(command -v convert-im6.q16 || command -v magick || true)
if [[ -z $im && -x /usr/bin/convert ]]; then
    im=/usr/bin/convert
fi
command -v vipsthumbnail >/dev/null && results+=("$(run vipsthumbnail vips_folder)")
if [[ -n $im ]]; then
    results+=("$(run "ImageMagick(size-hint)" im_hint)")
    results+=("$(run "ImageMagick(no-hint)" im_plain)")
fi
command -v gm >/dev/null && results+=("$(run "GraphicsMagick(size-hint)" gm_hint)")

printf '\n%-28s %10s %12s %10s\n' "program" "ms/photo" "x lumivast" "peak MB"
for line in "${results[@]}"; do
    read -r name ms peak <<<"$line"
    ratio=-
    if [[ -n $lumivast_ms ]]; then
        ratio=$(awk -v a="$ms" -v b="$lumivast_ms" 'BEGIN {printf "%.2f", a / b}')
    fi
    printf '%-28s %10s %12s %10s\n' "$name" "$ms" "$ratio" "$peak"
done
