#!/usr/bin/env bash
# A virtual X server for machines without a display, and the wait for the
# demo's first frame on it. Sourced by the run and test scripts after
# packages.sh, whose die ends the script with one line.

virtual_display_pid=""
virtual_display_files=""

# Microseconds since the epoch, whatever the locale's decimal point.
now_us() {
    echo "${EPOCHREALTIME//[!0-9]/}"
}

# Starts Xvfb with a black screen of the given size (WIDTHxHEIGHT) on a display
# number it picks itself, and points DISPLAY at it. When the server does not
# come up within TIMEOUT seconds (10 by default), ends the script with the
# server's own reason. The server, and the scratch folder
# virtual_display_files that lives as long as it, go when the script ends.
start_virtual_display() {
    local size=$1
    local timeout=${2:-10}
    virtual_display_files=$(mktemp -d)
    trap stop_virtual_display EXIT
    local log=$virtual_display_files/log
    local number_file=$virtual_display_files/number
    # Made here: the server's redirection makes it only once its job has started.
    : >"$number_file"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -br -nocursor -nolisten tcp 3>"$number_file" >"$log" 2>&1 &
    virtual_display_pid=$!
    # Out of the shell's job table, so that a crash is told once, from the log.
    disown
    local number
    local deadline=$(($(now_us) + timeout * 1000000))
    while (($(now_us) < deadline)); do
        # A whole line, number and line break, once the server is ready.
        if read -r number <"$number_file"; then
            export DISPLAY=":$number"
            return 0
        fi
        kill -0 "$virtual_display_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$virtual_display_pid" 2>/dev/null; then
        die "the virtual X server (Xvfb, $size) did not come up within $timeout s: $(server_reason "$log")"
    fi
    die "the virtual X server (Xvfb, $size) could not start: $(server_reason "$log")"
}

# What the server said last: the line after its "Fatal server error:", or else
# its last line that says anything.
server_reason() {
    local reason
    reason=$(sed -n '/^Fatal server error:/{n;s/^(EE) *//p;q}' "$1")
    [ -n "$reason" ] || reason=$(sed -e 's/^(EE) *//' -e '/^[[:space:]]*$/d' "$1" | tail -n 1)
    echo "${reason:-it printed nothing}"
}

# Also takes DISPLAY away again: a display number left behind would name
# whatever server takes that number next.
stop_virtual_display() {
    [ -z "$virtual_display_pid" ] || { kill "$virtual_display_pid" 2>/dev/null || true; unset DISPLAY; }
    [ -z "$virtual_display_files" ] || rm -rf "$virtual_display_files"
    virtual_display_pid=""
    virtual_display_files=""
}

# True once the screen in an xwd dump shows anything but black: its pixels
# follow the header and the colour map (big-endian sizes at offsets 0 and 76,
# 12 bytes per colour).
shows_a_picture() {
    local dump=$1 header_size colours
    read -r header_size < <(od -An -tu4 --endian=big -N 4 "$dump")
    read -r colours < <(od -An -tu4 --endian=big -j 76 -N 4 "$dump")
    [ "$(tail -c +$((header_size + colours * 12 + 1)) "$dump" | tr -d '\000' | head -c 1 | wc -c)" -gt 0 ]
}

# Waits until the demo with the given process id has drawn its first frame on
# the display, and saves that screen as an xwd dump in the file given. Ends
# the script when the demo ends first (quoting what it printed into OUTPUT, if
# given), or draws nothing within TIMEOUT seconds.
wait_for_first_frame() {
    local demo=$1 dump=$2 timeout=$3 output=${4:-/dev/null}
    local deadline=$(($(now_us) + timeout * 1000000))
    while (($(now_us) < deadline)); do
        if ! kill -0 "$demo" 2>/dev/null; then
            local status=0
            wait "$demo" || status=$?
            local said
            said=$(tr '\n' ' ' <"$output")
            said=${said% }
            die "the demo ended with status $status before it drew a frame${said:+; it printed: $said}"
        fi
        xwd -root -silent -out "$dump" || die "could not read the screen of the virtual X server"
        shows_a_picture "$dump" && return 0
        sleep 0.1
    done
    kill "$demo" 2>/dev/null || true
    die "the demo drew no frame within $timeout s"
}
