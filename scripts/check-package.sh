#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks its files and computed
# dependencies, unpacks it into a temporary root and runs the unpacked binary
# through the end-to-end tests (it must come up, draw, and end with Escape),
# and the unpacked ghostrail-pacing, which must find the demo and its library.
# Usage: check-package.sh BUILD_FOLDER BINARY_TESTS PACING_TESTS
set -euo pipefail
build=$1
binary_tests=$2
pacing_tests=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/ghostrail_*.deb)
echo "built $(basename "$deb")"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for wanted in ./usr/bin/ghostrail ./usr/share/doc/ghostrail/README.md ./usr/share/doc/ghostrail/LICENSE \
    ./usr/bin/ghostrail-pacing ./usr/share/man/man1/ghostrail-pacing.1.gz; do
    grep -qx "$wanted" <<<"$files" || fail "$wanted missing from the package"
done
grep -qE '^\./usr/lib/([^/]+/)?ghostrail/libghostrail-pacing\.so$' <<<"$files" ||
    fail "the pacing library is not in a private folder of the package"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for runtime in libglut3.12 libc6; do
    grep -q "$runtime" <<<"$depends" || fail "no dependency on $runtime"
done
grep -qE 'libgl1|libglx0|libopengl0' <<<"$depends" || fail "no dependency on a GL runtime"
[ "$(dpkg-deb -f "$deb" Version)" = "$(grep -oP 'project\(ghostrail VERSION \K[0-9.]+' "$(dirname "$0")/../CMakeLists.txt")" ] ||
    fail "package version is not the project's"
dpkg-deb -f "$deb" Description | grep -q "sample-and-hold" || fail "no description"

dpkg-deb -x "$deb" "$work/root"
GHOSTRAIL_BINARY="$work/root/usr/bin/ghostrail" "$binary_tests" \
    --gtest_filter='Binary.ShowsAMovingBarWhereGameModeCannotSwitch:KeysLive.EscapeEndsWithStatusZero'
GHOSTRAIL_PACING="$work/root/usr/bin/ghostrail-pacing" "$pacing_tests" \
    --gtest_filter='Pacing.TheDemosStatusAndOutputStayAndTheReportComesHoweverItEnds'
