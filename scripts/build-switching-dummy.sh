#!/usr/bin/env bash
# Builds the dummy X video driver from Debian's source package with its mode
# switch made real (tests/xorg/dummy-switch-mode.patch), so that the tests get
# an X server whose modes change as a monitor's would. Writes
# OUT/modules/drivers/dummy_drv.so; does nothing when that is there already.
# Exits 77 (skipped) where source packages cannot be had: not root and no
# deb-src entries.
# Usage: build-switching-dummy.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/packages.sh"
out=$1
driver=$out/modules/drivers/dummy_drv.so
[ -e "$driver" ] && exit 0

if [ "$(id -u)" -ne 0 ] && ! grep -Eqs '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
    echo "skipped: the driver's source needs deb-src entries, which only root can add here" >&2
    exit 77
fi
enable_source_packages
rm -rf "$out/source"
mkdir -p "$out/source" "$(dirname "$driver")"
cd "$out/source"
# As root, apt would otherwise warn that its sandbox user cannot write here.
apt-get source -q -o APT::Sandbox::User=root xserver-xorg-video-dummy >/dev/null
cd xserver-xorg-video-dummy-*/
patch -p1 -s <"$here/tests/xorg/dummy-switch-mode.patch"
./configure -q >/dev/null
make -s >/dev/null
cp src/.libs/dummy_drv.so "$driver"
echo "built $driver"
