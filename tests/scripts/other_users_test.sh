#!/usr/bin/env bash
# What the scripts do as root where another user on the machine tries to steer
# them: two accounts made for the test (one with a group of its own, one whose
# primary group is the first one's) plant folders, ACLs, apt hooks, programs,
# links and FIFOs, and race root to a folder's name. Nothing they plant may
# run, be written through or hang a script; each refusal is the script's own
# single line. The accounts and every file go on every path out.
# Usage: other_users_test.sh GHOSTRAIL_PACING_BINARY
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
pacing=$(realpath -- "$1")
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: only root can make the other accounts these cases need"
    exit 77
fi
# setfacl for the ACLs, gnuplot for the pictures.
(. "$repo/scripts/packages.sh" && require_packages acl "${PLOT_PACKAGES[@]}")
work=$(mktemp -d)
other=ghostrail-o$$
grouped=ghostrail-g$$
accounts=()
cleanup() {
    local account
    [ -z "${racer:-}" ] || { kill "$racer" 2>/dev/null || true; wait "$racer" 2>/dev/null || true; }
    # The account in the other's group first: the group goes with its owner.
    for account in "${accounts[@]}"; do
        userdel "$account" || echo "FAIL: the test's account $account could not be removed" >&2
    done
    ! mountpoint -q "$work/full" || umount "$work/full"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
trap 'echo "FAIL at line $LINENO: $BASH_COMMAND" >&2; sed "s/^/    /" "$work/out" "$work/err" >&2 2>/dev/null' ERR
chmod 755 "$work"

useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --user-group "$other"
accounts=("$other")
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin -g "$other" "$grouped"
accounts=("$grouped" "$other")

# The scripts, in a checkout of the test's own that both accounts can read:
# run.sh and fuzz.sh write below theirs.
checkout=$work/checkout
mkdir -p "$checkout/scripts"
cp "$repo"/scripts/*.sh "$checkout/scripts/"
cp "$repo/CMakePresets.json" "$checkout/"
chmod -R a+rX "$checkout"

# A folder of stand-in commands; each argument is NAME=SHELL CODE.
stand_ins() {
    local folder stand_in
    folder=$(mktemp -d "$work/stand-ins.XXXX")
    chmod 755 "$folder"
    for stand_in in "$@"; do
        printf '#!/bin/sh\n%s\n' "${stand_in#*=}" >"$folder/${stand_in%%=*}"
        chmod 755 "$folder/${stand_in%%=*}"
    done
    echo "$folder"
}
installed='dpkg-query=echo "install ok installed"'
# Every command the scripts would build or fetch with, logging that it ran.
logging=$(stand_ins "$installed" "apt-get=touch '$work/ran'" "cmake=touch '$work/ran'" "flock=touch '$work/ran'")

# Runs CODE with the scripts' functions loaded, in the test's checkout, as
# USER (root, or an account of the test's), for at most 20 seconds; standard
# output to out, standard error to err, the status to status.
run_as() {
    local user=$1 path=$2 code=$3 as=()
    [ "$user" = root ] || as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --)
    status=0
    (cd "$checkout" && PATH=$path "${as[@]}" timeout 20 /bin/bash -c \
        ". scripts/packages.sh; . scripts/virtual_display.sh; . scripts/source_cache.sh
         $code") >"$work/out" 2>"$work/err" </dev/null || status=$?
}
run() { run_as root "$@"; }

# Ends the test unless the last run ended with STATUS and its standard error
# is one line of WHO's own that matches PATTERN.
refused_with() {
    local wanted=$1 who=$2 pattern=$3
    if [ "$status" -ne "$wanted" ] || [ "$(grep -c . "$work/err" || true)" -ne 1 ] ||
        ! grep -qE "^$who: $pattern" "$work/err"; then
        echo "FAIL at line ${BASH_LINENO[0]}: status $status (wanted $wanted), standard error:" >&2
        sed "s/^/    /" "$work/err" >&2
        exit 1
    fi
}

# Folders another user can write to, each a case of FOLDER=SETUP, made as
# root below $work/hostile: through an ACL on the folder above or on the
# folder itself, through a default ACL above that the folder would inherit,
# and the other user's own folder.
mkdir -m 755 "$work/hostile"
hostile_cases=(
    "acl-above/folder=mkdir -m 755 acl-above; setfacl -m u:$other:rwx -m d:u:$other:rwx acl-above"
    "acl-itself/folder=mkdir -p -m 755 acl-itself/folder; setfacl -m u:$other:rwx acl-itself/folder"
    "default-acl/folder=mkdir -m 755 default-acl; setfacl -m d:u:$other:rwx default-acl"
    "others/folder=mkdir -p others/folder; chown -R $other: others"
)
for case in "${hostile_cases[@]}"; do
    (cd "$work/hostile" && eval "${case#*=}")
done
# The primary group case needs the caller to be the group's owner: the
# other account, with the test's second account in its group by its primary
# group alone.
mkdir -m 755 "$work/grouped"
mkdir -m 775 "$work/grouped/parent"
chown "$other:$other" "$work/grouped/parent"

# Each script that takes a folder, given each of them: refused with status 2
# and one line, before anything is written there or run.
for case in "${hostile_cases[@]}"; do
    folder=$work/hostile/${case%%=*}
    for script in "GHOSTRAIL_CACHE='$folder' bash scripts/source_cache.sh check kind key:source_cache.sh" \
        "GHOSTRAIL_CACHE='$folder' bash scripts/test.sh:test.sh" \
        "GHOSTRAIL_CACHE='$work/unused-cache' bash scripts/build-windows.sh '$folder':build-windows.sh" \
        "FUZZ_OUT='$folder' bash scripts/fuzz.sh 1:fuzz.sh"; do
        run "$logging:$PATH" "${script%:*}"
        refused_with 2 "${script##*:}" "$folder is not safe to use: .*; name a folder of your own that nobody else can write to$"
    done
    [ -z "$(find "$folder" -mindepth 1 2>/dev/null)" ]
done
run_as "$other" "$PATH" "private_folder '$work/grouped/parent/cache'"
refused_with 2 bash "$work/grouped/parent/cache is not safe to use: $work/grouped/parent may be written by others than its owner \(mode 775\)"
# A group of one's own with nobody else in it, by list or by primary group,
# is no one else; nor is an ACL that lets others only read above the folder.
userdel "$grouped"
accounts=("$other")
run_as "$other" "$PATH" "private_folder '$work/grouped/parent/cache'"
[ "$status" -eq 0 ]
mkdir -m 755 "$work/readable"
setfacl -m u:"$other":r-x "$work/readable"
mkdir -m 755 "$work/readable/below"
run "$PATH" "take_folder '$work/readable/below/folder'"
[ "$status" -eq 0 ]
[ -d "$work/readable/below/folder" ]
[ ! -e "$work/unused-cache" ]
[ ! -e "$work/ran" ]

# fuzz.sh given another user's fuzzer build runs nothing of it.
mkdir -p "$work/others-fuzz"
: >"$work/others-fuzz/CMakeCache.txt"
printf '#!/bin/sh\nid -u >%s/fuzzer-ran\n' "$work" >"$work/others-fuzz/resolution_fuzzer"
chmod 755 "$work/others-fuzz/resolution_fuzzer"
chown -R "$other:" "$work/others-fuzz"
run "$(stand_ins "$installed" 'cmake=exit 0'):$PATH" "FUZZ_OUT='$work/others-fuzz' bash scripts/fuzz.sh 1"
refused_with 2 fuzz.sh "$work/others-fuzz is not safe to use: it belongs to user [0-9]+, not to you \(user 0\)"
[ ! -e "$work/fuzzer-ran" ]

# apt never reads the cache: an apt hook planted in the folder where the
# cache once kept apt's configuration does not run. The stand-in apt-get
# runs the update hooks of the configuration it is given, as apt does.
mkdir -p "$work/cache/apt/empty"
mkdir -m 700 "$work/temporary"
: >"$work/cache/.ghostrail-cache"
echo "APT::Update::Pre-Invoke { \"touch '$work/hook-ran'\"; };" >"$work/cache/apt/empty/99hook"
chown -R "$other:" "$work/cache/apt/empty"
playing_apt="apt-get=case \"\$*\" in
*update*) apt-config dump APT::Update::Pre-Invoke | sed -n 's/^APT::Update::Pre-Invoke:: \"\\(.*\\)\";\$/\\1/p' |
    while read -r hook; do sh -c \"\$hook\"; done ;;
*source*) mkdir source-1 && touch source-1/unpacked ;;
esac"
run "$(stand_ins "$installed" "$playing_apt"):$PATH" \
    "GHOSTRAIL_CACHE='$work/cache' TMPDIR='$work/temporary' bash scripts/source_cache.sh fetch BUILD_PACKAGES source=1 '$work/fetched'"
[ "$status" -eq 0 ]
[ -f "$work/fetched/unpacked" ]
[ ! -e "$work/hook-ran" ]
# A fetch that fails leaves no scratch folder beside the one asked for, and
# no apt folder.
run "$(stand_ins "$installed" 'apt-get=echo "E: Unable to find a source package" >&2; exit 100'):$PATH" \
    "GHOSTRAIL_CACHE='$work/cache' TMPDIR='$work/temporary' bash scripts/source_cache.sh fetch BUILD_PACKAGES source=2 '$work/failed'"
[ "$status" -eq 1 ]
grep -qx "source_cache.sh: apt-get source source=2 failed; apt's last messages are above" <<<"$(tail -n 1 "$work/err")"
[ -z "$(find "$work" -maxdepth 1 -name 'failed*')" ]
[ -z "$(ls -A "$work/temporary")" ]

# A full disk is a failure of the script's own line and status 1, not one of
# the statuses kept for refusals: here a full file system of the test's own
# holds the cache and the temporary folders.
mkdir "$work/full"
mount -t tmpfs -o size=64k tmpfs "$work/full"
mkdir "$work/full/cache" "$work/full/temporary"
: >"$work/full/cache/.ghostrail-cache"
dd if=/dev/zero of="$work/full/fill" bs=4k status=none 2>/dev/null || true
run "$(stand_ins "$installed" "$playing_apt"):$PATH" \
    "GHOSTRAIL_CACHE='$work/full/cache' TMPDIR='$work/full/temporary' bash scripts/source_cache.sh fetch BUILD_PACKAGES source=1 '$work/full-fetched'"
[ "$status" -eq 1 ]
grep -qE "^source_cache.sh: could not [a-z ']+ $work/full/.*No space left on device\)?$" <<<"$(tail -n 1 "$work/err")"
[ -z "$(ls -A "$work/full/temporary")" ]
umount "$work/full"

# Another user races root to the name of a folder root is about to make in a
# sticky folder, with the marker a link to a file of root's: root either takes
# the folder it made or refuses in one line, and the file stays as it was.
mkdir -m 1777 "$work/sticky"
echo precious >"$work/victim"
setpriv --reuid="$other" --regid="$other" --clear-groups -- /bin/bash -c "for try in \$(seq 200000); do
    [ ! -e '$work/stop' ] || exit 0
    mkdir '$work/sticky/cache' 2>/dev/null && ln -s '$work/victim' '$work/sticky/cache/.ghostrail-cache' 2>/dev/null
    rm -rf '$work/sticky/cache' 2>/dev/null
done" &
racer=$!
for _ in $(seq 150); do
    run "$PATH" "own_folder '$work/sticky/cache' cache"
    if [ "$status" -eq 0 ]; then
        [ -f "$work/sticky/cache/.ghostrail-cache" ] && [ ! -L "$work/sticky/cache/.ghostrail-cache" ]
        rm -rf "$work/sticky/cache"
    else
        refused_with 2 bash "$work/sticky/cache is not "
    fi
    [ "$(cat "$work/victim")" = precious ]
done
touch "$work/stop"
wait "$racer"
racer=""

# Pictures: a link planted where the picture goes is replaced, and the file
# it names left as it was; a plot that fails leaves the old picture; a FIFO
# or a device as the record or the picture is refused at once.
printf 'frame,time_s,gap_ms,late,period_ms\n1,0,16.7,0,16.7\n2,0.0167,16.7,0,16.7\n3,0.05,33.3,1,16.7\n' >"$work/record.csv"
ln -s "$work/victim" "$work/sticky/pacing.png"
chown -h "$other:" "$work/sticky/pacing.png"
run "$PATH" "bash scripts/plot-pacing.sh '$work/record.csv' '$work/sticky/pacing.png'"
[ "$status" -eq 0 ]
[ "$(cat "$work/victim")" = precious ]
[ ! -L "$work/sticky/pacing.png" ] && [ "$(head -c 4 "$work/sticky/pacing.png" | tail -c 3)" = PNG ]
cp "$work/sticky/pacing.png" "$work/kept.png"
: >"$work/empty.csv"
run "$PATH" "bash scripts/plot-pacing.sh '$work/empty.csv' '$work/sticky/pacing.png'"
[ "$status" -eq 1 ]
grep -q "^plot-pacing.sh: gnuplot could not draw $work/empty.csv" <<<"$(tail -n 1 "$work/err")"
cmp "$work/kept.png" "$work/sticky/pacing.png"
mkfifo "$work/fifo"
for case in "'$work/fifo' '$work/sticky/pacing.png':the record $work/fifo is not a regular file \(fifo\)" \
    "/dev/zero '$work/sticky/pacing.png':the record /dev/zero is not a regular file \(character special file\)" \
    "'$work/record.csv' '$work/fifo':the picture $work/fifo is not a regular file \(fifo\)"; do
    run "$PATH" "bash scripts/plot-pacing.sh ${case%%:*}"
    refused_with 2 plot-pacing.sh "${case#*:}; name a file$"
done
cmp "$work/kept.png" "$work/sticky/pacing.png"
[ -z "$(find "$work/sticky" -name '.pacing.png.*')" ]

# ghostrail-pacing told to replace another user's record in a sticky folder
# refuses before it starts the demo, which would fail here for want of a
# display.
echo theirs >"$work/sticky/record.csv"
chown "$other:" "$work/sticky/record.csv"
status=0
GHOSTRAIL_PACING_CSV=$work/sticky/record.csv timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$pacing" --replace-csv \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
refused_with 2 ghostrail-pacing "cannot write the record to $work/sticky/record.csv: the file belongs to another user, in a sticky folder$"
[ "$(cat "$work/sticky/record.csv")" = theirs ]

# run.sh with a FIFO as run/README.txt refuses at once, without a display.
mkdir -p "$checkout/run"
mkfifo "$checkout/run/README.txt"
run "$(stand_ins "$installed" 'cmake=exit 0'):$PATH" "unset DISPLAY; bash scripts/run.sh"
refused_with 2 run.sh "README.txt run/README.txt is not a regular file \(fifo\); name a file$"
echo "nothing another user plants runs, is written through, or hangs a script"
