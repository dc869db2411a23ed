#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test. The tests start
# their own virtual X servers, so no display is needed. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

ensure_packages $BUILD_PACKAGES $TEST_PACKAGES
build_into build/test
ctest --test-dir build/test -j "$(nproc)" --output-on-failure --timeout 300
