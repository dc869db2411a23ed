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

# Minutes and seconds, for the lines below.
took() {
    local seconds=$1
    if [ "$seconds" -ge 60 ]; then
        echo "$((seconds / 60)) min $((seconds % 60)) s"
    else
        echo "$seconds s"
    fi
}

# Each preset's report goes through as ctest prints it, its closing lines
# included, and is kept beside the build (ctest.log) for the one line after it.
failed=()
for preset in test sanitize; do
    echo "test.sh: building the $preset preset in build/$preset, its log in build/$preset/build.log"
    build_into "build/$preset" --preset "$preset"
    started=$SECONDS
    status=0
    ctest --preset "$preset" -j "$(nproc)" | tee "build/$preset/ctest.log" || status=1
    [ "$status" -eq 0 ] || failed+=("$preset")
    echo "test.sh: $(bash scripts/ctest-summary.sh "the $preset preset" "build/$preset/ctest.log" \
        "build/$preset/Testing/Temporary/LastTest.log"), in $(took $((SECONDS - started)))"
done

case ${#failed[@]} in
0) ;;
1) die "tests failed in the ${failed[0]} preset (named in the line after its report); $(took "$SECONDS") in all" ;;
*) die "tests failed in the ${failed[0]} and ${failed[1]} presets (named in the line after each report); $(took "$SECONDS") in all" ;;
esac
echo "test.sh: every test passed or was skipped as said above, in both presets; $(took "$SECONDS") in all"
