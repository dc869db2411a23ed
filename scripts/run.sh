#!/usr/bin/env bash
# Installs what the demo needs, builds it and starts it on the current display,
# in the folder run/ with a README.txt that holds the display's resolution
# (a README.txt of your own there is left as it is). With no display, it runs
# the demo on a virtual X server until it has drawn its first frame, and
# saves that frame as a screenshot. Arguments go to the demo, which hands them
# to GLUT.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
. scripts/virtual_display.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
build_into build/release --preset release
binary=$PWD/build/release/ghostrail
mkdir -p run
readme=run/README.txt
marker="Written by the run script for the display it found; replace this file to choose a mode."

# Only a README.txt this script wrote may be rewritten.
write_readme() {
    if [ ! -e "$readme" ] || grep -qF "$marker" "$readme"; then
        printf '%s\n%s\n' "$1" "$marker" >"$readme"
    fi
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    write_readme "$(xdpyinfo | awk '/dimensions:/ { print $2; exit }')"
    echo "Starting the demo at $(head -c 40 "$readme" | head -n 1); Escape ends it."
    cd run
    exec "$binary" "$@"
fi

# No display: a virtual one the size of README.txt's mode.
size=$(grep -s -o -m 1 '^[0-9]*x[0-9]*' "$readme" || true)
size=${size:-1280x720}
write_readme "$size"
screenshot=${GHOSTRAIL_SCREENSHOT:-$PWD/run/ghostrail-screenshot.png}
start_virtual_display "$size"

echo "No display found: running the demo on a virtual $size screen until it has drawn a frame."
(cd run && exec "$binary" "$@") >"$virtual_display_files/demo.out" &
demo=$!
wait_for_first_frame "$demo" "$virtual_display_files/screen.xwd" 30 "$virtual_display_files/demo.out"
convert "xwd:$virtual_display_files/screen.xwd" "png:$screenshot"
xdotool key Escape
status=0
wait $demo || status=$?
echo "Screenshot saved to $screenshot (the demo ended with status $status)."
