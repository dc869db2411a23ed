#!/usr/bin/env bash
# Builds what changed of the Windows program and its ZIP and runs them under
# Wine on private virtual X servers: the Windows-side tests, the ZIP's files and
# the DLLs the exe imports, then, on the exe unpacked from the ZIP, the Linux
# binary's picture, key and Escape tests and the tests of what only the Windows
# program shows. The Wine prefix stays in BUILD_FOLDER for the next run, as
# creating one is the slow part.
# Usage: check-windows.sh BUILD_FOLDER BINARY_TESTS WINDOWS_TESTS
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
build=$(realpath "$1")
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
# No installer dialogs for .NET and the HTML engine, which nothing here needs.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
# Wine's services end a few seconds after the last program; a program that was
# killed can leave them waiting, and then they go with the prefix's server.
trap 'timeout 30 wineserver -w || wineserver -k; rm -rf "$work"' EXIT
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
folder=$work/$(basename "$zip" .zip)
[ "$(cd "$folder" && find . -type f | sort | tr '\n' ' ')" = "./LICENSE ./README.md ./ghostrail.exe " ] ||
    fail "the ZIP holds $(cd "$work" && find . -type f | tr '\n' ' ')"
imports=$(x86_64-w64-mingw32-objdump -p "$folder/ghostrail.exe" | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')
echo "ghostrail.exe imports $imports"
[ "$imports" = "ADVAPI32.dll GDI32.dll KERNEL32.dll OPENGL32.dll USER32.dll WINMM.dll msvcrt.dll " ] ||
    fail "ghostrail.exe needs DLLs that Windows does not have"

# The tests start the program as one file; Wine's messages go where asked.
cat >"$work/ghostrail" <<WRAPPER
#!/bin/sh
if [ -n "\${GHOSTRAIL_WINE_LOG:-}" ]; then
    exec 2>>"\$GHOSTRAIL_WINE_LOG"
fi
exec wine "$folder/ghostrail.exe" "\$@"
WRAPPER
chmod +x "$work/ghostrail"
export GHOSTRAIL_BINARY=$work/ghostrail
status=0
"$binary_tests" --gtest_filter='Binary.ShowsAMovingBar*:KeysLive.EveryKeyChangesWhatTheViewerSees:KeysLive.OverlayFollowsTheKeys:KeysLive.EscapeEndsWithStatusZero' ||
    status=1
"$windows_tests" || status=1
exit $status
