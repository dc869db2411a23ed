#!/usr/bin/env bash
# Builds the dummy X video driver from Debian's source package with its mode
# switch made real (tests/xorg/dummy-switch-mode.patch), so that the tests get
# an X server whose modes change as a monitor's would. The driver is built
# once per checkout, for the installed X server, and kept in the cache
# (scripts/source_cache.sh); a changed patch, driver or server builds it again.
# Installs nothing: missing packages end it with one line, and a cache folder
# that is not safe to build and run from with one line and status 2, before
# anything else.
# Writes OUT/modules/drivers/dummy_drv.so.
# Usage: build-switching-dummy.sh OUT
set -euo pipefail
here=$(cd -- "$(dirname -- "$0")/.." && pwd)
. "$here/scripts/packages.sh"
. "$here/scripts/source_cache.sh"
out=$(realpath -m -- "$1")
take_cache_folder
require_packages "${BUILD_PACKAGES[@]}" "${SWITCHING_DUMMY_PACKAGES[@]}"
patch_file=$here/tests/xorg/dummy-switch-mode.patch
driver=$(installed_source xserver-xorg-video-dummy)

# Builds the patched driver from its source, fetched into WORK, into PIECE.
build_switching_dummy() {
    local work=$1 piece=$2
    fetch_source "$driver" "$work"
    cd -- "$work"/xserver-xorg-video-dummy-*/
    patch -p1 -s <"$patch_file"
    ./configure -q >/dev/null
    make -s >/dev/null
    cp src/.libs/dummy_drv.so "$piece/"
}

cached_piece switching-dummy "$driver
$(dpkg-query -W -f='${Package}=${Version}' xserver-xorg-dev)
patch $(sha256sum <"$patch_file" | cut -d " " -f 1)" build_switching_dummy
mkdir -p -- "$out/modules/drivers"
# A new file, not one rewritten under a server that may have it loaded.
cp --remove-destination -- "$piece/dummy_drv.so" "$out/modules/drivers/"
echo "the switching dummy driver from $piece"
