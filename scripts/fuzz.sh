#!/usr/bin/env bash
# Builds the resolution-file fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it from the seed corpus for a bounded
# time, or a number of runs. Exits non-zero on any finding. The fuzzer, the
# inputs it finds and any findings go to FUZZ_OUT (build/fuzz by default),
# the fuzzer's build folder: the fuzz preset's, or the one that a build with
# GHOSTRAIL_FUZZER keeps, such as the test preset's build/test/fuzz. It reads
# every input as README.txt in a scratch working folder of its own, so the
# paths it is given are absolute.
# Usage: fuzz.sh [SECONDS] [EXTRA LIBFUZZER FLAGS...]
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
seconds=${1:-60}
shift || true
out=$(realpath -m -- "${FUZZ_OUT:-build/fuzz}")
if [ ! -f "$out/CMakeCache.txt" ]; then
    cmake --preset fuzz -B "$out" >/dev/null || die "configuring the build in $out failed; CMake's messages are above"
fi
cmake --build "$out" --target resolution_fuzzer >/dev/null ||
    die "the build in $out failed; the compiler's messages are above"
mkdir -p -- "$out/corpus" "$out/findings"
# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
"$out/resolution_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/" -print_final_stats=1 "$@" "$out/corpus" "$PWD/tests/fuzz/corpus"
