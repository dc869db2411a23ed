#!/usr/bin/env bash
# Builds what changed of the Windows program and its ZIP and runs them under
# Wine on private virtual X servers: the Windows-side tests, then, on the exe
# unpacked from the ZIP, the Linux binary's picture, key and Escape tests and
# the tests of what only the Windows program shows, and the tests of the ZIP as
# it comes: its files, resources, documents and launcher. The Wine prefix stays
# in BUILD_FOLDER for the next run, as creating one is the slow part; the home
# and XDG folders are fresh for each run, in BUILD_FOLDER too, and the home
# folder must stay empty.
# Usage: check-windows.sh BUILD_FOLDER BINARY_TESTS WINDOWS_TESTS
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
build=$(realpath -- "$1")
binary_tests=$2
windows_tests=$3

# Installs nothing: with these here, build-windows.sh finds nothing to install.
require_packages "${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
windows=$build/windows
bash scripts/build-windows.sh "$windows" -DBUILD_TESTING=ON -DCMAKE_CROSSCOMPILING_EMULATOR=wine

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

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
mkdir -m 700 "$session/home" "$session/config" "$session/data" "$session/cache" "$session/runtime"
export HOME=$session/home XDG_CONFIG_HOME=$session/config XDG_DATA_HOME=$session/data XDG_CACHE_HOME=$session/cache \
    XDG_RUNTIME_DIR=$session/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$session/runtime/no-bus
# Wine's services end a few seconds after the last program; a program that was
# killed can leave them waiting, and then they go with the prefix's server.
trap 'timeout 30 wineserver -w || wineserver -k; rm -rf "$work" "$session"' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    # Wine needs no display for this; one named in DISPLAY could be any test's.
    if ! { env -u DISPLAY wineboot --init && wineserver -w; } >"$work/wineboot.log" 2>&1; then
        tail -n 30 "$work/wineboot.log" >&2
        fail "Wine could not create its prefix"
    fi
fi

ctest --test-dir "$windows/ghostrail" --output-on-failure

zip=$(find "$windows" -maxdepth 1 -name 'ghostrail-*-win64.zip')
cmake -E chdir "$work" cmake -E tar xf "$zip"
folder=$work/$(basename -- "$zip" .zip)

# The tests start each Windows program as one file. Wine keeps a desktop
# process per prefix on the X display it first opened, and one left by the test
# before, whose server has just stopped, would give the next program that
# screen's size: each start first ends what Wine still runs in the prefix.
# Wine's messages go where asked.
write_wrapper() {
    cat >"$1" <<WRAPPER
#!/bin/sh
wineserver -k 2>/dev/null
wineserver -w
if [ -n "\${GHOSTRAIL_WINE_LOG:-}" ]; then
    exec 2>>"\$GHOSTRAIL_WINE_LOG"
fi
exec wine "$2" "\$@"
WRAPPER
    chmod +x "$1"
}
write_wrapper "$work/ghostrail" "$folder/ghostrail.exe"
export GHOSTRAIL_BINARY=$work/ghostrail
# The ZIP as it comes, for the tests of what it holds and of its launcher, and
# the program that starts the launcher as a double click does.
write_wrapper "$work/double-click" "$windows/ghostrail/tests/windows/double-click.exe"
export GHOSTRAIL_WINDOWS_ZIP=$zip GHOSTRAIL_DOUBLE_CLICK=$work/double-click
status=0
"$binary_tests" --gtest_filter='Binary.ShowsAMovingBar*:KeysLive.EveryKeyChangesWhatTheViewerSees:KeysLive.OverlayFollowsTheKeys:KeysLive.EscapeEndsWithStatusZero' ||
    status=1
"$windows_tests" || status=1

timeout 30 wineserver -w || wineserver -k
written=$(find "$HOME" -mindepth 1 | sed "s|^$HOME/|~/|")
if [ -n "$written" ]; then
    echo "FAIL: Wine or the tests wrote to the home folder: $(tr '\n' ' ' <<<"$written")" >&2
    status=1
fi
exit $status
