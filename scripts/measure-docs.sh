#!/usr/bin/env bash
# Measures what the README's readers ask about and adds it to the table of
# docs/measurements.md, each row with the date, the commit measured and the
# machine: how long run.sh takes without a display from an empty build folder
# to its screenshot and again with the build kept, where the bar stands in
# those screenshots, and with --tests how long the test command takes in a
# fresh clone and again with its build folders kept, each preset's ctest, and
# how large the build folder grows. It measures a fresh clone of the commit
# checked out, in a temporary folder, with the packages installed (run.sh and
# test.sh install what is missing first). Held to fewer cores:
#   taskset -c 0,1 bash scripts/measure-docs.sh --tests
# Usage: measure-docs.sh [--tests]
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
case ${1:-} in
'') tests=false ;;
--tests) tests=true ;;
*) die "usage: measure-docs.sh [--tests]" ;;
esac
table=$PWD/docs/measurements.md
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    die "the checkout has changes that are not committed; commit them first, so that the rows name what was measured"
commit=$(git rev-parse --short HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/clone"
cd "$work/clone"
load_before=$(cut -d ' ' -f 1 /proc/loadavg)
rows=$work/rows

# Seconds since the epoch, to the millisecond.
now() {
    date +%s.%N
}

# Seconds from START to now, to a tenth.
since() {
    awk -v start="$1" -v end="$(now)" 'BEGIN { printf "%.1f", end - start }'
}

# The smallest and the largest of the numbers given, as "A to B", or one.
range() {
    printf '%s\n' "$@" | sort -n | awk 'NR == 1 { low = $1 } { high = $1 } END { print (low == high ? low : low " to " high) }'
}

row() {
    echo "| $1 | $2 |" >>"$rows"
}

# Where the bar's left edge stands in run.sh's screenshot: the first white
# pixel of the row three quarters of the way down. awk reads to the end:
# convert, cut short, would end with SIGPIPE.
bar_left() {
    local size
    size=$(identify -format '%w %h' "$1")
    convert "$1" -crop "${size% *}x1+0+$((${size#* } * 3 / 4))" +repage txt:- |
        awk -F '[,:]' '!found && /#FFFFFF/ { print $1; found = 1 }'
}

# run.sh without a display: once from an empty build folder, then four times
# with the build kept.
run_times=() lefts=()
for run in 1 2 3 4 5; do
    started=$(now)
    env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/run.sh >"$work/run.log" 2>&1 ||
        { cat "$work/run.log" >&2; die "run.sh failed"; }
    if [ "$run" -eq 1 ]; then
        first_run=$(since "$started")
    else
        run_times+=("$(since "$started")")
    fi
    lefts+=("$(bar_left run/ghostrail-screenshot.png)")
done
row "\`run.sh\` without a display, packages installed, from an empty \`build/release\` to its screenshot" "$first_run s"
row "the same, the build kept (4 runs)" "$(range "${run_times[@]}") s"
row "the bar's left edge in those 5 screenshots (it moves 3 pixels a frame)" "$(range "${lefts[@]}") pixels"

if $tests; then
    rm -rf build
    for pass in "in a fresh clone (build folders and cache made from nothing)" "again, with \`build/\` kept"; do
        started=$(now)
        bash scripts/test.sh >"$work/test.log" 2>&1 || { tail -n 30 "$work/test.log" >&2; die "test.sh failed"; }
        row "\`test.sh\`, packages installed, $pass" "$(since "$started") s"
        for preset in test sanitize; do
            row "of it, the $preset preset's ctest" "$(sed -n "s/^test.sh: the $preset preset: .*, in \(.*\)$/\1/p" "$work/test.log")"
        done
        if [ ! -e "$work/sizes" ]; then
            : >"$work/sizes"
            row "the build folder after \`test.sh\`: \`build\`, \`build/test\`, its Wine prefix, \`build/sanitize\`, \`build/cache\`" \
                "$(for folder in build build/test build/test/wine-prefix build/sanitize build/cache; do
                    du -sh -- "$folder" | cut -f 1
                done | paste -sd ' ' | sed 's/ /, /g')"
        fi
    done
fi

machine="$(nproc) of $(getconf _NPROCESSORS_ONLN) cores, load average $load_before to $(cut -d ' ' -f 1 /proc/loadavg)"
sed "s/^| /| $(date -u +%F) | $commit | $machine | /" "$rows" >>"$table"
echo "added $(grep -c . "$rows") rows to $table"
