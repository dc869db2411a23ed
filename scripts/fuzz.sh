#!/usr/bin/env bash
# Builds the resolution-file fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it from its seeds, the contents of the
# README.txt cases that its build writes out, for a bounded time, or a number
# of runs. Exits non-zero on any finding. The fuzzer, its seeds, the inputs it
# finds and any findings go to FUZZ_OUT (build/fuzz by default), the fuzzer's
# build folder: the fuzz preset's, or the one that a build with
# GHOSTRAIL_FUZZER keeps, such as the test preset's build/test/fuzz. FUZZ_OUT
# is made where it is missing, and must otherwise be the caller's with nobody
# else able to write to it or above it: any other is refused with status 2
# before anything is built or run from it.
# Usage: fuzz.sh [SECONDS] [EXTRA LIBFUZZER FLAGS...]
set -euo pipefail
cd -- "$(dirname -- "$0")/.."
. scripts/packages.sh
seconds=${1:-60}
shift || true
out=$(realpath -m -- "${FUZZ_OUT:-build/fuzz}")
take_folder "$out"
if [ ! -f "$out/CMakeCache.txt" ]; then
    cmake --preset fuzz -B "$out" >/dev/null || die "configuring the build in $out failed; CMake's messages are above"
fi
cmake --build "$out" --target resolution_fuzzer >/dev/null ||
    die "the build in $out failed; the compiler's messages are above"
private_subfolder "$out/corpus"
private_subfolder "$out/findings"
# New inputs go to a scratch corpus; the seeds stay as the table wrote them.
"$out/resolution_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/" -print_final_stats=1 "$@" "$out/corpus" "$out/seeds"
