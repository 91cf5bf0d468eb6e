#!/bin/bash
# A three-output recipe against the same three outputs as three separate
# `lumivast --batch` runs, over the photos of FOLDER, in interleaved rounds
# (recipe, runs, recipe, runs ... with the order swapped every other round, so
# both meet the same load from others). Prints each round's wall-clock seconds,
# the medians, and the load average before and after; checks that both write
# the same bytes. See README.md.
#
#   bench/recipe_vs_runs.sh LUMIVAST FOLDER [ROUNDS]
set -euo pipefail
program=$1
folder=$2
rounds=${3:-5}
work=$(mktemp -d /dev/shm/recipe_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config HOME=$work
cat >"$work/r.ini" <<'INI'
[output web]
size=2048
format=webp
quality=80
sharpen=standard
metadata=no-location
folder=web
[output thumb]
size=400
quality=85
folder=thumb
[output print]
no-resize=true
border=40
caption=Summer
folder=print
INI
now() { date +%s.%N; }
recipe() {
    rm -rf "$work/one" && mkdir -p "$work/one"
    "$program" --batch "$folder" --dest "$work/one" --recipe "$work/r.ini" 2>/dev/null
}
runs() {
    rm -rf "$work/apart" && mkdir -p "$work/apart/web" "$work/apart/thumb" "$work/apart/print"
    "$program" --batch "$folder" --dest "$work/apart/web" --size 2048 --format webp --quality 80 \
        --sharpen standard --metadata no-location 2>/dev/null
    "$program" --batch "$folder" --dest "$work/apart/thumb" --size 400 --quality 85 2>/dev/null
    "$program" --batch "$folder" --dest "$work/apart/print" --no-resize --border 40 --caption Summer 2>/dev/null
}
timed() {
    local t0
    t0=$(now)
    "$1"
    echo "$(now) - $t0" | bc
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc)"
r=() s=()
for ((i = 0; i < rounds; ++i)); do
    if ((i % 2 == 0)); then
        a=$(timed recipe) b=$(timed runs)
    else
        b=$(timed runs) a=$(timed recipe)
    fi
    r+=("$a") s+=("$b")
    printf 'round %d: recipe %.2f s, three runs %.2f s (load %s)\n' "$i" "$a" "$b" "$(cut -d' ' -f1 /proc/loadavg)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
mr=$(median "${r[@]}") ms=$(median "${s[@]}")
printf 'median: recipe %.2f s, three runs %.2f s, recipe/runs %.2f\n' "$mr" "$ms" "$(echo "$mr / $ms" | bc -l)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
diff -r "$work/one" "$work/apart" >/dev/null && echo "same bytes: yes" || echo "same bytes: NO"
