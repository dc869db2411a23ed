#!/usr/bin/env bash
# The scripts' failure paths: each must end promptly and non-zero with one
# line that says what is wrong. The scripts' own functions run in a shell of
# their own; stand-in commands on PATH play a machine without sudo, a refusing
# sudo, a failing apt-get, a broken X server, and cmake and ctest whose builds
# and tests fail under the test command, and the real Xvfb and demo show the
# wait for the first frame. Also what the scripts leave alone: folders they
# did not make, and the machine's apt configuration, which each fetch's own is
# made from. The first check that does not hold ends the test, and bash's ERR
# trap names its line.
# Usage: failure_paths_test.sh GHOSTRAIL_BINARY DRAWING_TESTS
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
binary=$(realpath -- "$1")
drawing_tests=$(realpath -- "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "FAIL at line $LINENO: $BASH_COMMAND" >&2; sed "s/^/    /" "$work/out" "$work/err" >&2' ERR

# The real commands the functions use, without sudo, apt-get and Xvfb.
mkdir "$work/tools"
for tool in awk basename cat cmp cp dd dirname dpkg-query env getent grep head id ls mkdir mktemp mv nproc od realpath rm sed \
    sleep stat tail timeout tr wc; do
    ln -s "$(command -v "$tool")" "$work/tools/$tool"
done

# A folder of stand-in commands; each argument is NAME=SHELL CODE.
stand_ins() {
    local folder stand_in
    folder=$(mktemp -d "$work/stand-ins.XXXX")
    for stand_in in "$@"; do
        printf '#!/bin/sh\n%s\n' "${stand_in#*=}" >"$folder/${stand_in%%=*}"
        chmod +x "$folder/${stand_in%%=*}"
    done
    echo "$folder"
}

not_installed='dpkg-query=exit 1'
user='id=echo 1000'
root='id=echo 0'

# Runs CODE with the scripts' functions loaded, in FOLDER, with PATH as given,
# for at most 8 seconds; its standard output goes to out, its standard error
# to err, and its status to status.
run() {
    local path=$1 folder=$2 code=$3
    status=0
    (cd "$folder" && PATH=$path timeout 8 /bin/bash -c \
        ". '$repo/scripts/packages.sh'; . '$repo/scripts/virtual_display.sh'; . '$repo/scripts/source_cache.sh'
         $code") >"$work/out" 2>"$work/err" </dev/null || status=$?
}

# Ends the test unless the last run ended with STATUS (any failure for
# "failed", but not the time-out's 124) and the last line on its standard
# error is WHO's own and matches PATTERN; with "only", nothing else is on
# standard error.
failed_with() {
    local wanted=$1 who=$2 pattern=$3 only=${4:-} lines
    lines=$(grep -c . "$work/err" || true)
    if { [ "$wanted" = failed ] && { [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; }; } ||
        { [ "$wanted" != failed ] && [ "$status" -ne "$wanted" ]; } ||
        ! grep -qE "^$who: $pattern" <<<"$(tail -n 1 "$work/err")" || { [ -n "$only" ] && [ "$lines" -ne 1 ]; }; then
        echo "FAIL at line ${BASH_LINENO[0]}: status $status (wanted $wanted), $lines lines on standard error:" >&2
        sed "s/^/    /" "$work/err" >&2
        exit 1
    fi
}

# Missing packages.
run "$(stand_ins "$user" "$not_installed"):$work/tools" "$work" "ensure_packages cmake xvfb"
failed_with 1 bash "missing Debian packages cmake xvfb, and no sudo to install them; as root, run: apt-get update && apt-get install cmake xvfb$" only
run "$(stand_ins "$user" "$not_installed" 'sudo=echo "sudo: a password is required" >&2; exit 1'):$work/tools" "$work" \
    "ensure_packages cmake xvfb"
failed_with 1 bash "installing the Debian packages cmake xvfb through sudo failed \(the end of $work/build/apt.log is above\); as root, run: apt-get update && apt-get install cmake xvfb$"
# apt's output is in the log, and on standard error only where it failed: one line for each step before.
grep -qx 'sudo: a password is required' "$work/build/apt.log"
[ "$(sed -n 2p "$work/err")" = "  updating the package lists" ] && [ "$(sed -n 3p "$work/err")" = "sudo: a password is required" ]
run "$(stand_ins "$root" "$not_installed" 'apt-get=echo "E: Could not get lock" >&2; exit 100'):$work/tools" "$work" \
    "ensure_packages cmake xvfb"
failed_with 1 bash "installing the Debian packages cmake xvfb failed \(the end of $work/build/apt.log is above\); as root, run: apt-get update && apt-get install cmake xvfb$"
grep -qx 'E: Could not get lock' "$work/err"
# Packages that are installed need no root; one that two lists name is asked for once.
run "$(stand_ins "$user" 'dpkg-query=echo "install ok installed"'):$work/tools" "$work" "ensure_packages cmake xvfb"
[ "$status" -eq 0 ]
run "$(stand_ins "$user" "$not_installed"):$work/tools" "$work" "ensure_packages cmake xvfb xvfb cmake"
failed_with 1 bash "missing Debian packages cmake xvfb, and no sudo to install them; as root, run: apt-get update && apt-get install cmake xvfb$" only
run "$(stand_ins "$user" "$not_installed"):$work/tools" "$work" "ensure_packages \"\${TEST_PACKAGES[@]}\""
grep -q 'apt-get install .*wine' "$work/err"
[ -z "$(tail -n 1 "$work/err" | sed 's/.*apt-get install //' | tr ' ' '\n' | sort | uniq -d)" ]
# What ctest runs never installs.
run "$(stand_ins "$root" "$not_installed" "apt-get=touch '$work/apt-get-ran'"):$work/tools" "$work" "require_packages wine xvfb wine"
failed_with 1 bash "missing Debian packages wine xvfb; bash scripts/test.sh installs them, or as root: apt-get install wine xvfb$" only
[ ! -e "$work/apt-get-ran" ]

# Folders that scripts keep between runs, and delete in: only their own.
mkdir -p "$work/folders/empty" "$work/folders/mine" "$work/folders/marked" "$work/folders/home"
echo mine >"$work/folders/mine/keep"
echo built >"$work/folders/marked/keep"
: >"$work/folders/marked/.ghostrail-windows-build"
echo mine >"$work/folders/home/.profile"
echo mine >"$work/folders/file"
run "$PATH" "$work/folders" "set -e; own_folder new windows-build; own_folder empty windows-build
    own_folder marked windows-build; [ -f new/.ghostrail-windows-build ]; [ -f empty/.ghostrail-windows-build ]
    [ \"\$(cat marked/keep)\" = built ]"
[ "$status" -eq 0 ]
run "$PATH" "$work/folders" "own_folder mine windows-build"
failed_with 2 bash "$work/folders/mine is not a folder that Ghostrail's scripts made \(it has no .ghostrail-windows-build\); name a new or empty folder$" only
run "$PATH" "$work/folders" "own_folder file windows-build"
failed_with 2 bash "$work/folders/file is not safe to use: it is not a folder; name a folder of your own" only
run "$(stand_ins "$not_installed"):$work/tools" "$work/folders/mine" "/bin/bash '$repo/scripts/build-windows.sh' ."
failed_with 2 build-windows.sh "$work/folders/mine is not a folder that Ghostrail's scripts made" only
run "$(stand_ins "$not_installed"):$work/tools" "$work" "HOME='$work/folders/home'; /bin/bash '$repo/scripts/build-windows.sh' ~"
failed_with 2 build-windows.sh "$work/folders/home is not a folder that Ghostrail's scripts made" only
# Every folder refused holds what it held, and no mark.
[ "$(cat "$work/folders/mine/keep" "$work/folders/home/.profile" "$work/folders/file")" = "$(printf 'mine\nmine\nmine')" ]
[ -z "$(find "$work/folders/mine" "$work/folders/home" -name '.ghostrail-*')" ]

# Folders that another user can change: what the scripts build there runs,
# as root where they run as root. Where the test is not root, a stand-in id
# makes the caller another user than the one who made them.
if [ "$(id -u)" -eq 0 ]; then
    as_others() { chown -R 65534:65534 "$@"; }
    caller=$PATH
else
    as_others() { :; }
    caller=$(stand_ins "id=echo $(($(id -u) + 1))"):$PATH
fi
hostile=$work/hostile/ghostrail-cache
mkdir -p "$hostile/apt/empty" "$work/staging"
: >"$hostile/.ghostrail-cache"
echo "APT::Update::Pre-Invoke { \"touch '$work/hook-ran'\"; };" >"$hostile/apt/empty/99hook"
as_others "$work/hostile"
# Every command the builds would run first, as stand-ins that log they ran.
logging=$(stand_ins "apt-get=touch '$work/ran'" "dpkg-query=touch '$work/ran'; exit 1" "cmake=touch '$work/ran'" \
    "flock=touch '$work/ran'")
refusal="$hostile is not safe to use: it belongs to user [0-9]+, not to you \(user [0-9]+\); name a folder of your own that nobody else can write to$"
for step in "fetch BUILD_PACKAGES source=1 '$work/fetched'" "publish kind key '$work/staging' '$work/staging'" "check kind key"; do
    run "$logging:$caller" "$work" "GHOSTRAIL_CACHE='$hostile' /bin/bash '$repo/scripts/source_cache.sh' $step"
    failed_with 2 source_cache.sh "$refusal" only
done
run "$logging:$caller" "$work" "GHOSTRAIL_CACHE='$hostile' /bin/bash '$repo/scripts/build-windows.sh' '$work/out-new'"
failed_with 2 build-windows.sh "$refusal" only
mkdir "$work/others-output"
as_others "$work/others-output"
run "$logging:$caller" "$work" "GHOSTRAIL_CACHE='$work/unused-cache' /bin/bash '$repo/scripts/build-windows.sh' '$work/others-output'"
failed_with 2 build-windows.sh "$work/others-output is not safe to use: it belongs to user [0-9]+, not to you" only
# Nothing ran, apt's hook least of all.
[ ! -e "$work/ran" ]
[ ! -e "$work/hook-ran" ]
[ ! -e "$work/unused-cache" ]
[ ! -e "$work/fetched" ]

# The cache's own contents are never followed through a link, and the lock
# is taken without creating a file: a link planted where the lock once was
# leaves the file it names as it was.
mkdir -p "$work/elsewhere" "$work/mine-cache/switching-dummy" "$work/open" "$work/staging/modules"
: >"$work/mine-cache/.ghostrail-cache"
echo precious >"$work/victim"
echo inputs >"$work/inputs"
ln -s "$work/victim" "$work/mine-cache/switching-dummy/lock"
ln -s "$work/elsewhere" "$work/mine-cache/freeglut-win64"
chmod 777 "$work/open"
publish="GHOSTRAIL_CACHE='$work/mine-cache' /bin/bash '$repo/scripts/source_cache.sh' publish"
run "$PATH" "$work" "$publish freeglut-win64 key '$work/staging' '$work/inputs'"
failed_with 2 source_cache.sh "$work/mine-cache/freeglut-win64 is not safe to use: it is a link; name a folder" only
[ -z "$(ls -A "$work/elsewhere")" ]
run "$PATH" "$work" "$publish switching-dummy key '$work/staging' '$work/inputs' >/dev/null"
[ "$status" -eq 0 ]
[ -d "$work/mine-cache/switching-dummy/key/modules" ]
[ "$(cat "$work/victim")" = precious ]
[ "$(cat "$work/mine-cache/switching-dummy/key/inputs")" = inputs ]
run "$PATH" "$work" "GHOSTRAIL_CACHE='$work/open/cache'; . '$repo/scripts/source_cache.sh'; take_cache_folder"
failed_with 2 bash "$work/open/cache is not safe to use: $work/open may be written by others than its owner \(mode 777\); name a folder" only
[ ! -e "$work/open/cache" ]
# A group's write bit counts where someone else is in the group; Debian gives
# each user a group of their own, which their umask 002 lets write.
if [ "$(id -u)" -eq 0 ]; then
    mkdir -m 775 "$work/own-group" "$work/shared-group"
    chgrp 65534 "$work/shared-group"
    run "$PATH" "$work" "GHOSTRAIL_CACHE='$work/own-group/cache'; . '$repo/scripts/source_cache.sh'; take_cache_folder"
    [ "$status" -eq 0 ]
    run "$PATH" "$work" "GHOSTRAIL_CACHE='$work/shared-group/cache'; . '$repo/scripts/source_cache.sh'; take_cache_folder"
    failed_with 2 bash "$work/shared-group/cache is not safe to use: $work/shared-group may be written by others than its owner \(mode 775\)" only
fi

# A relative cache folder is the one below the folder the script started in,
# also once apt-get runs in a scratch folder; the source it unpacks becomes
# the folder asked for. apt's configuration is one of the fetch's own,
# outside the cache, and gone after it.
mkdir -p "$work/relative"
config_check="apt-get=if [ -f \"\$APT_CONFIG\" ]; then echo \"\$APT_CONFIG\"; else echo \"no \$APT_CONFIG\"; exit 1; fi >>'$work/config-seen'
case \"\$*\" in *source*) mkdir source-1 && touch source-1/unpacked ;; esac"
run "$(stand_ins "$config_check" 'dpkg-query=echo "install ok installed"'):$PATH" "$work/relative" \
    "GHOSTRAIL_CACHE=cache /bin/bash '$repo/scripts/source_cache.sh' fetch BUILD_PACKAGES source=1 '$work/relative/source'"
[ "$status" -eq 0 ]
[ -f "$work/relative/source/unpacked" ]
[ -f "$work/relative/cache/.ghostrail-cache" ]
config_seen=$(sort -u "$work/config-seen")
[ "$(wc -l <<<"$config_seen")" -eq 1 ]
[[ $config_seen != "$work/relative/cache/"* ]]
[ ! -e "$config_seen" ]
[ ! -e "$work/relative/cache/apt" ]
# A fetch's apt configuration, from a machine's sources in both formats: apt
# must take it without a word and fetch the source indices of each repository
# once, of those the machine names only, and no binary index; the machine's
# download settings come in, its hooks do not.
machine=$work/machine-apt
mkdir -p "$machine/conf.d" "$machine/sources.d"
cat >"$machine/apt.conf" <<CONF
Dir::Etc::main "/dev/null";
Dir::Etc::parts "$machine/conf.d";
Dir::Etc::sourcelist "$machine/main.list";
Dir::Etc::sourceparts "$machine/sources.d";
CONF
cat >"$machine/conf.d/settings" <<'CONF'
Acquire::http::Proxy "http://proxy.example:3128";
APT::Update::Post-Invoke { "true"; };
CONF
cat >"$machine/main.list" <<'LIST'
deb [ arch=amd64,i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://one.example/debian stable main contrib # a note
# deb http://commented.example/debian stable main
  deb-src http://two.example/debian stable main
deb http://two.example/debian stable main
LIST
cat >"$machine/sources.d/three.sources" <<'SOURCES'
Types: deb
URIs: http://three.example/debian
# a comment in the stanza
Suites: stable stable-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

# only a comment

Types: deb deb-src
URIs: http://four.example/debian
Suites: testing
Components: main
Enabled: no
SOURCES
echo 'deb http://ignored.example/debian stable main' >"$machine/sources.d/ignored.list.disabled"
run "$PATH" "$work" "APT_CONFIG='$machine/apt.conf' write_apt_config '$work/cache-apt'"
private=(env "APT_CONFIG=$work/cache-apt/apt.conf")
"${private[@]}" apt-get update --print-uris >"$work/out" 2>"$work/err"
[ ! -s "$work/err" ]
[ "$(sed -n "s|^'\([^']*/[A-Z][a-z]*\)[.a-z0-9]*' .*|\1|p" "$work/out" | grep -v InRelease | sort)" = \
    "$(printf 'http://one.example/debian/dists/stable/%s/source/Sources\n' contrib main
        printf 'http://three.example/debian/dists/%s/main/source/Sources\n' stable-updates stable
        echo http://two.example/debian/dists/stable/main/source/Sources)" ]
[ "$("${private[@]}" apt-config dump Acquire::http::Proxy)" = 'Acquire::http::Proxy "http://proxy.example:3128";' ]
[ -z "$("${private[@]}" apt-config dump APT::Update)" ]

# A build that fails: in CMake, then in the compiler.
mkdir -p "$work/unconfigurable" "$work/uncompilable"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(broken NONE)\nmessage(FATAL_ERROR "broken on purpose")\n' \
    >"$work/unconfigurable/CMakeLists.txt"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(broken CXX)\nadd_executable(broken broken.cpp)\n' \
    >"$work/uncompilable/CMakeLists.txt"
echo 'int main() { return undeclared; }' >"$work/uncompilable/broken.cpp"
run "$PATH" "$work/unconfigurable" "build_into build/here"
failed_with failed bash "configuring the build in build/here failed; its log, build/here/build.log, is above$"
grep -q 'broken on purpose' "$work/err"
run "$PATH" "$work/uncompilable" "build_into build/here"
failed_with failed bash "the build in build/here failed; its log, build/here/build.log, is above$"
grep -q 'undeclared' "$work/err"
[ "$(grep -c 'Building CXX object' "$work/err")" -eq 0 ]
# A build that works says nothing.
rm "$work/uncompilable/broken.cpp"
echo 'int main() { return 0; }' >"$work/uncompilable/broken.cpp"
run "$PATH" "$work/uncompilable" "build_into build/here"
[ "$status" -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ]

# The test command's flow, with stand-ins for cmake and ctest that log what
# they are asked and fail where their arguments match a pattern of the case
# statement: each preset configured, built and tested in turn, the sanitizer
# pass run although the first failed, a line after each preset's report and
# one at the end. It runs in a copy of the scripts, whose build folder it
# writes its logs in.
mkdir "$work/checkout"
cp -R "$repo/scripts" "$work/checkout/"
flow() {
    local cmake_fails=$1 ctest_fails=${2:-nothing}
    : >"$work/flow"
    stand_ins 'dpkg-query=echo "install ok installed"' \
        "cmake=echo \"cmake \$*\" >>'$work/flow'; case \"\$*\" in $cmake_fails) exit 1;; esac" \
        "ctest=echo \"ctest \$*\" >>'$work/flow'; case \"\$*\" in $ctest_fails)
             printf '67%% tests passed, 1 tests failed out of 3\n\nThe following tests FAILED:\n\t  2 - Some.Test (Failed)\n'
             exit 1;; esac
         echo '100% tests passed, 0 tests failed out of 3'"
}
both_passes="cmake -S . -B build/test --preset test
cmake --build build/test -j $(nproc)
ctest --preset test -j $(nproc)
cmake -S . -B build/sanitize --preset sanitize
cmake --build build/sanitize -j $(nproc)
ctest --preset sanitize -j $(nproc)"
run "$(flow nothing '*"--preset test"*'):$PATH" "$work" "GHOSTRAIL_CACHE='$work/flow-cache' /bin/bash '$work/checkout/scripts/test.sh'"
failed_with failed test.sh "tests failed in the test preset \(named in the line after its report\); [0-9]+ s in all$" only
[ "$(cat "$work/flow")" = "$both_passes" ]
[ "$(grep '^test.sh: ' "$work/out" | sed -E 's/in [0-9]+ s$/in N s/')" = "test.sh: building the test preset in build/test, its log in build/test/build.log
test.sh: the test preset: 2 passed; 1 failed: Some.Test; 0 skipped, in N s
test.sh: building the sanitize preset in build/sanitize, its log in build/sanitize/build.log
test.sh: the sanitize preset: 3 passed; 0 failed; 0 skipped, in N s" ]
grep -qx '100% tests passed, 0 tests failed out of 3' "$work/checkout/build/sanitize/ctest.log"
run "$(flow nothing '*"--preset"*'):$PATH" "$work" "GHOSTRAIL_CACHE='$work/flow-cache' /bin/bash '$work/checkout/scripts/test.sh'"
failed_with failed test.sh "tests failed in the test and sanitize presets \(named in the line after each report\); [0-9]+ s in all$" only
run "$(flow '*"-B build/sanitize"*'):$PATH" "$work" "GHOSTRAIL_CACHE='$work/flow-cache' /bin/bash '$work/checkout/scripts/test.sh'"
failed_with failed test.sh "configuring the build in build/sanitize failed; its log, build/sanitize/build.log, is above$"
run "$(flow nothing):$PATH" "$work" "GHOSTRAIL_CACHE='$work/flow-cache' /bin/bash '$work/checkout/scripts/test.sh'"
[ "$status" -eq 0 ] && [ ! -s "$work/err" ]
[ "$(cat "$work/flow")" = "$both_passes" ]
[ "$(tail -n 1 "$work/out" | sed -E 's/; [0-9]+ s in all$/; N s in all/')" = \
    "test.sh: every test passed or was skipped as said above, in both presets; N s in all" ]
# A checkout whose path starts with a dash is still the checkout.
ln -s "$work/checkout" "$work/-clone"
run "$(flow nothing):$PATH" "$work" "GHOSTRAIL_CACHE='$work/flow-cache' /bin/bash -- -clone/scripts/test.sh >/dev/null"
[ "$status" -eq 0 ]
[ "$(cat "$work/flow")" = "$both_passes" ]

# The fuzzer's build, and the package's build, which must be a packager's.
run "$(flow '*"--preset fuzz"*'):$PATH" "$work" "FUZZ_OUT='$work/fuzz-build' /bin/bash '$repo/scripts/fuzz.sh' 1"
failed_with failed fuzz.sh "configuring the build in $work/fuzz-build failed; CMake's messages are above$" only
mkdir -p "$work/debug-build" "$work/placeholder-build"
printf 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n' >"$work/debug-build/CMakeCache.txt"
printf 'CMAKE_BUILD_TYPE:STRING=Release\nCPACK_DEBIAN_PACKAGE_MAINTAINER:STRING=The Ghostrail developers <ghostrail@localhost>\n' \
    >"$work/placeholder-build/CMakeCache.txt"
run "$PATH" "$work" "/bin/bash '$repo/scripts/check-package.sh' '$work/debug-build'"
failed_with failed check-package.sh "the package is made from a Release build, and $work/debug-build is a RelWithDebInfo one$" only
run "$PATH" "$work" "/bin/bash '$repo/scripts/check-package.sh' '$work/placeholder-build'"
failed_with failed check-package.sh "$work/placeholder-build names no Maintainer of its own; configure it with -DCPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>', as the test preset does$" only

# An X server that cannot start, crashes, or never comes up; the tests that
# need one say why it did not start.
fatal='Xvfb=printf "Fatal server error:\n(EE) Cannot establish any listening sockets\n(EE)\n" >&2; exit 1'
run "$(stand_ins "$fatal"):$work/tools" "$work" "start_virtual_display 640x480"
failed_with failed bash "the virtual X server \(Xvfb, 640x480\) could not start: Cannot establish any listening sockets$" only
run "$PATH" "$work" "start_virtual_display 0x0"
failed_with failed bash "the virtual X server \(Xvfb, 0x0\) could not start: .+" only
run "$(stand_ins 'Xvfb=exec sleep 30'):$work/tools" "$work" "start_virtual_display 640x480 1"
failed_with failed bash "the virtual X server \(Xvfb, 640x480\) did not come up within 1 s: it printed nothing$" only
run "$(stand_ins "$fatal"):$PATH" "$work" "'$drawing_tests'"
[ "$status" -ne 0 ]
[ "$status" -ne 124 ]
[ "$(tail -n 1 "$work/err")" = "Xvfb did not start: Cannot establish any listening sockets" ]

# The first frame: never drawn, the demo gone first, and drawn.
run "$PATH" "$work" "start_virtual_display 320x240; sleep 30 & wait_for_first_frame \$! '$work/screen.xwd' 1"
failed_with failed bash "the demo drew no frame within 1 s$" only
run "$PATH" "$work" "start_virtual_display 320x240; (printf 'Format example: 1680x1050'; exit 255) >said &
    wait_for_first_frame \$! '$work/screen.xwd' 5 said"
failed_with failed bash "the demo ended with status 255 before it drew a frame; it printed: Format example: 1680x1050$" only
mkdir -p "$work/demo"
echo 320x240 >"$work/demo/README.txt"
run "$PATH" "$work" "set -e; start_virtual_display 320x240; xwd -root -silent -out empty.xwd
    if shows_a_picture empty.xwd; then exit 1; fi
    (cd demo && exec '$binary') & demo=\$!
    wait_for_first_frame \$demo drawn.xwd 20; shows_a_picture drawn.xwd; kill \$demo"
[ "$status" -eq 0 ]
echo "every failure path ends promptly with its line"
