#!/usr/bin/env bash
# Builds the program for 64-bit Windows on Debian: freeglut from Debian's
# source package (the version of the installed freeglut3-dev), cross-compiled
# with MinGW-w64 as a static library once per checkout and kept in the cache
# (scripts/source_cache.sh), then ghostrail.exe linked statically against it
# (one file that needs only Windows' own DLLs), and a ZIP with it, its
# launcher, the documents as HTML pages and LICENSE.txt.
# Usage: build-windows.sh [FOLDER [CMAKE_ARGUMENTS...]]; FOLDER (build/windows
# in the checkout by default) receives the ZIP and keeps the program's build
# for the next run, which rebuilds only what changed. It must be new, empty,
# or one this script made, and, like the cache folder, the caller's with
# nobody else able to write to it or above it: any other folder is refused
# with status 2, before anything else.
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
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
freeglut=$(installed_source freeglut3-dev)

# Cross-compiles freeglut's source, fetched into WORK, and installs it into
# PIECE.
build_freeglut() {
    local work=$1 piece=$2
    fetch_source "$freeglut" "$work"
    local source
    source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*')
    # Without REPLACE_GLUT, freeglut installs no GL/glut.h on Windows.
    cmake -S "$source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$piece" -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
        -DFREEGLUT_REPLACE_GLUT=ON -DFREEGLUT_BUILD_DEMOS=OFF >/dev/null
    cmake --build "$work/build" -j "$jobs" >/dev/null
    cmake --install "$work/build" >/dev/null
}

cached_piece freeglut-win64 "$freeglut
$(dpkg-query -W -f='${Package}=${Version}' g++-mingw-w64-x86-64)
toolchain $(sha256sum <"$toolchain" | cut -d " " -f 1)" build_freeglut

# The windows-cross preset (CMakePresets.json), with freeglut's folder named
# each time, so that a build made against an earlier one takes the new one.
build_into "$folder/ghostrail" --preset windows-cross -DCMAKE_FIND_ROOT_PATH="$piece" \
    -DFreeGLUT_DIR="$piece/lib/cmake/FreeGLUT" "$@" >/dev/null
rm -f -- "$folder"/ghostrail-*.zip
(cd -- "$folder/ghostrail" && cpack -G ZIP -B "$folder" >/dev/null)
rm -rf -- "$folder/_CPack_Packages"
echo "built $(find "$folder" -maxdepth 1 -name 'ghostrail-*.zip')"
