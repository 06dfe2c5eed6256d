#!/bin/bash
# A virtual X display with a system-tray host for the desktop tests, started
# inside the test network namespace (see scripts/test.sh).
#
#   display.sh start STATE   starts Xvfb and trayer, writes STATE/display.env
#   display.sh stop STATE    stops both
#
# Xvfb picks a free display number itself (-displayfd). It listens on no TCP
# port, and host access control is off (-ac) so that the unprivileged test
# account, which runs the real program, may connect too. trayer owns the
# display's system-tray selection, so programs on it find a tray.
set -euo pipefail

action=${1:-}
state=${2:-}
if [ -z "$action" ] || [ -z "$state" ]; then
    echo "usage: $0 start|stop STATE" >&2
    exit 2
fi
dir="$state/display"

# True while the pid in the file still names the given program.
running() {
    local pid
    pid=$(cat "$1" 2> /dev/null) || return 1
    [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = "$2" ]
}

# Ends the program with TERM, and with KILL when it outlives five seconds.
end() {
    local pidfile=$1 program=$2 pid tries
    if running "$pidfile" "$program"; then
        pid=$(cat "$pidfile")
        kill -TERM "$pid" 2> /dev/null || true
        for ((tries = 0; tries < 50; tries++)); do
            running "$pidfile" "$program" || break
            sleep 0.1
        done
        if running "$pidfile" "$program"; then
            echo "display.sh: $program ($pid) ignored TERM; killing it" >&2
            kill -KILL "$pid" 2> /dev/null || true
        fi
    fi
    rm -f "$pidfile"
}

fail() {
    echo "display.sh: $1" >&2
    for log in "$dir"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    stop
    exit 1
}

start() {
    mkdir -p "$dir"
    command -v Xvfb > /dev/null || fail "Xvfb is not installed"
    command -v trayer > /dev/null || fail "trayer is not installed"

    # Xvfb writes the display number it chose to the pipe once it accepts
    # connections.
    local fifo="$dir/displayfd" number="" tries
    mkfifo "$fifo"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac \
        3> "$fifo" > "$dir/xvfb.log" 2>&1 < /dev/null &
    echo $! > "$dir/xvfb.pid"
    read -r -t 30 number < "$fifo" || true
    rm -f "$fifo"
    [ -n "$number" ] || fail "Xvfb did not report a display"
    echo "$number" > "$dir/number"

    DISPLAY=":$number" setsid trayer --edge top --align right --widthtype pixel --width 120 \
        --heighttype pixel --height 32 --transparent false --SetDockType true \
        > "$dir/trayer.log" 2>&1 < /dev/null &
    echo $! > "$dir/trayer.pid"
    # The tray is there once trayer's panel window exists.
    for ((tries = 0; tries < 100; tries++)); do
        running "$dir/trayer.pid" trayer || fail "trayer ended at once"
        DISPLAY=":$number" xdotool search --classname trayer > /dev/null 2>&1 && break
        sleep 0.1
    done
    DISPLAY=":$number" xdotool search --classname trayer > /dev/null 2>&1 || fail "trayer shows no panel"

    echo "export DISPLAY=:$number" > "$state/display.env"
}

stop() {
    end "$dir/trayer.pid" trayer
    end "$dir/xvfb.pid" Xvfb
    rm -f "$state/display.env"
}

case "$action" in
start) start ;;
stop) stop ;;
*)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
