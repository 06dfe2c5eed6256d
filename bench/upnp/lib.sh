# shellcheck shell=bash
# Shared by bench/upnp-libraries.sh and bench/dlna.sh (sourced after
# bench/lib.sh): the network namespace with multicast on loopback, the
# prototypes' build, and Browse load through curl.

upnp_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
upnpbench="$upnp_dir/upnpbench.py"
media_server_type="urn:schemas-upnp-org:device:MediaServer:1"
# The system's interpreter when there is one: a version manager's shim can
# take most of a second to start, which would count in the discovery times.
upnp_python=python3
[ -x /usr/bin/python3 ] && upnp_python=/usr/bin/python3

# upnp_require_module MODULE PACKAGE: installs PACKAGE when pkg-config does not
# know MODULE; quiet, and only then.
upnp_require_module() {
    pkg-config --exists "$1" 2> /dev/null && return 0
    [ "$(id -u)" -eq 0 ] || bench_die "$1 is missing: install the package $2 (needs root)"
    bench_log "installing $2 (for $1)"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "$2" > /dev/null 2>&1 \
        || { apt-get update -qq > /dev/null 2>&1; apt-get install -y -qq --no-install-recommends "$2" > /dev/null 2>&1; } \
        || bench_die "could not install $2"
    pkg-config --exists "$1" || bench_die "$2 did not bring $1"
}

upnp_require_prototype_tools() {
    bench_require cc gcc
    bench_require pkg-config pkg-config
    bench_require curl curl
    upnp_require_module gupnp-1.6 libgupnp-1.6-dev
    upnp_require_module gupnp-av-1.0 libgupnp-av-1.0-dev
    upnp_require_module libupnp libupnp-dev
}

# upnp_enter_namespace SCRIPT ARGS...: runs SCRIPT again inside a network
# namespace of its own whose only interface is loopback, with multicast on
# and the multicast routes on it, so that SSDP works and no packet leaves the
# machine; exits with its status. Inside (UPNP_BENCH_NAMESPACE set) it returns.
upnp_enter_namespace() {
    [ -n "${UPNP_BENCH_NAMESPACE:-}" ] && return 0
    [ "$(id -u)" -eq 0 ] || bench_die "the bench makes a network namespace: run it as root"
    upnp_namespace="reelbeam-bench-upnp-$$"
    ip netns add "$upnp_namespace" || bench_die "could not make the network namespace $upnp_namespace"
    trap upnp_leave_namespace EXIT
    trap 'exit 130' INT TERM
    ip -n "$upnp_namespace" link set lo up
    ip -n "$upnp_namespace" link set lo multicast on
    ip -n "$upnp_namespace" route add 224.0.0.0/4 dev lo
    local status=0
    # In the background, so that a signal reaches this shell's trap at once
    # (a foreground command would delay it until the run's end).
    ip netns exec "$upnp_namespace" env UPNP_BENCH_NAMESPACE="$upnp_namespace" bash "$@" &
    upnp_inner=$!
    wait "$upnp_inner" || status=$?
    exit "$status"
}

# The run inside gets SIGTERM and 15 s to clean up after itself (its servers,
# its work folder); whatever still runs in the namespace then goes with it.
upnp_leave_namespace() {
    local pid
    if [ -n "${upnp_inner:-}" ] && kill -TERM "$upnp_inner" 2> /dev/null; then
        for _ in $(seq 150); do
            kill -0 "$upnp_inner" 2> /dev/null || break
            sleep 0.1
        done
    fi
    for pid in $(ip netns pids "$upnp_namespace" 2> /dev/null); do kill -9 "$pid" 2> /dev/null || true; done
    ip netns delete "$upnp_namespace" 2> /dev/null || true
}

# upnp_build_prototype NAME FOLDER: compiles bench/upnp/NAME-server.c into
# FOLDER/NAME-server, and puts the description and the service's description
# beside it (the device serves FOLDER).
upnp_build_prototype() {
    local name=$1 folder=$2 modules
    case $name in
        gupnp) modules="gupnp-1.6 gupnp-av-1.0" ;;
        pupnp) modules="libupnp" ;;
        *) bench_die "no prototype $name" ;;
    esac
    mkdir -p "$folder"
    cp "$upnp_dir/description.xml" "$upnp_dir/ContentDirectory.xml" "$folder/"
    # shellcheck disable=SC2046,SC2086
    cc -O2 -Wall -o "$folder/$name-server" "$upnp_dir/$name-server.c" $(pkg-config --cflags --libs $modules) \
        || bench_die "could not build the $name prototype"
    chmod -R a+rX "$folder"
}

# upnp_discover START LIMIT [FILTER]: M-SEARCH for a MediaServer; prints
# "SECONDS LOCATION" (SECONDS from START) of the first answer whose location
# contains FILTER (with a leading "!": does not contain the rest).
upnp_discover() {
    "$upnp_python" "$upnpbench" discover "$media_server_type" "$1" "$2" "${3:-}"
}

# upnp_browse_config FILE CONTROL OBJECT REQUESTS PAGES COUNT: a curl config of
# REQUESTS Browse calls (BrowseDirectChildren) of OBJECT, each for COUNT
# children from StartingIndex k*COUNT, k going round the first PAGES pages.
# Every call is a connection of its own, as control points mostly make them.
upnp_browse_config() {
    local file=$1 control=$2 object=$3 requests=$4 pages=$5 count=$6 bodies k i
    bodies="$file.bodies"
    mkdir -p "$bodies"
    for k in $(seq 0 $((pages - 1))); do
        "$upnp_python" "$upnpbench" body "$object" BrowseDirectChildren $((k * count)) "$count" > "$bodies/$k.xml"
    done
    : > "$file"
    for i in $(seq 0 $((requests - 1))); do
        [ "$i" -gt 0 ] && echo "next" >> "$file"
        cat >> "$file" <<CONFIG
url = "$control"
data-binary = "@$bodies/$((i % pages)).xml"
header = "Content-Type: text/xml; charset=\"utf-8\""
header = "SOAPAction: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\""
header = "Connection: close"
output = "/dev/null"
write-out = "%{http_code} %{size_download} %{time_total}\\n"
CONFIG
    done
}

# upnp_browse_run CONFIG PARALLEL OUT: runs the calls of CONFIG, PARALLEL at a
# time (1: one after the other), and writes "STATUS BYTES SECONDS" per call to
# OUT. Sets browse_wall (seconds for all of them).
# shellcheck disable=SC2034
upnp_browse_run() {
    local config=$1 parallel=$2 out=$3 started options=()
    [ "$parallel" -gt 1 ] && options=(--parallel --parallel-immediate --parallel-max "$parallel")
    started=$(now)
    curl -s --no-progress-meter --max-time 30 "${options[@]}" -K "$config" > "$out" 2> "$out.err" || true
    browse_wall=$(since "$started")
}

# upnp_browse_summary OUT...: sets browse_n, browse_p50_ms, browse_p95_ms,
# browse_failed (answers other than a 200 with at least 1,000 bytes) over the
# calls of the given files.
# shellcheck disable=SC2034
upnp_browse_summary() {
    local line
    line=$(cat "$@" | awk '$1 == 200 && $2 >= 1000 { print $3 }' | "$upnp_python" "$upnpbench" percentiles 1000)
    read -r browse_n browse_p50_ms browse_p95_ms _ <<< "$line"
    browse_failed=$(cat "$@" | awk '!($1 == 200 && $2 >= 1000)' | wc -l)
}

upnp_threads() { awk '/^Threads/ { print $2 }' "/proc/$1/status"; }
