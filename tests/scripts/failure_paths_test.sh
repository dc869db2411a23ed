#!/usr/bin/env bash
# The run and test scripts' failure paths: each must end promptly and non-zero
# with one line that says what is wrong. The scripts' own functions run in a
# shell of their own; stand-in commands on PATH play a machine without sudo, a
# refusing sudo, a failing apt-get, a broken X server, and cmake and ctest
# whose builds and tests fail under the test command, and the real Xvfb and
# demo show the wait for the first frame. Also what the scripts leave
# alone: folders they did not make, and the machine's apt configuration,
# which the cache's own is made from.
# Usage: failure_paths_test.sh GHOSTRAIL_BINARY
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# The real commands the functions use, without sudo, apt-get and Xvfb.
mkdir "$work/tools"
for tool in basename cat dirname dpkg-query env getent grep head id ls mkdir mktemp nproc od realpath rm sed sleep stat \
    tail tr wc; do
    ln -s "$(command -v "$tool")" "$work/tools/$tool"
done

# A folder of stand-in commands; each argument is NAME=SHELL CODE.
stand_ins() {
    local folder
    folder=$(mktemp -d "$work/stand-ins.XXXX")
    local stand_in
    for stand_in in "$@"; do
        printf '#!/bin/sh\n%s\n' "${stand_in#*=}" >"$folder/${stand_in%%=*}"
        chmod +x "$folder/${stand_in%%=*}"
    done
    echo "$folder"
}

not_installed='dpkg-query=exit 1'
user='id=echo 1000'
root='id=echo 0'

