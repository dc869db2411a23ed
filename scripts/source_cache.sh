#!/usr/bin/env bash
# Pieces built from Debian's source packages once per checkout and kept in its
# cache, for every build folder and every later run: freeglut for Windows, the
# switching dummy X driver. The sources come through an apt configuration of
# the cache's own, so the machine's apt configuration is read and never
# changed. Sourced after packages.sh.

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

# Writes the cache's apt configuration into FOLDER: the machine's deb entries
# as deb-src, its download settings (proxies and the like), and folders of its
# own for lists and caches. Nothing else of the machine's configuration comes
# in, so an update here runs none of its hooks; its keyrings are only read.
write_apt_config() {
    local folder=$1
    # The folder is written into apt's configuration between quotes.
    case $folder in
    *\"* | *$'\n'*)
        die "the cache folder's path holds a double quote or a line break, which apt's configuration cannot quote; set GHOSTRAIL_CACHE to another folder" ;;
    esac
    mkdir -p "$folder/empty" "$folder/state/lists/partial" "$folder/cache/archives/partial"
    machine_source_stanzas >"$folder/deb-src.sources"
    {
        apt-config dump Acquire
        echo "Dir::Etc::main \"/dev/null\";"
        echo "Dir::Etc::parts \"$folder/empty\";"
        echo "Dir::Etc::sourcelist \"$folder/deb-src.sources\";"
        echo "Dir::Etc::sourceparts \"$folder/empty\";"
        echo "Dir::State \"$folder/state\";"
        echo "Dir::Cache \"$folder/cache\";"
        # As root, apt would hand its downloads to the user _apt, who may not
        # write here.
        [ "$(id -u)" -ne 0 ] || echo "APT::Sandbox::User \"root\";"
    } >"$folder/apt.conf"
}

# Fetches the Debian source package SOURCE=VERSION and unpacks it into FOLDER.
fetch_source() {
    local wanted=$1 into=$2
    local apt=$cache_folder/apt
    local log=$into/apt.log
    private_subfolder "$apt"
    local lock
    lock_folder "$apt"
    write_apt_config "$apt"
    # An archive without sources fails the update, but only the one that holds
    # the package matters: apt-get source tells, with the update's messages.
    APT_CONFIG=$apt/apt.conf apt-get update >"$log" 2>&1 || true
    if ! (cd -- "$into" && APT_CONFIG=$apt/apt.conf apt-get source --only-source "$wanted") >>"$log" 2>&1; then
        tail -n 15 "$log" >&2
        die "apt-get source $wanted failed; apt's last messages are above"
    fi
    exec {lock}<&-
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

# The source package and version a binary package was built from, installed
# here: SOURCE=VERSION.
installed_source() {
    dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}

# Sets piece to the cache folder of the KIND of piece made from INPUTS (text
# that names everything it is made from), first building it there with the
# function BUILD, given a scratch folder and the piece's folder, when it is not
# there whole. The folder is named by a hash of the inputs and of BUILD's own
# code, so a change to either builds a new one.
cached_piece() {
    local kind=$1 inputs=$2 build=$3
    take_cache_folder
    local key
    key=$({ printf '%s\n' "$inputs"; declare -f "$build"; } | sha256sum | cut -c 1-16)
    piece=$cache_folder/$kind/$key
    private_subfolder "$cache_folder/$kind"
    local lock
    lock_folder "$cache_folder/$kind"
    # The inputs are written last: without them the piece was cut short.
    if [ ! -f "$piece/inputs" ]; then
        echo "building $kind once for this checkout, into $piece" >&2
        rm -rf -- "$piece"
        mkdir -- "$piece"
        (
            scratch=$(mktemp -d)
            trap 'rm -rf "$scratch"' EXIT
            "$build" "$scratch" "$piece"
        )
        printf '%s\n' "$inputs" >"$piece/inputs"
    fi
    exec {lock}<&-
}
