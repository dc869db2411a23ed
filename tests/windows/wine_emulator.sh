#!/bin/sh
# Starts a Windows program under Wine: the Windows build's emulator
# (CMAKE_CROSSCOMPILING_EMULATOR) for its tests, and for the tests that start
# the Windows program from the Linux side (GHOSTRAIL_EMULATOR). Wine keeps a
# desktop process per prefix on the X display it first opened, and one left
# by the test before, whose server has just stopped, would give the next
# program that screen's size: each start first ends what Wine still runs in
# the prefix. Wine's messages go to GHOSTRAIL_WINE_LOG where it is set.
# Usage: wine_emulator.sh PROGRAM.exe [ARGUMENT...]
wineserver -k 2>/dev/null
wineserver -w
if [ -n "${GHOSTRAIL_WINE_LOG:-}" ]; then
    exec 2>>"$GHOSTRAIL_WINE_LOG"
fi
exec wine "$@"
