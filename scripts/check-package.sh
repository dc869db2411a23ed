#!/usr/bin/env bash
# Makes the Debian package with cpack from a Release build as a packager
# would (with a Maintainer of their own), has lintian check all of it, checks
# its files and computed dependencies, unpacks it into a temporary root,
# follows the links of the documents there, and runs the tests of the build
# labelled installed on the unpacked binary (it must come up, draw, take its
# keys and end with Escape) and those labelled installed-pacing on the
# unpacked ghostrail-pacing, which must find the demo and its library.
# First, cpack without the tools that compute the dependencies must refuse.
# Usage: check-package.sh BUILD_FOLDER
set -euo pipefail
source_folder=$(cd -- "$(dirname -- "$0")/.." && pwd)
build=$1
. "$source_folder/scripts/packages.sh"
require_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package comes from what the build made, put together by cpack in the
# scratch folder. The distribution's hardening is in Release builds only, and
# the Maintainer, in the control file and the changelog, is set when the build
# is configured.
cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
build_type=$(cached CMAKE_BUILD_TYPE)
[ "$build_type" = Release ] || die "the package is made from a Release build, and $build is a ${build_type:-plain} one"
case $(cached CPACK_DEBIAN_PACKAGE_MAINTAINER) in
*@localhost\>) die "$build names no Maintainer of its own; configure it with -DCPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>', as the test preset does" ;;
esac
# Without a tool that computes its dependencies on PATH, cpack makes no
# package, and says in one line which package to install.
for missing in dpkg-dev:dpkg-shlibdeps file:file; do
    tools=$work/tools-without-${missing%:*}
    mkdir "$tools"
    for tool in dpkg dpkg-shlibdeps file; do
        [ "$tool" = "${missing#*:}" ] || ln -s "$(command -v "$tool")" "$tools/"
    done
    missing=${missing%:*}
    if (cd -- "$build" && PATH=$tools "$(command -v cpack)" -G DEB -B "$work/refused") >"$work/cpack.log" 2>&1; then
        fail "cpack made the package without $missing"
    fi
    [ -z "$(find "$work/refused" -name '*.deb')" ] || fail "cpack left a package without $missing"
    grep -qx "   the Debian package's dependencies are computed with dpkg-shlibdeps and file: apt-get install $missing" \
        "$work/cpack.log" || { cat "$work/cpack.log"; fail "cpack did not name $missing to install"; }
done
echo "without dpkg-dev or file, cpack refuses to make the package and names it"

(cd -- "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(find "$work/out" -maxdepth 1 -name 'ghostrail_*.deb')
echo "built $(basename -- "$deb")"

# Debian's own checks over every file of the package. Errors and warnings
# fail; so does any hardening tag, which lintian reports only as information.
# Its warning about running as root, as CI does, is left out.
# Its temporary files in a folder of the check's own: it leaves one behind
# (mldbm-elf-*, a database of the ELF files' symbols).
mkdir "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian" \
    2> >(grep -v 'running with root privileges' >&2) ||
    { cat "$work/lintian"; fail "lintian found errors or warnings"; }
cat "$work/lintian"
if grep -q 'hardening-' "$work/lintian"; then
    fail "the binaries lack some of the distribution's hardening"
fi
echo "lintian --pedantic: $(grep -c . "$work/lintian" || true) tags"

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for wanted in ./usr/bin/ghostrail ./usr/share/man/man1/ghostrail.1.gz ./usr/share/doc/ghostrail/README.md \
    ./usr/share/doc/ghostrail/copyright ./usr/share/doc/ghostrail/changelog.gz \
    ./usr/bin/ghostrail-pacing ./usr/share/man/man1/ghostrail-pacing.1.gz; do
    grep -qx "$wanted" <<<"$files" || fail "$wanted missing from the package"
done
grep -qE '^\./usr/lib/([^/]+/)?ghostrail/libghostrail-pacing\.so$' <<<"$files" ||
    fail "the pacing library is not in a private folder of the package"

# Through a string, not a pipe: grep -q leaves early, and dpkg-deb's broken
# pipe would fail the line under pipefail.
grep -q "sample-and-hold" <<<"$(dpkg-deb -f "$deb" Description)" || fail "no description"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for runtime in libglut3.12 libwayland-client0 libc6; do
    grep -q "$runtime" <<<"$depends" || fail "no dependency on $runtime"
done
grep -qE 'libgl1|libglx0|libopengl0' <<<"$depends" || fail "no dependency on a GL runtime"

dpkg-deb -x "$deb" "$work/root"
# The package, the program and its manual pages name one version.
version=$(dpkg-deb -f "$deb" Version)
[ "$("$work/root/usr/bin/ghostrail" --version)" = "ghostrail $version" ] || fail "the program is not version $version"
for page in ghostrail ghostrail-pacing; do
    grep -q "^\.TH [A-Z-]* 1 .*\"ghostrail $version\"" <<<"$(zcat "$work/root/usr/share/man/man1/$page.1.gz")" ||
        fail "the manual page $page(1) does not name version $version"
done
# The installed README's links to its pages and pictures, and theirs, lead to
# files of the package.
doc=$work/root/usr/share/doc/ghostrail
for page in "$doc/README.md" "$doc"/docs/*.md; do
    while IFS= read -r target; do
        [ -e "$(dirname -- "$page")/$target" ] || fail "${page#"$work/root"} links to $target, which is not in the package"
    done < <(grep -oP '\]\((?![a-z]+:)\K[^)#]+' "$page")
done
# lintian has no tag for the stack protector; its check function shows it.
symbols=$(readelf -W --dyn-syms "$work/root/usr/bin/ghostrail")
grep -q '__stack_chk_fail@' <<<"$symbols" || fail "usr/bin/ghostrail is built without the stack protector"
export GHOSTRAIL_BINARY=$work/root/usr/bin/ghostrail GHOSTRAIL_PACING=$work/root/usr/bin/ghostrail-pacing
status=0
for label in installed installed-pacing; do
    run_labelled_tests "$build" "$label" || status=1
done
exit $status
