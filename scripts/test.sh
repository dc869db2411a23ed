#!/usr/bin/env bash
# Installs what the tests need, then builds and runs the tests of two presets
# (CMakePresets.json): test, a Release build with every test (with a minute of
# fuzzing, the Windows program under Wine, the Debian package and the scripts'
# own checks), and sanitize, a build with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checking that runs all but the labels
# its test preset leaves out. The tests start their own virtual X servers, so
# no display is needed. Exits non-zero on any failure.
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
. scripts/virtual_display.sh

# Everything the tests need is installed here, up front: nothing that ctest
# runs installs a package or changes the machine's apt configuration.
ensure_packages "${TEST_PACKAGES[@]}"
# The tests start servers of their own; one that cannot start fails them all.
start_virtual_display 640x480
stop_virtual_display
status=0
for preset in test sanitize; do
    build_into "build/$preset" --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)" || status=1
done

[ "$status" -eq 0 ] || die "some tests failed; ctest's report is above"
