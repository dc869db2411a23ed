#!/usr/bin/env bash
# Installs what the tests need, then builds and runs the tests of two presets
# (CMakePresets.json): test, a Release build with every test (with a minute of
# fuzzing, the Windows program under Wine, the Debian package and the scripts'
# own checks), and sanitize, a build with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checking that runs all but the labels
# its test preset leaves out. The tests start their own virtual X servers, so
# no display is needed. Exits non-zero on any failure.
set -euo pipefail
# A relative cache folder is the one below the folder the script starts in.
[ -z "${GHOSTRAIL_CACHE:-}" ] || GHOSTRAIL_CACHE=$(realpath -m -- "$GHOSTRAIL_CACHE")
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
# The builds run what they keep in the cache: another user's is refused now,
# before anything is installed or built.
. scripts/source_cache.sh
take_cache_folder

# Everything the tests need is installed here, up front: nothing that ctest
# runs installs a package or changes the machine's apt configuration. The
# tests start X servers of their own; where one cannot start, each test that
# needs it fails with the server's reason.
ensure_packages "${TEST_PACKAGES[@]}"
status=0
for preset in test sanitize; do
    build_into "build/$preset" --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)" || status=1
done

[ "$status" -eq 0 ] || die "some tests failed; ctest's report is above"