# Runs CODE with the scripts' functions loaded, in FOLDER, with PATH as given;
# its standard output goes to out, its standard error to err.
run_functions() {
    local path=$1 folder=$2 code=$3
    (cd "$folder" && PATH=$path /bin/bash -c \
        ". '$repo/scripts/packages.sh'; . '$repo/scripts/virtual_display.sh'; . '$repo/scripts/source_cache.sh'
         $code") \
        >"$work/out" 2>"$work/err" </dev/null
}

# Counts a case as passed, or as failed with what it printed.
verdict() {
    local passes=$1 line=$2
    if [ "$passes" = yes ]; then
        echo "ok - $line"
        passed=$((passed + 1))
    else
        echo "FAIL - $line"
        sed 's/^/    /' "$work/out" "$work/err"
        failed=$((failed + 1))
    fi
}

# Checks that CODE fails within 8 seconds, with the status in status_wanted where
# that is set, and that the last line on standard error is the script's own
# (that of the shell running CODE, or the script named in who) and matches
# PATTERN. With ONLY, nothing else may be on standard error.
expect_failure() {
    local name=$1 path=$2 folder=$3 pattern=$4 code=$5 only=${6:-} who=${who:-bash} wanted=${status_wanted:-[1-9][0-9]*}
    local started=$SECONDS status
    run_functions "$path" "$folder" "$code"
    status=$?
    local took=$((SECONDS - started)) last lines passes=no
    last=$(tail -n 1 "$work/err")
    lines=$(grep -c . "$work/err")
    if grep -qxE "$wanted" <<<"$status" && [ "$took" -le 8 ] && grep -qE "^$who: $pattern" <<<"$last" &&
        { [ -z "$only" ] || [ "$lines" -eq 1 ]; }; then
        passes=yes
    fi
    verdict "$passes" "$name: status $status after $took s, $lines lines on standard error: $last"
}

# Checks that CODE succeeds, with the real commands on PATH.
expect_success() {
    local name=$1 code=$2 passes=no
    run_functions "$PATH" "$work" "$code" && passes=yes
    verdict "$passes" "$name"
}

# Missing packages.
expect_failure "a user without sudo is told the packages and the command" \
    "$(stand_ins "$user" "$not_installed"):$work/tools" "$work" \
    "missing Debian packages cmake xvfb, and no sudo to install them; as root, run: apt-get update && apt-get install cmake xvfb$" \
    "ensure_packages cmake xvfb" only
expect_failure "a sudo that refuses ends with the packages and the command" \
    "$(stand_ins "$user" "$not_installed" 'sudo=echo "sudo: a password is required" >&2; exit 1'):$work/tools" "$work" \
    "installing the Debian packages cmake xvfb through sudo failed \(see above\); as root, run: apt-get update && apt-get install cmake xvfb$" \
    "ensure_packages cmake xvfb"
expect_failure "a failing apt-get as root ends with the packages and the command" \
    "$(stand_ins "$root" "$not_installed" 'apt-get=echo "E: Could not get lock" >&2; exit 100'):$work/tools" "$work" \
    "installing the Debian packages cmake xvfb failed \(see above\); as root, run: apt-get update && apt-get install cmake xvfb$" \
    "ensure_packages cmake xvfb"
expect_success "packages that are installed need no root" \
    "PATH=$(stand_ins "$user" 'dpkg-query=echo "install ok installed"'):$work/tools; ensure_packages cmake xvfb"
expect_failure "a package that two lists name is asked for once" \
    "$(stand_ins "$user" "$not_installed"):$work/tools" "$work" \
    "missing Debian packages cmake xvfb, and no sudo to install them; as root, run: apt-get update && apt-get install cmake xvfb$" \
    "ensure_packages cmake xvfb xvfb cmake" only
run_functions "$(stand_ins "$user" "$not_installed"):$work/tools" "$work" "ensure_packages \"\${TEST_PACKAGES[@]}\""
repeats=$(tail -n 1 "$work/err" | sed 's/.*apt-get install //' | tr ' ' '\n' | sort | uniq -d | tr '\n' ' ')
verdict "$([ -z "$repeats" ] && grep -q 'apt-get install .*wine' "$work/err" && echo yes)" \
    "the test command's install line names each package once${repeats:+; twice: $repeats}"
# What ctest runs never installs.
expect_failure "a test that lacks packages names them and installs nothing" \
    "$(stand_ins "$root" "$not_installed" "apt-get=touch '$work/apt-get-ran'"):$work/tools" "$work" \
    "missing Debian packages wine xvfb; bash scripts/test.sh installs them, or as root: apt-get install wine xvfb$" \
    "require_packages wine xvfb wine" only
verdict "$([ ! -e "$work/apt-get-ran" ] && echo yes)" "...and apt-get was not run"

# Folders that scripts keep between runs, and delete in: only their own.
mkdir -p "$work/folders/empty" "$work/folders/mine" "$work/folders/marked" "$work/folders/home"
echo mine >"$work/folders/mine/keep"
echo built >"$work/folders/marked/keep"
: >"$work/folders/marked/.ghostrail-windows-build"
echo mine >"$work/folders/home/.profile"
echo mine >"$work/folders/file"
expect_success "a new folder is made and marked, an empty one marked, a marked one taken as it is" \
    "set -e; cd '$work/folders'; own_folder new windows-build; own_folder empty windows-build
     own_folder marked windows-build; [ -f new/.ghostrail-windows-build ] && [ -f empty/.ghostrail-windows-build ]
     [ \"\$(cat marked/keep)\" = built ]"
status_wanted=2 expect_failure "a folder with files of its own is refused" "$PATH" "$work/folders" \
    "$work/folders/mine is not a folder that Ghostrail's scripts made \(it has no .ghostrail-windows-build\); name a new or empty folder$" \
    "own_folder mine windows-build" only
status_wanted=2 expect_failure "a file is refused" "$PATH" "$work/folders" \
    "$work/folders/file is not safe to use: it is not a folder; name a folder of your own" \
    "own_folder file windows-build" only
status_wanted=2 who=build-windows.sh expect_failure "build-windows.sh refuses the folder it is started in, before anything else" \
    "$(stand_ins "$not_installed"):$work/tools" "$work/folders/mine" \
    "$work/folders/mine is not a folder that Ghostrail's scripts made" "/bin/bash '$repo/scripts/build-windows.sh' ." only
status_wanted=2 who=build-windows.sh expect_failure "build-windows.sh refuses the home folder" \
    "$(stand_ins "$not_installed"):$work/tools" "$work" \
    "$work/folders/home is not a folder that Ghostrail's scripts made" \
    "HOME='$work/folders/home'; /bin/bash '$repo/scripts/build-windows.sh' ~" only
verdict "$([ "$(cat "$work/folders/mine/keep" "$work/folders/home/.profile" "$work/folders/file")" = "$(printf 'mine\nmine\nmine')" ] &&
    [ -z "$(find "$work/folders/mine" "$work/folders/home" -name '.ghostrail-*')" ] && echo yes)" \
    "...and every folder refused holds what it held, and no mark"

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
mkdir -p "$hostile/apt/empty"
: >"$hostile/.ghostrail-cache"
echo "APT::Update::Pre-Invoke { \"touch '$work/hook-ran'\"; };" >"$hostile/apt/empty/99hook"
as_others "$work/hostile"
# Every command these scripts would run first, as stand-ins that log they ran.
logging=$(stand_ins "apt-get=touch '$work/ran'" "dpkg-query=touch '$work/ran'; exit 1" "cmake=touch '$work/ran'" \
    "flock=touch '$work/ran'")
for script in build-switching-dummy.sh build-windows.sh; do
    rm -rf "$work/out-new"
    status_wanted=2 who=$script expect_failure "$script refuses a cache folder that another user made, before anything else" \
        "$logging:$caller" "$work" \
        "$hostile is not safe to use: it belongs to user [0-9]+, not to you \(user [0-9]+\); name a folder of your own that nobody else can write to$" \
        "GHOSTRAIL_CACHE='$hostile' /bin/bash '$repo/scripts/$script' '$work/out-new'" only
done
mkdir "$work/others-output"
as_others "$work/others-output"
status_wanted=2 who=build-windows.sh expect_failure "build-windows.sh refuses an output folder of another user's" \
    "$logging:$caller" "$work" "$work/others-output is not safe to use: it belongs to user [0-9]+, not to you" \
    "GHOSTRAIL_CACHE='$work/unused-cache' /bin/bash '$repo/scripts/build-windows.sh' '$work/others-output'" only
verdict "$([ ! -e "$work/ran" ] && [ ! -e "$work/hook-ran" ] && [ ! -e "$work/unused-cache" ] && echo yes)" \
    "...and nothing ran, apt's hook least of all"

# The cache's own contents are never followed through a link, and the lock
# is taken without creating a file: a link planted where the lock once was
# leaves the file it names as it was.
mkdir -p "$work/elsewhere" "$work/mine-cache/switching-dummy" "$work/open"
: >"$work/mine-cache/.ghostrail-cache"
echo precious >"$work/victim"
ln -s "$work/victim" "$work/mine-cache/switching-dummy/lock"
ln -s "$work/elsewhere" "$work/mine-cache/freeglut-win64"
chmod 777 "$work/open"
# shellcheck disable=SC2016 # expanded by the shell that runs it
build_here='build_piece() { touch "$2/built"; }'
status_wanted=2 expect_failure "a link where the cache keeps a kind of piece is refused" "$PATH" "$work" \
    "$work/mine-cache/freeglut-win64 is not safe to use: it is a link; name a folder" \
    "GHOSTRAIL_CACHE='$work/mine-cache'; . '$repo/scripts/source_cache.sh'; $build_here
     cached_piece freeglut-win64 inputs build_piece" only
verdict "$([ -z "$(ls -A "$work/elsewhere")" ] && echo yes)" "...and nothing was made where the link leads"
expect_success "a lock where a link was planted leaves the file it names as it was" \
    "set -e; GHOSTRAIL_CACHE='$work/mine-cache'; . '$repo/scripts/source_cache.sh'; $build_here
     cached_piece switching-dummy inputs build_piece 2>/dev/null; [ -f \"\$piece/built\" ]
     [ \"\$(cat '$work/victim')\" = precious ]"
status_wanted=2 expect_failure "a cache inside a folder that others may write to is refused" "$PATH" "$work" \
    "$work/open/cache is not safe to use: $work/open may be written by others than its owner \(mode 777\); name a folder" \
    "GHOSTRAIL_CACHE='$work/open/cache'; . '$repo/scripts/source_cache.sh'; take_cache_folder" only
verdict "$([ ! -e "$work/open/cache" ] && echo yes)" "...and it was not made"
# A group's write bit counts where someone else is in the group; Debian gives
# each user a group of their own, which their umask 002 lets write.
if [ "$(id -u)" -eq 0 ]; then
    mkdir -m 775 "$work/own-group" "$work/shared-group"
    chgrp 65534 "$work/shared-group"
    expect_success "a cache below a folder that only the owner's own group may write to is taken" \
        "GHOSTRAIL_CACHE='$work/own-group/cache'; . '$repo/scripts/source_cache.sh'; take_cache_folder"
    status_wanted=2 expect_failure "a cache below a folder that a shared group may write to is refused" "$PATH" \
        "$work" "$work/shared-group/cache is not safe to use: $work/shared-group may be written by others than its owner \(mode 775\)" \
        "GHOSTRAIL_CACHE='$work/shared-group/cache'; . '$repo/scripts/source_cache.sh'; take_cache_folder" only
fi

# A relative cache folder is the one below the folder the script started in,
# also once apt-get runs in a scratch folder.
mkdir -p "$work/relative"
config_check="apt-get=if [ -f \"\$APT_CONFIG\" ]; then echo \"\$APT_CONFIG\"; else echo \"no \$APT_CONFIG\"; exit 1; fi >>'$work/config-seen'"
run_functions "$(stand_ins "$config_check"):$PATH" "$work/relative" \
    "set -e; GHOSTRAIL_CACHE=cache; . '$repo/scripts/source_cache.sh'; take_cache_folder; echo \"\$cache_folder\"
     build_piece() { fetch_source source=1 \"\$1\"; }
     cached_piece relative inputs build_piece 2>/dev/null"
verdict "$([ "$(cat "$work/out")" = "$work/relative/cache" ] &&
    [ "$(sort -u "$work/config-seen")" = "$work/relative/cache/apt/apt.conf" ] && echo yes)" \
    "a relative GHOSTRAIL_CACHE is made absolute, for apt-get in any folder: $(cat "$work/out" "$work/config-seen" | tr '\n' ' ')"
# The cache's apt configuration, from a machine's sources in both formats: apt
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
run_functions "$PATH" "$work" "APT_CONFIG='$machine/apt.conf' write_apt_config '$work/cache-apt'"
private=(env "APT_CONFIG=$work/cache-apt/apt.conf")
"${private[@]}" apt-get update --print-uris >"$work/out" 2>>"$work/err"
indices=$(sed -n "s|^'\([^']*/[A-Z][a-z]*\)[.a-z0-9]*' .*|\1|p" "$work/out" | grep -v InRelease | sort)
wanted=$(printf 'http://one.example/debian/dists/stable/%s/source/Sources\n' contrib main
    printf 'http://three.example/debian/dists/%s/main/source/Sources\n' stable-updates stable
    echo http://two.example/debian/dists/stable/main/source/Sources)
verdict "$([ ! -s "$work/err" ] && [ "$indices" = "$wanted" ] &&
    [ "$("${private[@]}" apt-config dump Acquire::http::Proxy)" = 'Acquire::http::Proxy "http://proxy.example:3128";' ] &&
    [ -z "$("${private[@]}" apt-config dump APT::Update)" ] && echo yes)" \
    "the cache's apt configuration takes the machine's repositories as deb-src, each once, and no hook"

# A build that fails: in CMake, then in the compiler.
mkdir -p "$work/unconfigurable" "$work/uncompilable"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(broken NONE)\nmessage(FATAL_ERROR "broken on purpose")\n' \
    >"$work/unconfigurable/CMakeLists.txt"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(broken CXX)\nadd_executable(broken broken.cpp)\n' \
    >"$work/uncompilable/CMakeLists.txt"
echo 'int main() { return undeclared; }' >"$work/uncompilable/broken.cpp"
expect_failure "a build that CMake refuses says so" "$PATH" "$work/unconfigurable" \
    "configuring the build in build/here failed; CMake's messages are above$" "build_into build/here"
expect_failure "a build that does not compile says so" "$PATH" "$work/uncompilable" \
    "the build in build/here failed; the compiler's messages are above$" "build_into build/here"

# The test command's flow, with stand-ins for cmake and ctest that log what
# they are asked and fail where their arguments match a pattern of the case
# statement: each preset configured, built and tested in turn, the sanitizer
# pass run although the first failed, and one line at the end.
flow() {
    local cmake_fails=$1 ctest_fails=${2:-nothing}
    : >"$work/flow"
    stand_ins "$user" 'dpkg-query=echo "install ok installed"' \
        "cmake=echo \"cmake \$*\" >>'$work/flow'; case \"\$*\" in $cmake_fails) exit 1;; esac" \
        "ctest=echo \"ctest \$*\" >>'$work/flow'; case \"\$*\" in $ctest_fails) exit 1;; esac"
}
both_passes="cmake -S . -B build/test --preset test
cmake --build build/test -j $(nproc)
ctest --preset test -j $(nproc)
cmake -S . -B build/sanitize --preset sanitize
cmake --build build/sanitize -j $(nproc)
ctest --preset sanitize -j $(nproc)"
who=test.sh expect_failure "test.sh runs both presets when the first one's tests fail, then says so" \
    "$(flow nothing '*"--preset test"*'):$PATH" "$work" "some tests failed; ctest's report is above$" \
    "/bin/bash '$repo/scripts/test.sh'"
verdict "$([ "$(cat "$work/flow")" = "$both_passes" ] && echo yes)" "...in this order: $(tr '\n' ';' <"$work/flow")"
who=test.sh expect_failure "test.sh stops at a build that does not configure" \
    "$(flow '*"-B build/sanitize"*'):$PATH" "$work" \
    "configuring the build in build/sanitize failed; CMake's messages are above$" "/bin/bash '$repo/scripts/test.sh'"
expect_success "test.sh passes when both presets pass" \
    "PATH=$(flow nothing):\$PATH; /bin/bash '$repo/scripts/test.sh' >/dev/null; [ \"\$(cat '$work/flow')\" = '$both_passes' ]"
# A checkout whose path starts with a dash is still the checkout.
ln -s "$repo" "$work/-clone"
expect_success "test.sh started by a path that begins with a dash works in its checkout" \
    "cd '$work'; PATH=$(flow nothing):\$PATH; /bin/bash -- -clone/scripts/test.sh >/dev/null
     [ \"\$(cat '$work/flow')\" = '$both_passes' ]"


# The fuzzer's build, and the package's build, which must be a packager's.
who=fuzz.sh expect_failure "fuzz.sh says when its build does not configure" "$(flow '*"--preset fuzz"*'):$PATH" "$work" \
    "configuring the build in $work/fuzz-build failed; CMake's messages are above$" \
    "FUZZ_OUT='$work/fuzz-build' /bin/bash '$repo/scripts/fuzz.sh' 1" only
mkdir -p "$work/debug-build" "$work/placeholder-build"
printf 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n' >"$work/debug-build/CMakeCache.txt"
printf 'CMAKE_BUILD_TYPE:STRING=Release\nCPACK_DEBIAN_PACKAGE_MAINTAINER:STRING=The Ghostrail developers <ghostrail@localhost>\n' \
    >"$work/placeholder-build/CMakeCache.txt"
who=check-package.sh expect_failure "the package is made from a Release build only" "$PATH" "$work" \
    "the package is made from a Release build, and $work/debug-build is a RelWithDebInfo one$" \
    "/bin/bash '$repo/scripts/check-package.sh' '$work/debug-build' binary_tests pacing_tests" only
who=check-package.sh expect_failure "the package names a Maintainer of its own" "$PATH" "$work" \
    "$work/placeholder-build names no Maintainer of its own; configure it with -DCPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>', as the test preset does$" \
    "/bin/bash '$repo/scripts/check-package.sh' '$work/placeholder-build' binary_tests pacing_tests" only

# An X server that cannot start, crashes, or never comes up.
fatal='Xvfb=printf "Fatal server error:\n(EE) Cannot establish any listening sockets\n(EE)\n" >&2; exit 1'
expect_failure "an X server that cannot start is quoted" "$(stand_ins "$fatal"):$work/tools" "$work" \
    "the virtual X server \(Xvfb, 640x480\) could not start: Cannot establish any listening sockets$" \
    "start_virtual_display 640x480" only
expect_failure "the real Xvfb on a 0x0 screen gives its reason" "$PATH" "$work" \
    "the virtual X server \(Xvfb, 0x0\) could not start: .+" "start_virtual_display 0x0" only
expect_failure "an X server that never comes up is given up on" "$(stand_ins 'Xvfb=exec sleep 30'):$work/tools" "$work" \
    "the virtual X server \(Xvfb, 640x480\) did not come up within 1 s: it printed nothing$" \
    "start_virtual_display 640x480 1" only

# The first frame: never drawn, the demo gone first, and drawn.
expect_failure "a demo that never draws is given up on" "$PATH" "$work" \
    "the demo drew no frame within 1 s$" \
    "start_virtual_display 320x240; sleep 30 & wait_for_first_frame \$! '$work/screen.xwd' 1" only
expect_failure "a demo that ends before drawing gives its status and message" "$PATH" "$work" \
    "the demo ended with status 255 before it drew a frame; it printed: Format example: 1680x1050$" \
    "start_virtual_display 320x240; (printf 'Format example: 1680x1050'; exit 255) >said &
     wait_for_first_frame \$! '$work/screen.xwd' 5 said" only
mkdir -p "$work/demo"
echo 320x240 >"$work/demo/README.txt"
expect_success "the empty screen is no frame, the demo's first frame is" \
    "set -e; start_virtual_display 320x240; xwd -root -silent -out empty.xwd; ! shows_a_picture empty.xwd
     (cd demo && exec '$binary') & demo=\$!
     wait_for_first_frame \$demo drawn.xwd 20; shows_a_picture drawn.xwd; kill \$demo"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
