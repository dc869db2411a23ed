#!/usr/bin/env bash
# Draws the per-frame record that ghostrail-pacing writes (GHOSTRAIL_PACING_CSV)
# as a PNG: the gap before each frame, in milliseconds, over the run, with the
# display's refresh period as a line where the X server reported it. Frames
# that came after missed refreshes stand out above the line at whole periods.
# Usage: plot-pacing.sh RECORD.csv PICTURE.png [TITLE]
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 RECORD.csv PICTURE.png [TITLE]" >&2
    exit 2
fi
record=$(realpath "$1")
picture=$(realpath -m "$2")
title=${3:-Frame intervals}
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages "${PLOT_PACKAGES[@]}"

period=$(awk -F, 'NR == 2 { print $5 }' "$record")
plot="'$record' skip 1 using 2:3 with points pointtype 7 pointsize 0.5 linecolor rgb '#2060c0' title 'gap before the frame'"
if [ -n "$period" ]; then
    plot="$plot, '' skip 1 using 2:5 with lines linewidth 2 linecolor rgb '#c03030' title 'refresh period'"
fi
gnuplot <<GNUPLOT
set terminal pngcairo size 1000,440
set output '$picture'
set datafile separator ','
set title '$title' noenhanced
set xlabel 'time since the first frame (s)'
set ylabel 'gap before the frame (ms)'
set yrange [0:*]
set offsets 0, 0, graph 0.1, 0
set grid ytics
set key below
plot $plot
GNUPLOT
