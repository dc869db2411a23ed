# The Debian packages the demo and its tests need, and a way to install the
# missing ones. Sourced by the run and test scripts.

BUILD_PACKAGES="cmake make g++ pkg-config freeglut3-dev libgl-dev libx11-dev"
RUN_PACKAGES="x11-utils xvfb x11-apps imagemagick xdotool"
TEST_PACKAGES="xvfb libgtest-dev libxtst-dev libxxf86vm-dev dpkg-dev file xserver-xorg-core xserver-xorg-video-dummy g++-mingw-w64-x86-64 clang libclang-rt-14-dev lintian man-db"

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

# Configures and builds into the given folder.
build_into() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$folder" -j "$(nproc)"
}
