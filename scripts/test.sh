#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test twice: in a normal
# build (with a minute of fuzzing, the Windows program under Wine, the Debian
# package and the scripts' own checks),
# and in a build with AddressSanitizer, UndefinedBehaviorSanitizer and leak
# checking. The tests start their own virtual X servers, so no display is
# needed. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
. scripts/virtual_display.sh

# Everything the tests need is installed here, up front: nothing that ctest
# runs installs a package or changes the machine's apt configuration.
ensure_packages "${TEST_PACKAGES[@]}"
# The tests start servers of their own; one that cannot start fails them all.
start_virtual_display 640x480
stop_virtual_display
jobs=$(nproc)
status=0

build_into build/test -DGHOSTRAIL_FUZZER=ON
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600 || status=1

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
build_into build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_MODULE_LINKER_FLAGS="$sanitize"
# Mesa's driver is preloaded so that it stays loaded until the leak check and
# the suppressions can name it.
drivers=(/usr/lib/*/dri/swrast_dri.so)
LD_PRELOAD=${drivers[0]} \
    ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
    LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --timeout 600 \
    -E '^(Fuzz|Package|Windows|Scripts)\.' || status=1

[ "$status" -eq 0 ] || die "some tests failed; ctest's report is above"
