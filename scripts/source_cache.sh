#!/usr/bin/env bash
# Pieces built from Debian's source packages once per checkout and kept in its
# cache, for every build folder and every later run: freeglut for Windows, the
# switching dummy X driver. CMake builds them as external projects
# (cmake/debian_source.cmake) and runs this file as a command for the steps
# that touch the cache (see the end). The sources come through an apt
# configuration each fetch makes for itself in a temporary folder, so the
# machine's apt configuration is read and never changed, and nothing in the
# cache is ever read by apt; the cache keeps the source packages' files, which
# apt checks again before each use. Sourced after packages.sh, or run as a
# command.

# GHOSTRAIL_CACHE (relative to the folder the script was started in), or
# build/cache in the source tree; absolute, its links resolved. Only a folder
# own_folder takes is used (take_cache_folder).
cache_folder=$(realpath -m -- "${GHOSTRAIL_CACHE:-$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)/build/cache}")

# The names apt gives one-line options in the deb822 format, where they differ.
deb822_option_names='arch=Architectures arch+=Architectures-Add arch-=Architectures-Remove
lang=Languages lang+=Languages-Add lang-=Languages-Remove
target=Targets target+=Targets-Add target-=Targets-Remove'

# Prints the machine's deb and deb-src entries as deb-src stanzas of the deb822
# format. The one place that reads the machine's apt sources, wherever apt
# says they are; it opens them for reading only.
machine_source_stanzas() {
    local list="" parts=""
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    local one_line=() deb822=() file
    [ -f "$list" ] && one_line+=("$list")
    for file in "$parts"*.list; do
        [ -f "$file" ] && one_line+=("$file")
    done
    for file in "$parts"*.sources; do
        [ -f "$file" ] && deb822+=("$file")
    done
    # A repository named by both a deb and a deb-src entry is named once.
    {
        machine_one_line_stanzas "${one_line[@]}"
        machine_deb822_stanzas "${deb822[@]}"
    } | awk 'BEGIN { RS = ""; ORS = "\n\n" } !seen[$0]++'
}

