#!/usr/bin/env bash
# The Debian packages the demo and its tests need, a way to install the
# missing ones and one to only name them, the folders the scripts keep, and the
# build. Sourced by the scripts; each failure ends the script with one line
# that says what to do.

# Each package is named once; a list that needs another list's packages takes
# that list in, and each script installs the lists it uses.
# shellcheck disable=SC2034 # the lists are read by the scripts that source this file
# libwayland-dev and wayland-protocols: the Wayland outputs' scales, read on
# XWayland.
BUILD_PACKAGES=(cmake make g++ pkg-config freeglut3-dev libgl-dev libx11-dev libxrandr-dev libxxf86vm-dev
    libwayland-dev wayland-protocols)
# A virtual X server and screenshots of it (scripts/virtual_display.sh).
VIRTUAL_DISPLAY_PACKAGES=(xvfb x11-apps)
# xrandr, which reads and lays out the monitors (run.sh, the display tests).
MONITOR_PACKAGES=(x11-xserver-utils)
RUN_PACKAGES=("${VIRTUAL_DISPLAY_PACKAGES[@]}" "${MONITOR_PACKAGES[@]}" x11-utils imagemagick xdotool)
BENCH_PACKAGES=("${VIRTUAL_DISPLAY_PACKAGES[@]}" libxtst-dev libxfixes-dev)
PLOT_PACKAGES=(gnuplot-nox)
# Debian's source packages unpacked, and flock for the pieces built from them
# once per checkout (scripts/source_cache.sh).
SOURCE_PACKAGES=(dpkg-dev xz-utils util-linux)
# The dummy X video driver with a real mode switch, built against this X server.
SWITCHING_DUMMY_PACKAGES=("${SOURCE_PACKAGES[@]}" xserver-xorg-core xserver-xorg-video-dummy xserver-xorg-dev)
# The Debian package's check (scripts/check-package.sh); dpkg-dev brings
# dpkg-shlibdeps.
PACKAGE_CHECK_PACKAGES=("${SOURCE_PACKAGES[@]}" file lintian man-db binutils)
# The Windows program: MinGW-w64 and freeglut's Debian source, at the version
# of the installed freeglut3-dev, pandoc for the ZIP's HTML pages; Wine to run it.
WINDOWS_BUILD_PACKAGES=("${BUILD_PACKAGES[@]}" "${SOURCE_PACKAGES[@]}" g++-mingw-w64-x86-64 pandoc)
WINDOWS_TEST_PACKAGES=(wine wine64)
# The Wayland desktops the demo is tested on: sway, read back with grim, and
# mutter, read back through PipeWire and GStreamer; a Wayland terminal to start
# the demo from and keys typed through the compositor (wtype; GIO speaks to
# mutter's remote-desktop interface).
WAYLAND_TEST_PACKAGES=(xwayland sway grim wtype foot mutter dbus-daemon pipewire-bin wireplumber gstreamer1.0-pipewire
    gstreamer1.0-tools gstreamer1.0-plugins-base libglib2.0-dev)
# acl: setfacl, for the scripts' checks of folders that an ACL opens to others.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${PLOT_PACKAGES[@]}" "${SWITCHING_DUMMY_PACKAGES[@]}"
    "${PACKAGE_CHECK_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}" "${MONITOR_PACKAGES[@]}"
    "${WAYLAND_TEST_PACKAGES[@]}" libgtest-dev openbox i3-wm xfwm4 clang libclang-rt-14-dev shellcheck stress-ng acl)

# Ends the script with one line on standard error, and status 1.
die() {
    end_with 1 "$@"
}

# Ends the script with status STATUS and the rest as one line on standard error.
end_with() {
    local status=$1
    shift
    echo "$(basename -- "$0"): $*" >&2
    exit "$status"
}

# Sets missing to the packages given that are not installed, each once,
# however many lists name it.
find_missing_packages() {
    missing=()
    local -A seen=()
    local package
    for package in "$@"; do
        [ -z "${seen[$package]:-}" ] || continue
        seen[$package]=1
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
}

# Installs the packages given that are not installed yet: as root directly,
# otherwise through sudo where there is one. For the README's commands, which
# install up front.
ensure_packages() {
    local missing
    find_missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] && return 0
    local install="apt-get update && apt-get install ${missing[*]}"
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null ||
            die "missing Debian packages ${missing[*]}, and no sudo to install them; as root, run: $install"
        as_root=(sudo)
    fi
    # apt's own output goes to a log: one line here for each step.
    mkdir -p build
    local log=$PWD/build/apt.log
    : >"$log"
    echo "Installing ${#missing[@]} Debian packages, apt's output in $log: ${missing[*]}" >&2
    echo "  updating the package lists" >&2
    local status=0
    "${as_root[@]}" apt-get update -q >>"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        echo "  installing them" >&2
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
            >>"$log" 2>&1 || status=$?
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 20 -- "$log" >&2
        die "installing the Debian packages ${missing[*]}${as_root:+ through sudo} failed (the end of $log is above); as root, run: $install"
    fi
}

