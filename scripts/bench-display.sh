#!/usr/bin/env bash
# The display layer's benchmark: builds the demo as released and the switching
# dummy X driver, then measures start to first frame and Escape to layout back
# on three monitors (bench/display_bench.cpp). Needs root, as the display tests
# do. Apart from the tests; nothing here fails on a timing.
# Arguments: [ROUNDS [OTHER_GHOSTRAIL_BINARY ...]], the built demo first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${SWITCHING_DUMMY_PACKAGES[@]}" "${MONITOR_PACKAGES[@]}"
# The switching dummy driver is CMake's target (cmake/switching_dummy.cmake),
# kept in the cache that the test command shares.
build_into build/bench --preset bench --target all switching_dummy >/dev/null
rounds=${1:-10}
shift || true
build/bench/bench/display_bench "$rounds" "$PWD/build/bench/ghostrail" "$@"
