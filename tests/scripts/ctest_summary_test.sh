#!/usr/bin/env bash
# The line the test command prints after each preset's report
# (scripts/ctest-summary.sh), made from a real ctest's report and LastTest.log
# of a small fixture project: a test that passes, one that fails, one that
# skips the way GoogleTest does, with its reason on the line after "Skipped",
# one that times out, one whose program is missing, and one that runs a ctest
# of its own, whose closing lines must not count.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "FAIL at line $LINENO: $BASH_COMMAND" >&2' ERR

mkdir "$work/fixture"
cat >"$work/fixture/CMakeLists.txt" <<'FIXTURE'
cmake_minimum_required(VERSION 3.16)
project(fixture NONE)
enable_testing()
add_test(NAME Good.Passes COMMAND sh -c "echo '67% tests passed, 1 tests failed out of 3'; echo 'The following tests FAILED:'; printf '\t  1 - Inner.Fails (Failed)\n'")
add_test(NAME Bad.Fails COMMAND sh -c "echo 'bad_test.cpp:12: Failure'; echo 'no bar appeared'; exit 1")
add_test(NAME Gone.Skips COMMAND sh -c "echo '[ RUN      ] Gone.Skips'; echo 'gone_test.cpp:40: Skipped'; echo 'the namespace needs'; echo '/ to be a mount point'; echo; echo '[  SKIPPED ] Gone.Skips (0 ms)'")
set_tests_properties(Gone.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Slow.TimesOut COMMAND sh -c "sleep 10")
set_tests_properties(Slow.TimesOut PROPERTIES TIMEOUT 1)
add_test(NAME Missing.NotRun COMMAND ${CMAKE_CURRENT_BINARY_DIR}/no-such-program)
FIXTURE
cmake -S "$work/fixture" -B "$work/build" >/dev/null
status=0
(cd "$work/build" && ctest -j 5 --output-on-failure) >"$work/report" 2>&1 || status=$?
[ "$status" -ne 0 ]
line=$(bash "$repo/scripts/ctest-summary.sh" "the test preset" "$work/report" "$work/build/Testing/Temporary/LastTest.log")
# The failed ones in the order ctest lists them, by number.
expected="the test preset: 1 passed; 3 failed: Bad.Fails, Slow.TimesOut [Timeout], Missing.NotRun [Not Run]; 1 skipped: Gone.Skips [the namespace needs / to be a mount point]"
if [ "$line" != "$expected" ]; then
    printf 'FAIL: the summary is\n    %s\nnot\n    %s\n' "$line" "$expected" >&2
    exit 1
fi
# Everything passed, and no ctest report at all.
printf '100%% tests passed, 0 tests failed out of 7\n\nTotal Test time (real) =   1.00 sec\n' >"$work/green"
[ "$(bash "$repo/scripts/ctest-summary.sh" "the sanitize preset" "$work/green" /nonexistent)" = \
    "the sanitize preset: 7 passed; 0 failed; 0 skipped" ]
[ "$(bash "$repo/scripts/ctest-summary.sh" "the test preset" /dev/null /dev/null)" = "the test preset: no test ran" ]
