#!/usr/bin/env bash
# The frame-cost benchmark: builds the demo with optimisation, the floor
# program, the swap counter and ghostrail-pacing, then measures them on virtual
# X servers at 1280x720, 1920x1080 and 3840x2160, and what ghostrail-pacing's
# judging of a full record costs. Apart from the tests; nothing here fails on a
# timing. Arguments: [ROUNDS [SECONDS [WIDTHxHEIGHT]]].
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
build_into build/bench --preset bench >/dev/null
build/bench/bench/frame_bench "$@"
build/bench/bench/judging_bench "${1:-3}" 2>/dev/null