# Ends the script with one line when any of the packages given is missing,
# and installs nothing: for what the tests run, which leave the machine as it
# is, and for the plot script.
require_packages() {
    local missing
    find_missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] ||
        die "missing Debian packages ${missing[*]}; bash scripts/test.sh installs them, or as root: apt-get install ${missing[*]}"
}

# Ends the script with status 2 and one line unless FOLDER (an absolute path
# without links or dots) can hold what a script builds and runs: FOLDER, where
# it exists, belongs to the caller, and nobody else can change it or any
# folder above it. Every folder on the path belongs to the caller or root and
# only its owner (and the owner's own group) may write to it, except for a
# sticky folder of root's such as /tmp, where nobody may move what is not
# theirs. An ACL counts as others who may write wherever it lets the group
# class write; on FOLDER, and on the folder where the first missing part is to
# be made, any ACL does, as what is made there inherits its default entries.
# Parts that do not exist yet are for the caller to make (make_folder); a
# link is never followed. Each part is looked at once, so a part that changes
# meanwhile is judged as it was or refused, never reported by stat.
private_folder() {
    local folder=$1 path=$1 me info owner group mode shown what acl below_missing=""
    me=$(id -u)
    while :; do
        if info=$(stat -c '%u %g %f' -- "$path" 2>/dev/null); then
            read -r owner group mode <<<"$info"
            mode=$((16#$mode))
            shown=$(printf '%o' $((mode & 07777)))
            acl=$(folder_acl "$path")
            # A group of the owner's alone is no one else, unless an ACL sets
            # the bit for others too.
            [ -n "$acl" ] || ! ((mode & 020)) || ! owners_own_group "$owner" "$group" || mode=$((mode & ~020))
            what=$path
            [ "$path" != "$folder" ] || what=it
            if (((mode & 0170000) == 0120000)); then
                refuse_folder "$folder" "$what is a link"
            elif (((mode & 0170000) != 0040000)); then
                refuse_folder "$folder" "$what is not a folder"
            elif [ "$path" = "$folder" ] && [ "$owner" != "$me" ]; then
                refuse_folder "$folder" "it belongs to user $owner, not to you (user $me)"
            elif [ "$owner" != "$me" ] && [ "$owner" != 0 ]; then
                refuse_folder "$folder" "$path belongs to user $owner, who could replace what it holds"
            elif ((mode & 022)) && { [ "$owner" != 0 ] || ((!(mode & 01000))) || [ "$path" = "$folder" ]; }; then
                refuse_folder "$folder" "$path may be written by others than its owner (mode $shown${acl:+, with an ACL})"
            elif [ -n "$acl" ] && { [ "$path" = "$folder" ] || [ -n "$below_missing" ]; }; then
                refuse_folder "$folder" "$path carries an ACL, which what is made in it inherits (mode $shown+)"
            fi
            below_missing=""
        elif [ "$path" = "$folder" ] || [ -n "$below_missing" ]; then
            below_missing=1
        fi
        [ "$path" != / ] || return 0
        path=${path%/*}
        path=${path:-/}
    done
}

# Prints + when the folder PATH carries an ACL (ls marks it so), or when it
# cannot be read: nothing else is known about it then.
folder_acl() {
    local long
    long=$(ls -ld -- "$1" 2>/dev/null) || { echo +; return; }
    long=${long%% *}
    [ "${long:10:1}" != + ] || echo +
}

# True when the group GID is the user OWNER's private group, as Debian makes
# one for each user (umask 002 then gives their folders its write bit): the
# user's primary group, of the user's name, with no other member, and no other
# account's primary group.
owners_own_group() {
    local user group primary members
    IFS=: read -r user _ _ primary _ < <(getent passwd "$1") || return 1
    [ "$primary" = "$2" ] || return 1
    IFS=: read -r group _ _ members < <(getent group "$2") || return 1
    [ "$group" = "$user" ] && { [ -z "$members" ] || [ "$members" = "$user" ]; } &&
        [ -z "$(getent passwd | awk -F: -v user="$user" -v group="$2" '$4 == group && $1 != user { print; exit }')" ]
}

refuse_folder() {
    end_with 2 "$1 is not safe to use: $2; name a folder of your own that nobody else can write to"
}

# Makes the parts of FOLDER that private_folder found missing, each with a
# mkdir of a name that must not exist yet: a part someone else made meanwhile
# ends the script with status 2. FOLDER is checked again afterwards, as what
# is there now may not be what was checked.
make_folder() {
    local folder=$1 path=$1 missing=() why
    while ! stat -c %i -- "$path" >/dev/null 2>&1; do
        missing=("$path" "${missing[@]}")
        path=${path%/*}
        path=${path:-/}
    done
    for path in "${missing[@]}"; do
        if ! why=$(umask 022 && LC_ALL=C mkdir -- "$path" 2>&1); then
            [[ $why != *"File exists" ]] || refuse_folder "$folder" "$path was made by someone else while it was checked"
            die "could not make the folder $path: ${why##*: }"
        fi
    done
    private_folder "$folder"
    [ "$(stat -c %u -- "$folder" 2>/dev/null)" = "$(id -u)" ] || refuse_folder "$folder" "it changed while it was checked"
}

# Takes FOLDER (made absolute and its links resolved first) to write into and
# run from: one private_folder passes, made where it is missing.
take_folder() {
    private_subfolder "$(realpath -m -- "$1")"
}

# Takes FOLDER (made absolute and its links resolved first) as a folder a
# script keeps between runs, marked with .ghostrail-NAME: a new or empty
# folder is made and marked, a marked one is taken as it is, and any other
# ends the script with status 2 and one line, as it could be anything (the
# checkout, a home folder) and the script writes, deletes and runs what it
# builds there. So does one that private_folder refuses.
own_folder() {
    local folder name=$2
    folder=$(realpath -m -- "$1")
    private_folder "$folder"
    local marker=$folder/.ghostrail-$name
    if [ -e "$folder" ] && { [ ! -f "$marker" ] || [ -L "$marker" ]; } &&
        { [ ! -d "$folder" ] || [ -n "$(ls -A -- "$folder" 2>/dev/null)" ]; }; then
        end_with 2 "$folder is not a folder that Ghostrail's scripts made (it has no .ghostrail-$name); name a new or empty folder"
    fi
    make_folder "$folder"
    if [ ! -f "$marker" ] || [ -L "$marker" ]; then
        write_beside "$marker" </dev/null
    fi
}

# Makes FOLDER (absolute, without links or dots), inside a folder that
# own_folder took or anywhere else, unless something of that name is there
# already that is not private_folder's (a link, say).
private_subfolder() {
    private_folder "$1"
    make_folder "$1"
}

# Ends the script with status 2 and one line when PATH names something that
# is there but is no regular file (a FIFO, a device, a folder, or a link to
# one), which no script reads, waits on or writes over; WHAT says what it was
# given as.
refuse_special_file() {
    local path=$1 what=$2 kind
    if [ -e "$path" ] && [ ! -f "$path" ]; then
        kind=$(stat -L -c %F -- "$path" 2>/dev/null) || kind="gone while it was looked at"
        end_with 2 "$what $path is not a regular file ($kind); name a file"
    fi
}

# Writes standard input to FILE: into a file beside it under a temporary name
# that dd makes (never opening anything already there), then renamed over
# FILE once whole. A link at FILE is replaced, never followed, and a write cut
# short leaves what FILE was.
write_beside() {
    local file=$1 temporary why
    temporary=$(mktemp -u -- "$(dirname -- "$file")/.$(basename -- "$file").XXXXXX")
    if ! why=$(dd of="$temporary" conv=excl status=none 2>&1) || ! why=$(mv -fT -- "$temporary" "$file" 2>&1); then
        rm -f -- "$temporary"
        die "could not write $file: ${why##*: }"
    fi
}

# Runs the tests of the build in FOLDER that carry the label LABEL, one at a
# time, in the environment as it is; fails when there is none. ctest keeps its
# logs in a folder of its own, so that a ctest that runs the script keeps its.
run_labelled_tests() {
    local folder=$1 label=$2 logs status=0
    case $folder in *']==]'*) die "the build folder's path holds ]==], which CMake cannot quote" ;; esac
    logs=$(mktemp -d)
    printf 'subdirs([==[%s]==])\n' "$folder" >"$logs/CTestTestfile.cmake"
    ctest --test-dir "$logs" -L "^$label\$" --no-tests=error --output-on-failure || status=$?
    rm -rf -- "$logs"
    return "$status"
}

# Configures the build in FOLDER with the CMake arguments given, such as a
# preset of CMakePresets.json (--preset release), and builds it: all of it,
# or what follows --target. Quietly: CMake's and the compiler's messages go
# to FOLDER/build.log, shown (without the lines of progress) when a step fails.
build_into() {
    local folder=$1 configure=() log
    shift
    while [ $# -gt 0 ] && [ "$1" != --target ]; do
        configure+=("$1")
        shift
    done
    mkdir -p -- "$folder"
    log=$folder/build.log
    if ! cmake -S . -B "$folder" "${configure[@]}" >"$log" 2>&1; then
        cat -- "$log" >&2
        die "configuring the build in $folder failed; its log, $log, is above"
    fi
    if ! cmake --build "$folder" -j "$(nproc)" "$@" >>"$log" 2>&1; then
        grep -v -E '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating|Scanning|Creating|Performing|Completed|No [a-z]+ step)' \
            -- "$log" >&2 || true
        die "the build in $folder failed; its log, $log, is above"
    fi
}