# deb [ option=value ... ] URI SUITE [COMPONENT ...]   # comment
machine_one_line_stanzas() {
    [ $# -eq 0 ] || awk -v names="$deb822_option_names" '
        BEGIN {
            count = split(names, pair, /[ \n]/)
            for (i = 1; i <= count; i++) { split(pair[i], half, "="); name[half[1]] = half[2] }
        }
        { sub(/#.*/, "") }
        $1 != "deb" && $1 != "deb-src" { next }
        {
            line = $0; options = ""
            if (match(line, /\[[^]]*\]/)) {
                options = substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH)
            }
            words = split(line, word, " ")
            if (words < 3) next
            print "Types: deb-src"
            print "URIs: " word[2]
            print "Suites: " word[3]
            components = ""
            for (i = 4; i <= words; i++) components = components " " word[i]
            if (components != "") print "Components:" components
            count = split(options, option, " ")
            for (i = 1; i <= count; i++) {
                equals = index(option[i], "=")
                key = substr(option[i], 1, equals - 1)
                print (key in name ? name[key] : key) ": " substr(option[i], equals + 1)
            }
            print ""
        }' "$@"
}

# Stanzas are kept whole, as deb-src, and only where they name deb or deb-src.
machine_deb822_stanzas() {
    [ $# -eq 0 ] || awk '
        BEGIN { RS = ""; FS = "\n" }
        {
            keep = 0; stanza = ""
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^#/) continue
                if (tolower($i) ~ /^types:/) {
                    if ($i ~ /[: \t]deb(-src)?([ \t]|$)/) keep = 1
                    $i = "Types: deb-src"
                }
                stanza = stanza $i "\n"
            }
            if (keep) print stanza
        }' "$@"
}

# Writes an apt configuration into FOLDER, a folder this run made for itself:
# the machine's deb entries as deb-src, its download settings (proxies and
# the like), and folders of its own for lists and caches. Nothing else of the
# machine's configuration comes in, so an update here runs none of its hooks;
# its keyrings are only read.
write_apt_config() {
    local folder=$1 why
    # The folder is written into apt's configuration between quotes.
    case $folder in
    *\"* | *$'\n'*)
        die "the temporary folder's path ($folder) holds a double quote or a line break, which apt's configuration cannot quote; set TMPDIR to another folder" ;;
    esac
    if ! why=$({
        mkdir -p "$folder/empty" "$folder/state/lists/partial" "$folder/cache/archives/partial" &&
            machine_source_stanzas >"$folder/deb-src.sources" &&
            {
                apt-config dump Acquire
                echo "Dir::Etc::main \"/dev/null\";"
                echo "Dir::Etc::parts \"$folder/empty\";"
                echo "Dir::Etc::sourcelist \"$folder/deb-src.sources\";"
                echo "Dir::Etc::sourceparts \"$folder/empty\";"
                echo "Dir::State \"$folder/state\";"
                echo "Dir::Cache \"$folder/cache\";"
                # As root, apt would hand its downloads to the user _apt, who
                # may not enter this folder.
                [ "$(id -u)" -ne 0 ] || echo "APT::Sandbox::User \"root\";"
            } >"$folder/apt.conf"
    } 2>&1); then
        why=$(tail -n 1 <<<"$why")
        die "could not write apt's configuration into $folder: ${why#*: }"
    fi
}

# Seconds that each of apt's runs may take: on a full disk apt retries
# without end.
apt_time_limit=600

# What a fetch made for itself, removed on every way out of the script.
fetch_apt=""
fetch_scratch=""
remove_fetch_folders() {
    [ -z "$fetch_apt" ] || rm -rf -- "$fetch_apt"
    [ -z "$fetch_scratch" ] || rm -rf -- "$fetch_scratch"
}

# Fetches the Debian source package SOURCE=VERSION into SCRATCH, where apt-get
# source unpacks it into a folder of its own. apt's configuration, lists and
# state are in a folder made for this fetch alone and gone after it; the
# cache lends only the package's files from an earlier fetch, which apt-get
# source takes only where they match the hashes of the archive's signed
# index, and downloads again where they do not.
fetch_source() {
    local wanted=$1 into=$2
    local log=$into/apt.log
    fetch_apt=$(mktemp -d) || die "could not make a temporary folder for apt's configuration"
    write_apt_config "$fetch_apt"
    local apt=(timeout -k 10 "$apt_time_limit" env "APT_CONFIG=$fetch_apt/apt.conf" apt-get) status=0
    # An archive without sources fails the update, but only the one that holds
    # the package matters: apt-get source tells, with the update's messages.
    "${apt[@]}" update >"$log" 2>&1 || true
    local kept=$cache_folder/sources/${wanted%%=*}
    [[ $wanted =~ ^[a-z0-9][a-z0-9.+-]*=([0-9]+:)?[A-Za-z0-9.+~-]+$ ]] || kept=""
    [ -z "$kept" ] || lend_sources "$kept" "$into"
    (cd -- "$into" && "${apt[@]}" source --only-source "$wanted") >>"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 15 "$log" >&2
        [ "$status" -ne 124 ] || die "apt-get source $wanted did not end within $apt_time_limit s; apt's last messages are above"
        die "apt-get source $wanted failed; apt's last messages are above"
    fi
    [ -z "$kept" ] || keep_sources "$kept" "$into" "$wanted"
    rm -rf -- "$fetch_apt"
    fetch_apt=""
}

# Copies the files that KEPT, the cache's folder of a source package, holds
# into SCRATCH, where apt-get source takes each only if it matches the hash
# in the archive's signed index, and downloads it again otherwise.
lend_sources() {
    local kept=$1 into=$2 file
    [ -d "$kept" ] && [ ! -L "$kept" ] || return 0
    private_folder "$kept"
    for file in "$kept"/*; do
        if [ -f "$file" ] && [ ! -L "$file" ]; then
            cp -- "$file" "$into/" 2>/dev/null || rm -f -- "$into/${file##*/}"
        fi
    done
}

# Keeps the files of SOURCE=VERSION that apt-get source checked or downloaded
# into SCRATCH (its .dsc, and those the .dsc names) in KEPT for the next
# fetch; any other file there is of another version and goes.
keep_sources() {
    local kept=$1 into=$2 wanted=$3 version name
    version=${wanted#*=}
    local dsc=${wanted%%=*}_${version#*:}.dsc
    local -A names=(["$dsc"]=1)
    [ -f "$into/$dsc" ] || return 0
    while read -r _ _ name; do
        [[ $name =~ ^[A-Za-z0-9][A-Za-z0-9.+~_-]*$ ]] && names[$name]=1
    done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$into/$dsc")
    private_subfolder "$kept"
    for name in "${!names[@]}"; do
        [ -f "$into/$name" ] || continue
        cmp -s -- "$into/$name" "$kept/$name" 2>/dev/null || write_beside "$kept/$name" <"$into/$name"
    done
    for name in "$kept"/* "$kept"/.[!.]*; do
        [ ! -e "$name" ] && [ ! -L "$name" ] || [ -n "${names[${name##*/}]:-}" ] || rm -rf -- "$name"
    done
}

