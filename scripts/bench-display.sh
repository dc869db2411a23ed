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
build_into build/bench --preset bench >/dev/null
bash scripts/build-switching-dummy.sh build/bench/switching-dummy >/dev/null
rounds=${1:-10}
shift || true
GHOSTRAIL_SWITCHING_DUMMY=$PWD/build/bench/switching-dummy/modules \
    build/bench/bench/display_bench "$rounds" "$PWD/build/bench/ghostrail" "$@"
