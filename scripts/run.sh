#!/usr/bin/env bash
# Installs what the demo needs, builds it and starts it on the current display,
# in the folder run/ with a README.txt that holds the primary monitor's mode
# (a README.txt of your own there is left as it is). With no display, it runs
# the demo on a virtual X server until the screen shows its picture, and saves
# that screen as a screenshot: without vertical sync there, a frame a few
# dozen in. Arguments go to the demo, which hands them to GLUT.
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
. scripts/virtual_display.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
build_into build/release --preset release
binary=$PWD/build/release/ghostrail
take_folder run
readme=run/README.txt
marker="Written by the run script for the display it found; replace this file to choose a mode."
# A FIFO or a device there would hang every read of it.
refuse_special_file "$readme" README.txt

# Only a README.txt this script wrote may be rewritten.
write_readme() {
    if [ ! -e "$readme" ] || grep -qF "$marker" "$readme"; then
        printf '%s\n%s\n' "$1" "$marker" | write_beside "$readme"
    fi
}

# The primary monitor (or where none is primary, the first that shows
# something) and its mode as the viewer sees it, as "OUTPUT WIDTHxHEIGHT": the
# monitor the demo switches. Nothing where the server has no RandR outputs.
# awk reads to the end: xrandr, cut short, would end with SIGPIPE.
primary_monitor() {
    { xrandr --query 2>/dev/null || true; } | awk '
        !found && $2 == "connected" && $3 == "primary" && $4 ~ /^[0-9]+x[0-9]+\+/ {
            split($4, size, "+"); print $1, size[1]; found = 1
        }
        $2 == "connected" && first == "" && $3 ~ /^[0-9]+x[0-9]+\+/ { split($3, size, "+"); first = $1 " " size[1] }
        END { if (!found && first != "") print first }'
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    monitor=$(primary_monitor)
    if [ -n "$monitor" ]; then
        write_readme "${monitor#* }"
        echo "The primary monitor is ${monitor%% *}, showing ${monitor#* }."
    else
        write_readme "$(xdpyinfo | awk '/dimensions:/ { print $2; exit }')"
    fi
    # The file may be anyone's: its bytes never reach the terminal as they are.
    echo "Starting the demo at $(head -c 40 "$readme" | head -n 1 | LC_ALL=C tr -c '[:print:]\n' '?'); Escape ends it."
    cd run
    exec "$binary" "$@"
fi

# No display: a virtual one the size of README.txt's mode.
size=$(grep -s -o -m 1 '^[0-9]*x[0-9]*' "$readme" || true)
size=${size:-1280x720}
write_readme "$size"
screenshot=${GHOSTRAIL_SCREENSHOT:-$PWD/run/ghostrail-screenshot.png}
refuse_special_file "$screenshot" "the screenshot's path"
start_virtual_display "$size"

echo "No display found: running the demo on a virtual $size screen until it has drawn a frame."
# Mesa would keep its shader cache in the home folder.
(cd run && MESA_SHADER_CACHE_DISABLE=true exec "$binary" "$@") >"$virtual_display_files/demo.out" &
demo=$!
wait_for_first_frame "$demo" "$virtual_display_files/screen.xwd" 30 "$virtual_display_files/demo.out"
convert "xwd:$virtual_display_files/screen.xwd" "png:$virtual_display_files/screen.png" ||
    die "could not make a PNG of the screen; convert's messages are above"
write_beside "$screenshot" <"$virtual_display_files/screen.png"
xdotool key Escape
status=0
wait $demo || status=$?
echo "Screenshot saved to $screenshot (the demo ended with status $status)."
