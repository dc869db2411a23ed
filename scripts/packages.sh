#!/usr/bin/env bash
# The Debian packages the demo and its tests need, a way to install the
# missing ones, and the build. Sourced by the run, test and benchmark scripts;
# each failure ends the script with one line that says what to do.

# shellcheck disable=SC2034 # the lists are read by the scripts that source this file
BUILD_PACKAGES=(cmake make g++ pkg-config freeglut3-dev libgl-dev libx11-dev libxrandr-dev libxxf86vm-dev)
RUN_PACKAGES=(x11-utils xvfb x11-apps imagemagick xdotool)
PLOT_PACKAGES=(gnuplot-nox)
TEST_PACKAGES=(xvfb x11-apps libgtest-dev libxtst-dev "${PLOT_PACKAGES[@]}" dpkg-dev file xserver-xorg-core
    xserver-xorg-video-dummy xserver-xorg-dev openbox clang libclang-rt-14-dev sway xwayland grim
    lintian man-db shellcheck binutils stress-ng)
# The Windows program: MinGW-w64 and freeglut's Debian source to build it, Wine to run it.
WINDOWS_BUILD_PACKAGES=(cmake make g++-mingw-w64-x86-64 dpkg-dev xz-utils)
WINDOWS_TEST_PACKAGES=(wine wine64)

# Ends the script with one line on standard error.
die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# Installs the packages given that are not installed yet: as root directly,
# otherwise through sudo where there is one.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local install="apt-get update && apt-get install ${missing[*]}"
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null ||
            die "missing Debian packages ${missing[*]}, and no sudo to install them; as root, run: $install"
        as_root=(sudo)
    fi
    echo "Installing ${missing[*]}" >&2
    if ! { "${as_root[@]}" apt-get update -q &&
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"; }; then
        die "installing the Debian packages ${missing[*]}${as_root:+ through sudo} failed (see above); as root, run: $install"
    fi
}

# apt-get source needs deb-src entries for the suites the machine already uses;
# where there are none, they are added beside the deb entries.
enable_source_packages() {
    if grep -Eqs '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
        return 0
    fi
    echo "Adding deb-src entries for the machine's Debian suites" >&2
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    local sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -e "$sources" ] || continue
        sed 's/^Types: deb$/Types: deb-src/' "$sources" |
            "${as_root[@]}" tee "/etc/apt/sources.list.d/ghostrail-src-$(basename "$sources")" >/dev/null
    done
    if [ -e /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | "${as_root[@]}" tee /etc/apt/sources.list.d/ghostrail-src.list >/dev/null
    fi
    "${as_root[@]}" apt-get update -q
}

# Configures and builds into the given folder.
build_into() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null ||
        die "configuring the build in $folder failed; CMake's messages are above"
    cmake --build "$folder" -j "$(nproc)" || die "the build in $folder failed; the compiler's messages are above"
}
