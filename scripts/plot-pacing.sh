#!/usr/bin/env bash
# Draws the per-frame record that ghostrail-pacing writes (GHOSTRAIL_PACING_CSV)
# as a PNG: the gap before each frame, in milliseconds, over the run, with the
# display's refresh period as a line where the rate was known. Frames that
# came after missed refreshes stand out above the line at whole periods.
# Usage: plot-pacing.sh RECORD.csv PICTURE.png [TITLE]
#
# The paths and the title reach gnuplot as its script's arguments, never as
# part of its code, so no file name or title can run anything.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 RECORD.csv PICTURE.png [TITLE]" >&2
    exit 2
fi
record=$(realpath -- "$1")
picture=$(realpath -m -- "$2")
title=${3:-Frame intervals}
here=$(cd "$(dirname -- "$0")/.." && pwd)
. "$here/scripts/packages.sh"
require_packages "${PLOT_PACKAGES[@]}"

period=$(awk -F, 'NR == 2 { print ($5 != "") }' "$record")
gnuplot -c /dev/stdin "$record" "$picture" "$title" "${period:-0}" <<'GNUPLOT'
set terminal pngcairo size 1000,440
set output ARG2
set datafile separator ','
set title ARG3 noenhanced
set xlabel 'time since the first frame (s)'
set ylabel 'gap before the frame (ms)'
set yrange [0:*]
set offsets 0, 0, graph 0.1, 0
set grid ytics
set key below
if (ARG4 eq "1") {
    plot ARG1 skip 1 using 2:3 with points pointtype 7 pointsize 0.5 linecolor rgb '#2060c0' title 'gap before the frame', \
         ARG1 skip 1 using 2:5 with lines linewidth 2 linecolor rgb '#c03030' title 'refresh period'
} else {
    plot ARG1 skip 1 using 2:3 with points pointtype 7 pointsize 0.5 linecolor rgb '#2060c0' title 'gap before the frame'
}
GNUPLOT