# Sets lock to a descriptor of FOLDER, which private_subfolder made, once no
# other run holds it: the folder itself is locked, so no file is created for
# the lock, nor one planted there followed.
lock_folder() {
    exec {lock}<"$1"
    flock "$lock"
}

# Ends the script with status 2 and one line unless the cache folder is one
# own_folder takes; before anything else is done with it.
take_cache_folder() {
    own_folder "$cache_folder" cache
}

# The source package SOURCE=VERSION unpacked as FOLDER (an external project's
# source folder), fetched beside it.
fetch_into() {
    local wanted=$1 folder=$2
    trap remove_fetch_folders EXIT
    trap 'exit 1' HUP INT TERM
    fetch_scratch=$(mktemp -d -- "$folder.fetch.XXXXXX" 2>/dev/null) || die "could not make a scratch folder beside $folder"
    fetch_source "$wanted" "$fetch_scratch"
    local unpacked=("$fetch_scratch"/*/)
    [ -d "${unpacked[0]}" ] || die "apt-get source $wanted unpacked nothing"
    rm -rf -- "$folder"
    mv -- "${unpacked[0]}" "$folder" 2>/dev/null || die "could not move the unpacked source into $folder"
    rm -rf -- "$fetch_scratch"
    fetch_scratch=""
}

# Copies STAGING, where an external project installed a piece, into the
# cache as KIND/KEY, with the text that names everything it is made from
# (INPUTS, a file) written last: a piece without it was cut short. A piece
# another build folder has put there meanwhile is kept.
publish_piece() {
    local kind=$1 key=$2 staging=$3 inputs=$4
    local piece=$cache_folder/$kind/$key
    private_subfolder "$cache_folder/$kind"
    local lock
    lock_folder "$cache_folder/$kind"
    if [ ! -f "$piece/inputs" ]; then
        rm -rf -- "$piece"
        cp -R -- "$staging" "$piece"
        cp -- "$inputs" "$piece/inputs"
        echo "built $kind once for this checkout, into $piece"
    fi
    exec {lock}<&-
}

# Ends the script with one line unless the piece KIND/KEY is in the cache whole.
check_piece() {
    local piece=$cache_folder/$1/$2
    private_folder "$piece"
    [ -f "$piece/inputs" ] || die "$piece is gone from the cache since the build was configured; configure it again"
}

# Ends the script with one line when a package of the lists named (such as
# SWITCHING_DUMMY_PACKAGES, of packages.sh) is missing.
require_lists() {
    local name packages=()
    for name in "$@"; do
        [[ $name =~ ^[A-Z_]+_PACKAGES$ ]] || die "no package list $name"
        local -n list=$name
        packages+=("${list[@]}")
        unset -n list
    done
    require_packages "${packages[@]}"
}

# As a command, for cmake/debian_source.cmake, each checking the cache folder first:
#   source_cache.sh fetch LISTS SOURCE=VERSION FOLDER
#       the source package, once the packages of LISTS (comma-separated names
#       of packages.sh's lists) are there, unpacked as FOLDER;
#   source_cache.sh publish KIND KEY STAGING INPUTS   STAGING as the piece KIND/KEY;
#   source_cache.sh check KIND KEY                    that the piece is there whole;
#   source_cache.sh require LISTS                     that those packages are there.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    # shellcheck source=scripts/packages.sh
    . "$(dirname -- "$0")/packages.sh"
    command=${1:-}
    shift || true
    [ "$command" = require ] || take_cache_folder
    case $command in
    fetch)
        IFS=, read -ra lists <<<"$1"
        require_lists "${lists[@]}"
        fetch_into "$2" "$3" ;;
    publish) publish_piece "$@" ;;
    check) check_piece "$@" ;;
    require)
        IFS=, read -ra lists <<<"$1"
        require_lists "${lists[@]}" ;;
    *) die "usage: source_cache.sh fetch|publish|check|require ..." ;;
    esac
fi
