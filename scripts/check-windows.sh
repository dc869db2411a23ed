#!/usr/bin/env bash
# Builds what changed of the Windows program and its ZIP (the target
# windows_program of BUILD_FOLDER, cmake/windows_cross_build.cmake) and runs
# them under Wine on private virtual X servers: the Windows-side tests of its
# build, then, on the exe unpacked from the ZIP, the tests of BUILD_FOLDER
# labelled wine (the picture, the keys, Escape) and WINDOWS_TESTS, what only
# the Windows program and its ZIP show. Programs start under
# tests/windows/wine_emulator.sh, the Windows build's emulator. The Wine
# prefix stays in BUILD_FOLDER for the next run, as creating one is the slow
# part; the home and XDG folders are fresh for each run, in BUILD_FOLDER too,
# and the home folder must stay empty.
# Usage: check-windows.sh BUILD_FOLDER ZIP WINDOWS_TESTS
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
build=$(realpath -- "$1")
zip=$2
windows_tests=$3

require_packages "${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
# As many jobs as there are cores, here and in the builds the target runs.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --build "$build" --target windows_program || die "the Windows program's build failed; its messages are above"

work=$(mktemp -d)
export WINEPREFIX=$build/wine-prefix WINEARCH=win64 WINEDEBUG=-all
# No installer dialogs for .NET and the HTML engine, which nothing here needs,
# and no menu entries or file types for the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# Wine and what it starts write to the home folder, the XDG folders and a
# D-Bus session: here all of them are fresh folders in the build folder, and
# the home folder, which nothing should need, must stay empty. No session bus
# answers at the address given, so none is started for the run.
session=$(mktemp -d "$build/windows-session.XXXXXX")
# So is the temporary folder, where wineserver keeps its socket and a lock
# file that outlives it.
mkdir -m 700 "$session/home" "$session/config" "$session/data" "$session/cache" "$session/runtime" "$session/tmp"
export HOME=$session/home XDG_CONFIG_HOME=$session/config XDG_DATA_HOME=$session/data XDG_CACHE_HOME=$session/cache \
    XDG_RUNTIME_DIR=$session/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$session/runtime/no-bus TMPDIR=$session/tmp
# Wine's services end a few seconds after the last program; a program that was
# killed can leave them waiting, and then they go with the prefix's server.
trap 'timeout 30 wineserver -w || wineserver -k; rm -rf "$work" "$session"' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    # Wine needs no display for this; one named in DISPLAY could be any test's.
    if ! { env -u DISPLAY wineboot --init && wineserver -w; } >"$work/wineboot.log" 2>&1; then
        tail -n 30 "$work/wineboot.log" >&2
        die "Wine could not create its prefix"
    fi
fi

# Wine's desktop process is still connected to each test's X server when the
# test stops it, and Xlib says so (its line ended CR LF by Wine's console), a
# line a test: nothing a failure needs.
noise=$'^X connection to :[0-9]+ broken \\(explicit kill or server shutdown\\)\\.\r?$'
exec > >(grep --line-buffered -v -E "$noise") 2> >(grep --line-buffered -v -E "$noise" >&2)

status=0
ctest --test-dir "$(dirname -- "$zip")/ghostrail" --output-on-failure --no-tests=error || status=1

cmake -E chdir "$work" cmake -E tar xf "$zip"
folder=$work/$(basename -- "$zip" .zip)
# The ZIP as it comes, for the tests of what it holds and of its launcher, and
# the program that starts the launcher as a double click does.
export GHOSTRAIL_EMULATOR=$PWD/tests/windows/wine_emulator.sh GHOSTRAIL_BINARY=$folder/ghostrail.exe
double_click=$(dirname -- "$zip")/ghostrail/tests/windows/double-click.exe
export GHOSTRAIL_WINDOWS_ZIP=$zip GHOSTRAIL_DOUBLE_CLICK=$double_click
run_labelled_tests "$build" wine || status=1
"$windows_tests" || status=1

timeout 30 wineserver -w || wineserver -k
written=$(find "$HOME" -mindepth 1 | sed "s|^$HOME/|~/|")
if [ -n "$written" ]; then
    echo "FAIL: Wine or the tests wrote to the home folder: $(tr '\n' ' ' <<<"$written")" >&2
    status=1
fi
exit $status
