#!/usr/bin/env bash
# One line for one ctest run, for the test command to print after each preset:
# how many tests passed, the failed ones by name (with ctest's word for how,
# where it is not a plain failure: Timeout, Not Run, an exception), and the
# skipped ones with the reason each gave. The counts and names come from the
# closing lines of ctest's report on standard output, the reasons from the
# tests' output in ctest's LastTest.log, which keeps that of every test.
# Usage: ctest-summary.sh NAME CTEST_OUTPUT LAST_TEST_LOG
set -euo pipefail
name=$1 report=$2 last_log=$3
[ -f "$last_log" ] || last_log=/dev/null

# The reason a skipped test gave: what follows GoogleTest's "FILE:LINE: Skipped"
# up to the next empty line, or else its last line of output; one line either way.
awk -v name="$name" -v lastLog="$last_log" '
    function add(list, entry) { return list == "" ? entry : list ", " entry }
    function oneLine(text) { gsub(/[[:cntrl:]]+/, " ", text); gsub(/  +/, " ", text); sub(/^ /, "", text); sub(/ $/, "", text); return text }
    { file = FILENAME == lastLog ? 1 : 2 }
    # LastTest.log: the output of each test, between "Output:" and "<end of output>".
    file == 1 && /^[0-9]+\/[0-9]+ Test: / { current = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", current); inOutput = 0; next }
    file == 1 && current != "" && /^Output:$/ { inOutput = 1; afterSkip = 0; reason[current] = ""; last[current] = ""; next }
    file == 1 && inOutput && /^<end of output>$/ { inOutput = 0; next }
    file == 1 && inOutput {
        if (afterSkip == 1 && ($0 ~ /^[[:space:]]*$/ || $0 ~ /^\[ /)) afterSkip = 2
        else if (afterSkip == 1) reason[current] = oneLine(reason[current] " " $0)
        else if ($0 ~ /: Skipped$/ && afterSkip == 0) afterSkip = 1
        if ($0 !~ /^[[:space:]]*$/ && $0 !~ /^(-+|\[[ =A-Z-]+\].*)$/) last[current] = oneLine($0)
        next
    }
    # The closing lines of the report, its last (a test that runs
    # ctest itself may have printed others before): "95% tests passed, 2 tests
    # failed out of 40", then the lists of the tests that did not run and of
    # those that failed, "<tab>  12 - NAME (Status)".
    file == 2 && /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
        total = $NF; failedCount = $4; skipped = 0; fails = ""; skips = ""; list = ""
        next
    }
    file == 2 && /^The following tests did not run:/ { list = "skipped"; next }
    file == 2 && /^The following tests FAILED:/ { list = "failed"; next }
    file == 2 && list != "" && /^\t *[0-9]+ - / {
        test = $0; sub(/^\t *[0-9]+ - /, "", test)
        status = test; sub(/^.* \(/, "", status); sub(/\)$/, "", status)
        sub(/ \([^(]*\)$/, "", test)
        if (list == "skipped") {
            skipped++
            why = reason[test] != "" ? reason[test] : last[test]
            skips = add(skips, test (why != "" ? " [" why "]" : ""))
        } else {
            fails = add(fails, test (status != "Failed" ? " [" status "]" : ""))
        }
        next
    }
    file == 2 { list = "" }
    END {
        if (total == 0) { print name ": no test ran"; exit }
        line = name ": " (total - failedCount - skipped) " passed; " (failedCount + 0) " failed"
        if (failedCount) line = line ": " fails
        line = line "; " (skipped + 0) " skipped"
        if (skipped) line = line ": " skips
        print line
    }' "$last_log" "$report"
