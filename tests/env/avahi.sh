#!/bin/bash
# A D-Bus system bus and avahi-daemon for the tests, started inside the test
# network namespace (see scripts/test.sh): avahi-daemon sees only the
# namespace's loopback, so no mDNS packet leaves it.
#
#   avahi.sh start STATE            starts both and writes STATE/avahi.env
#   avahi.sh stop STATE             stops both
#   avahi.sh restart-daemon STATE   ends avahi-daemon and starts it again on
#                                   the same bus, as an upgrade of it does
#                                   (tests of the advertisement's return;
#                                   avahi.env names STATE for them)
#
# Everything they keep lies below STATE/avahi: the bus socket, the logs and
# the pid files. avahi-daemon insists on /run/avahi-daemon and publishes the
# files in /etc/avahi/services, so it runs in a mount namespace of its own
# with a private /run and an empty services folder; the computer's own bus
# and daemon, if any, are never touched.
set -euo pipefail

usage() {
    echo "usage: $0 start|stop STATE" >&2
    exit 2
}
action=${1:-}
state=${2:-}
[ -n "$state" ] || usage
here=$(cd "$(dirname "$0")" && pwd)
dir="$state/avahi"

# Ends the program named in the pid file, if that pid still runs it: TERM,
# and KILL when it outlives ten seconds.
end() {
    [ -e "$1" ] || return 0
    start-stop-daemon --stop --quiet --oknodo --pidfile "$1" --exec "$(command -v "$2")" \
        --retry TERM/10/KILL/5 || echo "avahi.sh: $2 did not end" >&2
    rm -f "$1"
}

# Starts avahi-daemon on the bus at $1 and waits until it is ready.
start_daemon() {
    : > "$dir/avahi-daemon.log"
    # The inner script takes its paths as arguments: single quotes on purpose.
    # shellcheck disable=SC2016
    DBUS_SYSTEM_BUS_ADDRESS="$1" unshare --mount --propagation private -- bash -c '
        set -e
        mount -n -t tmpfs -o mode=755 reelbeam-avahi /run
        mkdir /run/avahi-daemon
        if [ -d /etc/avahi/services ]; then mount -n --bind "$1" /etc/avahi/services; fi
        exec avahi-daemon --file="$2" --no-drop-root --no-chroot --no-proc-title
    ' avahi "$dir/services" "$here/avahi-daemon.conf" >> "$dir/avahi-daemon.log" 2>&1 < /dev/null &
    echo $! > "$dir/avahi-daemon.pid"

    # Ready once the daemon has registered its own host name.
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        grep -q "Server startup complete" "$dir/avahi-daemon.log" && break
        if ! kill -0 "$(cat "$dir/avahi-daemon.pid")" 2> /dev/null; then
            break
        fi
        sleep 0.1
    done
    if ! grep -q "Server startup complete" "$dir/avahi-daemon.log"; then
        echo "avahi.sh: avahi-daemon did not start:" >&2
        cat "$dir/avahi-daemon.log" >&2
        return 1
    fi
}

start() {
    mkdir -p "$dir/services"
    # The test account reaches the bus socket too.
    chmod 755 "$state" "$dir"

    local address="unix:path=$dir/bus.socket"
    if ! dbus-daemon --config-file="$here/avahi-bus.conf" --address="$address" \
        --fork --nopidfile --nosyslog --print-pid > "$dir/bus.pid" 2> "$dir/bus.log" ||
        ! start-stop-daemon --status --pidfile "$dir/bus.pid" --exec "$(command -v dbus-daemon)"; then
        echo "avahi.sh: the D-Bus system bus did not start:" >&2
        cat "$dir/bus.log" >&2
        exit 1
    fi

    if ! start_daemon "$address"; then
        stop
        exit 1
    fi
    {
        echo "export DBUS_SYSTEM_BUS_ADDRESS=$address"
        echo "export REELBEAM_AVAHI_STATE=$state"
    } > "$state/avahi.env"
}

stop() {
    end "$dir/avahi-daemon.pid" avahi-daemon
    end "$dir/bus.pid" dbus-daemon
    rm -f "$dir/bus.socket" "$state/avahi.env"
}

restart_daemon() {
    end "$dir/avahi-daemon.pid" avahi-daemon
    start_daemon "unix:path=$dir/bus.socket"
}

case "$action" in
start | stop) "$action" ;;
restart-daemon) restart_daemon ;;
*) usage ;;
esac
