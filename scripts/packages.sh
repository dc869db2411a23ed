# The Debian packages the demo and its tests need, and a way to install the
# missing ones. Sourced by the run and test scripts.

BUILD_PACKAGES="cmake make g++ pkg-config freeglut3-dev libgl-dev libx11-dev libxrandr-dev libxxf86vm-dev"
RUN_PACKAGES="x11-utils xvfb x11-apps imagemagick xdotool"
PLOT_PACKAGES="gnuplot-nox"
TEST_PACKAGES="xvfb libgtest-dev libxtst-dev $PLOT_PACKAGES dpkg-dev file xserver-xorg-core xserver-xorg-video-dummy xserver-xorg-dev openbox clang libclang-rt-14-dev sway xwayland grim"
# The Windows program: MinGW-w64 and freeglut's Debian source to build it, Wine to run it.
WINDOWS_BUILD_PACKAGES="cmake make g++-mingw-w64-x86-64 dpkg-dev xz-utils"
WINDOWS_TEST_PACKAGES="wine wine64"

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get source needs deb-src entries for the suites the machine already uses;
# where there are none, they are added beside the deb entries.
enable_source_packages() {
    if grep -Eqs '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
        return 0
    fi
    echo "Adding deb-src entries for the machine's Debian suites" >&2
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -e "$sources" ] || continue
        sed 's/^Types: deb$/Types: deb-src/' "$sources" |
            $sudo tee "/etc/apt/sources.list.d/ghostrail-src-$(basename "$sources")" >/dev/null
    done
    if [ -e /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/ghostrail-src.list >/dev/null
    fi
    $sudo apt-get update -q
}

# Configures and builds into the given folder.
build_into() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$folder" -j "$(nproc)"
}
