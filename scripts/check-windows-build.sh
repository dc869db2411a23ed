#!/usr/bin/env bash
# Compiles the program's sources for Windows with the MinGW-w64 cross compiler,
# so that the WGL path keeps building. Debian ships no Windows GLUT to link
# against, so it compiles only, against the freeglut headers of this machine
# (they serve every platform).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/include/GL"
for header in glut.h freeglut.h freeglut_std.h freeglut_ext.h freeglut_ucall.h; do
    [ -e "/usr/include/GL/$header" ] && ln -s "/usr/include/GL/$header" "$out/include/GL/$header"
done
sources="app/main.cpp app/resolution_file.cpp scene/demo_state.cpp scene/scene.cpp scene/overlay.cpp
         scene/vsync_wgl.cpp app/display_return_win32.cpp input/keys.cpp"
for source in $sources; do
    x86_64-w64-mingw32-g++ -std=c++17 -Wall -Wextra -Werror -I. -I"$out/include" -c "$source" \
        -o "$out/$(basename "$source").o"
done
echo "compiled for Windows: $sources" | tr -s ' \n' ' '
echo
