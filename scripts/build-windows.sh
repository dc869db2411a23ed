#!/usr/bin/env bash
# Builds the program for 64-bit Windows on Debian and a ZIP with it, its
# launcher, the documents as HTML pages and LICENSE.txt: CMake's target
# windows_program (cmake/windows_cross_build.cmake) of a build of this
# checkout in FOLDER/host, which cross-compiles freeglut from Debian's source
# package once per checkout and keeps it in the cache, then links
# ghostrail.exe statically against it (one file that needs only Windows' own
# DLLs).
# Usage: build-windows.sh [FOLDER [CMAKE_ARGUMENTS...]]; FOLDER (build/windows
# in the checkout by default) receives the ZIP and keeps the program's build
# for the next run, which rebuilds only what changed; CMAKE_ARGUMENTS go to
# the Windows program's CMake. FOLDER must be new, empty, or one this script
# made, and, like the cache folder, the caller's with nobody else able to
# write to it or above it: any other folder is refused with status 2, before
# anything else.
set -euo pipefail
repo=$(cd -- "$(dirname -- "$0")/.." && pwd)
folder=$(realpath -m -- "${1:-$repo/build/windows}")
shift || true
# Sourced here, where GHOSTRAIL_CACHE may be relative to.
. "$repo/scripts/packages.sh"
. "$repo/scripts/source_cache.sh"
own_folder "$folder" windows-build
take_cache_folder
cd -- "$repo"
ensure_packages "${WINDOWS_BUILD_PACKAGES[@]}"
arguments=$(IFS=';' && echo "$*")
# As many jobs as there are cores in the builds the target runs, too.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
build_into "$folder/host" -DBUILD_TESTING=OFF -DGHOSTRAIL_WINDOWS_PROGRAM=ON -DGHOSTRAIL_WINDOWS_FOLDER="$folder" \
    -DGHOSTRAIL_CACHE_DIR="$cache_folder" -DGHOSTRAIL_WINDOWS_CMAKE_ARGS="$arguments" --target windows_program
echo "built $(find "$folder" -maxdepth 1 -name 'ghostrail-*.zip')"
