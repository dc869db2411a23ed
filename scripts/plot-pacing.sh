#!/usr/bin/env bash
# Draws the per-frame record that ghostrail-pacing writes (GHOSTRAIL_PACING_CSV)
# as a PNG: the gap before each frame, in milliseconds, over the run, with the
# display's refresh period as a line where the rate was known. Frames that
# came after missed refreshes stand out above the line at whole periods.
# Usage: plot-pacing.sh RECORD.csv PICTURE.png [TITLE]
#
# The paths and the title reach gnuplot as its script's arguments, never as
# part of its code, so no file name or title can run anything. The picture is
# drawn in a temporary folder and put in place whole, beside PICTURE.png under
# a temporary name renamed over it: a link there is replaced, never followed,
# and a plot that fails leaves the old picture as it was. A record or picture
# that is a FIFO, a device or a folder is refused at once.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 RECORD.csv PICTURE.png [TITLE]" >&2
    exit 2
fi
here=$(cd "$(dirname -- "$0")/.." && pwd)
. "$here/scripts/packages.sh"
refuse_special_file "$1" "the record"
refuse_special_file "$2" "the picture"
[ -e "$1" ] || end_with 2 "the record $1 does not exist"
record=$(realpath -- "$1")
# Its folder's links resolved, not its own: a link there is replaced.
picture=$(realpath -m -- "$(dirname -- "$2")")/$(basename -- "$2")
title=${3:-Frame intervals}
require_packages "${PLOT_PACKAGES[@]}"

drawing=$(mktemp -d)
trap 'rm -rf -- "$drawing"' EXIT
# Read without waiting: a FIFO put there since gives an empty record.
dd if="$record" of="$drawing/record.csv" iflag=nonblock status=none 2>/dev/null ||
    die "could not read the record $record"
period=$(awk -F, 'NR == 2 { print ($5 != "") }' "$drawing/record.csv")
gnuplot -c /dev/stdin "$drawing/record.csv" "$drawing/picture.png" "$title" "${period:-0}" <<'GNUPLOT' || die "gnuplot could not draw $record; its messages are above"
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
[ -s "$drawing/picture.png" ] || die "gnuplot drew nothing from $record"
write_beside "$picture" <"$drawing/picture.png"
