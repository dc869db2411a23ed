#!/usr/bin/env bash
# Builds the program for 64-bit Windows on Debian, from a clean state: freeglut
# from Debian's source package, cross-compiled with MinGW-w64 as a static
# library, then ghostrail.exe linked statically against it (one file that needs
# only Windows' own DLLs), and a ZIP with it, README.md and LICENSE.
# Usage: build-windows.sh [FOLDER [CMAKE_ARGUMENTS...]]; FOLDER (build/windows
# in the checkout by default) is emptied first and receives the ZIP. It must be
# new, empty, or one this script made: any other folder is refused.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath -m "${1:-$repo/build/windows}")
shift || true
cd "$repo"
. scripts/packages.sh

own_folder "$folder" windows-build
ensure_packages "${WINDOWS_BUILD_PACKAGES[@]}"
enable_source_packages
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

find "$folder" -mindepth 1 -maxdepth 1 ! -name .ghostrail-windows-build -exec rm -rf {} +
mkdir -p "$folder/freeglut-source"
(cd "$folder/freeglut-source" && apt-get source -qq freeglut >/dev/null 2>&1) ||
    { echo "apt-get source freeglut failed" >&2; exit 1; }
source=$(find "$folder/freeglut-source" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*')

# Without REPLACE_GLUT, freeglut installs no GL/glut.h on Windows.
cmake -S "$source" -B "$folder/freeglut-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$folder/freeglut" -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
    -DFREEGLUT_REPLACE_GLUT=ON -DFREEGLUT_BUILD_DEMOS=OFF >/dev/null
cmake --build "$folder/freeglut-build" -j "$jobs" >/dev/null
cmake --install "$folder/freeglut-build" >/dev/null

# -static takes in the C++ and GCC runtimes too.
cmake -S . -B "$folder/ghostrail" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$folder/freeglut" -DCMAKE_EXE_LINKER_FLAGS=-static -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$folder/ghostrail" -j "$jobs" >/dev/null
(cd "$folder/ghostrail" && cpack -G ZIP -B "$folder" >/dev/null)
rm -rf "$folder/_CPack_Packages"
echo "built $(find "$folder" -maxdepth 1 -name 'ghostrail-*.zip')"
