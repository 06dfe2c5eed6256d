# shellcheck shell=bash
# Shared by the bench scripts (sourced, not run): the work folder, the
# server under test, nginx as the reference, tools, profiles and the final
# RESULT block.
#
# Settings (environment), for every bench:
#   REELBEAM_BINARY     the server program to measure (default:
#                       $REELBEAM_BUILD_DIR/reelbeam)
#   REELBEAM_BUILD_DIR  its build folder (default: build in this checkout)
#   BENCH_USER          the account the server runs as when the script runs
#                       as root, since VLC refuses root (default:
#                       $REELBEAM_TEST_USER when set, else reelbeam, the
#                       account scripts/run.sh uses); created when missing
#   BENCH_KEEP=1        keep the work folder under /tmp (its path is printed)
#   SERVER_START_LIMIT, SERVER_STOP_LIMIT
#                       seconds to wait for the server to listen (120) and to
#                       end after SIGTERM before it is killed (10)
#   SERVER_ENV          extra VAR=VALUE words for the server's environment,
#                       which is otherwise cleared (e.g. GLIBC_TUNABLES=...)
#   BENCH_FIXTURES      where big movie roots are kept between runs
#                       (/var/tmp/reelbeam-bench-fixtures)
#   PERF_OUT=DIR        record a CPU profile of the server during the measured
#                       phases into DIR (perf record -g; text reports beside:
#                       LABEL.self.txt, LABEL.children.txt, LABEL.dso.txt)
#   PERF_CALLGRAPH      perf's call-graph mode (fp; "dwarf,16384" follows
#                       calls through Qt, which has no frame pointers, at a
#                       far bigger recording: lower PERF_FREQ with it)
#   PERF_FREQ           samples per second (999)
#
# The server runs with stand-ins for vlc (only its start-up check runs)
# and for avahi-publish-service, so nothing is advertised; a bench that
# needs real transcodes asks for the real vlc. All traffic goes to
# 127.0.0.1.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
benchtool="$bench_dir/benchtool.py"

work=""
server_pid=""
server_port=""
server_url=""
server_home=""
nginx_pid=""
nginx_port=""
nginx_url=""
perf_pid=""
bench_pids=()
bench_results=()

bench_log() { printf '%s\n' "$*" >&2; }
bench_die() {
    bench_log "error: $*"
    exit 1
}

# calc EXPRESSION: floating-point arithmetic (awk) with six decimals.
calc() { awk "BEGIN { printf \"%.6f\n\", $1 }"; }
# fmt DECIMALS VALUE
fmt() { awk -v d="$1" -v v="$2" 'BEGIN { printf "%.*f\n", d, v }'; }
now() { date +%s.%N; }
# since START: seconds from START (a now) until now.
since() { calc "$(now) - $1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print 0 }'; }
# stats [SCALE] < numbers: "n min p50 p90 p99 max mean"
# shellcheck disable=SC2120
stats() { python3 "$benchtool" stats "${1:-1}"; }

# bench_require COMMAND PACKAGE: installs PACKAGE with apt-get when COMMAND is
# missing; quiet, and only then.
bench_require() {
    local command=$1 package=$2
    command -v "$command" > /dev/null 2>&1 && return 0
    [ "$(id -u)" -eq 0 ] || bench_die "$command is missing: install the package $package (needs root)"
    bench_log "installing $package (for $command)"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -qq --no-install-recommends "$package" > /dev/null 2>&1; then
        apt-get update -qq > /dev/null 2>&1 || true
        apt-get install -y -qq --no-install-recommends "$package" > /dev/null 2>&1 \
            || bench_die "could not install $package"
    fi
    command -v "$command" > /dev/null 2>&1 || bench_die "$package did not bring $command"
}

bench_cleanup() {
    local pid
    set +e
    bench_perf_stop 2> /dev/null
    for pid in "${bench_pids[@]}"; do kill "$pid" 2> /dev/null; done
    bench_stop_server
    bench_stop_nginx
    if [ -n "$work" ]; then
        if [ "${BENCH_KEEP:-0}" = 1 ]; then
            bench_log "work folder kept: $work"
        else
            rm -rf "$work"
        fi
    fi
}

# bench_init NAME: the work folder and the clean-up on every exit.
bench_init() {
    command -v python3 > /dev/null || bench_die "python3 is needed"
    work=$(mktemp -d "/tmp/reelbeam-bench-$1-XXXXXX")
    # Readable by the server's account and by nginx's worker.
    chmod 755 "$work"
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    bench_resolve_binary
    bench_account
}

bench_resolve_binary() {
    local candidate=${REELBEAM_BINARY:-${REELBEAM_BUILD_DIR:-$repo_dir/build}/reelbeam}
    [ -x "$candidate" ] || bench_die "no server program at $candidate: build it, or set REELBEAM_BINARY"
    server_binary=$(realpath "$candidate")
    server_binary_source=$server_binary
}

# The account the server runs as: the caller itself, or when that is root an
# unprivileged one (VLC refuses root; the bench should measure what users run).
bench_account() {
    run_as=()
    account=""
    [ "$(id -u)" -eq 0 ] || return 0
    account=${BENCH_USER:-${REELBEAM_TEST_USER:-reelbeam}}
    if ! id -u "$account" > /dev/null 2>&1; then
        bench_log "creating the unprivileged account $account for the server (VLC refuses root)"
        useradd --create-home --shell /usr/sbin/nologin "$account"
    fi
    local uid gid
    uid=$(id -u "$account")
    gid=$(id -g "$account")
    # setpriv replaces itself with the server, so the pid is the server's.
    run_as=(setpriv --reuid="$uid" --regid="$gid" --init-groups --)
    if ! "${run_as[@]}" test -x "$server_binary"; then
        # The build lies where the account cannot look: run a copy.
        install -m 755 "$server_binary" "$work/reelbeam"
        server_binary="$work/reelbeam"
    fi
}

# bench_give PATH...: hands folders the server writes into to its account.
bench_give() {
    [ -n "$account" ] || return 0
    chown -R "$account": "$@"
}

# bench_wait_port PID SECONDS: prints the port PID listens on.
# bench_wait_known_port PID PORT LIMIT_S: waits for PORT to take connections,
# trying every 10 ms with bash's own /dev/tcp (no program started per try).
bench_wait_known_port() {
    local pid=$1 port=$2 tries
    tries=$(awk -v s="$3" 'BEGIN { print int(s * 100) }')
    for _ in $(seq "$tries"); do
        kill -0 "$pid" 2> /dev/null || return 1
        if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
            echo "$port"
            return 0
        fi
        sleep 0.01
    done
    return 1
}

bench_wait_port() {
    local pid=$1 limit=$2 port="" tries
    tries=$(awk -v s="$limit" 'BEGIN { print int(s * 10) }')
    for _ in $(seq "$tries"); do
        kill -0 "$pid" 2> /dev/null || return 1
        port=$(python3 "$benchtool" port "$pid" 2> /dev/null) && break
        sleep 0.1
    done
    [ -n "$port" ] || return 1
    echo "$port"
}

# bench_start_server ROOT [real-vlc] : starts the server over ROOT with a HOME
# of its own (settings: port BENCH_SERVER_PORT, or 0 so that the system picks
# one; root ROOT). Sets server_pid, server_port, server_url, server_home, and
# server_started (the time of the program's start, for start-up figures).
bench_start_server() {
    local root=$1 vlc=${2:-}
    bench_stop_server
    server_home="$work/home"
    rm -rf "$server_home"
    mkdir -p "$server_home/.config/Brindlewick" "$server_home/runtime" "$server_home/bin"
    # The log folder exists in every real installation (it holds the default
    # root): with it the server writes its log file as users see it.
    mkdir -p "$server_home/.Brindlewick/Reelbeam"
    chmod 700 "$server_home/runtime"
    # The media server for TVs is off unless BENCH_DLNA=true: its sockets
    # would be taken for the HTTP port, and no other bench measures it.
    printf '[General]\nhostname=bench\nport=%s\nroot=%s\ndlna=%s\n' "${BENCH_SERVER_PORT:-0}" "$root" "${BENCH_DLNA:-false}" \
        > "$server_home/.config/Brindlewick/Reelbeam.conf"
    printf '#!/bin/sh\nexec sleep 3600\n' > "$server_home/bin/avahi-publish-service"
    if [ "$vlc" != real-vlc ]; then
        printf '#!/bin/sh\necho "access_output_livehttp"\n' > "$server_home/bin/vlc"
    fi
    chmod 755 "$server_home/bin/"*
    bench_give "$server_home"
    server_started=$(now)
    (
        cd "$server_home" || exit 1
        # SERVER_ENV is split into words on purpose.
        # shellcheck disable=SC2086
        exec "${run_as[@]}" env -i HOME="$server_home" USER="${account:-$(id -un)}" LOGNAME="${account:-$(id -un)}" \
            PATH="$server_home/bin:/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8 \
            XDG_RUNTIME_DIR="$server_home/runtime" QT_QPA_PLATFORM=offscreen ${SERVER_ENV:-} \
            "$server_binary"
    ) > "$work/server.out" 2>&1 &
    server_pid=$!
    if [ -n "${BENCH_SERVER_PORT:-}" ]; then
        server_port=$(bench_wait_known_port "$server_pid" "$BENCH_SERVER_PORT" "${SERVER_START_LIMIT:-120}") || {
            tail -20 "$work/server.out" >&2
            bench_die "the server did not start listening on port $BENCH_SERVER_PORT"
        }
        server_url="http://127.0.0.1:$server_port"
        return 0
    fi
    server_port=$(bench_wait_port "$server_pid" "${SERVER_START_LIMIT:-120}") || {
        tail -20 "$work/server.out" >&2
        bench_die "the server did not start listening"
    }
    server_url="http://127.0.0.1:$server_port"
}

bench_stop_server() {
    [ -n "$server_pid" ] || return 0
    local pid=$server_pid
    server_pid=""
    kill -TERM "$pid" 2> /dev/null || return 0
    for _ in $(seq "$((${SERVER_STOP_LIMIT:-10} * 10))"); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

bench_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# bench_start_nginx ROOT: nginx with one worker and sendfile, serving ROOT on
# 127.0.0.1. Sets nginx_pid (the master), nginx_port, nginx_url.
bench_start_nginx() {
    local root=$1 dir="$work/nginx" user_line=""
    bench_require nginx nginx-light
    bench_stop_nginx
    mkdir -p "$dir/tmp"
    [ -n "$account" ] && user_line="user $account;"
    nginx_port=$(bench_free_port)
    cat > "$dir/nginx.conf" <<EOF
$user_line
worker_processes 1;
daemon off;
master_process on;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    types {
        text/html html;
        video/mp2t ts;
        application/vnd.apple.mpegurl m3u8;
        application/json json;
    }
    default_type application/octet-stream;
    client_body_temp_path $dir/tmp/body;
    proxy_temp_path $dir/tmp/proxy;
    fastcgi_temp_path $dir/tmp/fastcgi;
    uwsgi_temp_path $dir/tmp/uwsgi;
    scgi_temp_path $dir/tmp/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $root;
    }
}
EOF
    nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" > "$dir/out" 2>&1 &
    nginx_pid=$!
    bench_wait_port "$nginx_pid" 10 > /dev/null || {
        cat "$dir/out" "$dir/error.log" >&2 2> /dev/null
        bench_die "nginx did not start"
    }
    nginx_url="http://127.0.0.1:$nginx_port"
}

bench_stop_nginx() {
    [ -n "$nginx_pid" ] || return 0
    kill -QUIT "$nginx_pid" 2> /dev/null || true
    for _ in $(seq 50); do
        kill -0 "$nginx_pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -KILL "$nginx_pid" 2> /dev/null || true
    wait "$nginx_pid" 2> /dev/null || true
    nginx_pid=""
}

# bench_movies_fixture COUNT SEGMENTS: prints the path of a root with COUNT
# complete movies of SEGMENTS playlist entries each (empty segment files too
# with SEGMENT_FILES=1). Big roots take long to write and longer to remove
# on a busy disk, so they are kept between runs below BENCH_FIXTURES; a scan
# never changes them (complete.txt exists, so no playlist is rewritten).
bench_movies_fixture() {
    local count=$1 segments=$2 files=${SEGMENT_FILES:-0} base dir
    base=${BENCH_FIXTURES:-/var/tmp/reelbeam-bench-fixtures}
    dir="$base/movies-$count-$segments-$files"
    if [ ! -e "$dir/.complete" ]; then
        rm -rf "$dir"
        mkdir -p "$base"
        chmod 755 "$base"
        python3 "$benchtool" movies "$dir" "$count" "$segments"
        chmod -R a+rX "$dir"
        touch "$dir/.complete"
    fi
    echo "$dir"
}

# bench_web_clip FILE SECONDS SIZE AUDIO_KBPS: an H.264/AAC clip of lavfi's
# test picture (25 fps, a key frame every 2 s) and a 440 Hz tone, readable by
# the server's account.
bench_web_clip() {
    bench_log "making a $2 s clip ($3)"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$3:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -t "$2" -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -b:a "$4k" "$1"
    chmod a+rX "$(dirname "$1")" "$1"
}

# bench_web_create FILE PRESET: a web movie of FILE (POST /api/movies) on the
# running server; prints its name.
bench_web_create() {
    local answer
    answer=$(curl -s --max-time 60 -H 'Content-Type: application/json' \
        --data "{\"file\":\"$1\",\"preset\":\"$2\"}" "$server_url/api/movies")
    python3 -c 'import json,sys; print(json.load(sys.stdin)["name"])' <<< "$answer" \
        || bench_die "create answered: $answer"
}

# Resident memory (KiB) and open descriptors of a process.
bench_rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
bench_hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
bench_fds() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2> /dev/null | wc -l; }
# Resets the peak that VmHWM reports, so that a phase's own peak can be read.
bench_reset_hwm() { echo 5 > "/proc/$1/clear_refs" 2> /dev/null || true; }

# bench_perf_start LABEL: profiles the server into $PERF_OUT/LABEL.data when
# PERF_OUT is set. Hardware counters are often missing in virtual machines,
# so the sampling clock is the cpu-clock software event.
bench_perf_start() {
    [ -n "${PERF_OUT:-}" ] || return 0
    bench_require perf linux-perf
    mkdir -p "$PERF_OUT"
    perf_label=$1
    perf record -e cpu-clock -F "${PERF_FREQ:-999}" --call-graph "${PERF_CALLGRAPH:-fp}" -p "$server_pid" \
        -o "$PERF_OUT/$perf_label.data" \
        > "$PERF_OUT/$perf_label.record.log" 2>&1 &
    perf_pid=$!
    sleep 0.5
}

bench_perf_stop() {
    [ -n "$perf_pid" ] || return 0
    kill -INT "$perf_pid" 2> /dev/null || true
    wait "$perf_pid" 2> /dev/null || true
    perf_pid=""
    perf report -i "$PERF_OUT/$perf_label.data" --stdio --no-children --sort dso,symbol -g none --percent-limit 0.5 \
        > "$PERF_OUT/$perf_label.self.txt" 2> /dev/null || true
    perf report -i "$PERF_OUT/$perf_label.data" --stdio --children --sort symbol -g none --percent-limit 2 \
        > "$PERF_OUT/$perf_label.children.txt" 2> /dev/null || true
    perf report -i "$PERF_OUT/$perf_label.data" --stdio --no-children --sort dso -g none \
        > "$PERF_OUT/$perf_label.dso.txt" 2> /dev/null || true
    bench_log "profile: $PERF_OUT/$perf_label.data (reports: $perf_label.{self,children,dso}.txt)"
}

# CPU time (ms) used so far by the given processes and their direct
# children (nginx's worker is the master's child).
bench_cpu_ms() {
    local pid pids=() ticks
    for pid in "$@"; do
        pids+=("$pid")
        mapfile -t -O "${#pids[@]}" pids < <(pgrep -P "$pid" 2> /dev/null || true)
    done
    ticks=0
    for pid in "${pids[@]}"; do
        # Fields 14 and 15 (user and system ticks), counted after the
        # command name in parentheses, which may hold blanks.
        ticks=$((ticks + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2> /dev/null || echo 0)))
    done
    calc "$ticks * 1000 / $(getconf CLK_TCK)"
}

# bench_wrk URL CONNECTIONS SECONDS [PATHS] [PID]: one wrk run with one
# request per connection (close.lua). Sets wrk_requests, wrk_rps, wrk_mibps,
# wrk_p50_ms, wrk_p99_ms, wrk_errors (connect, write, status and timeouts;
# read errors are left out, see close.lua) and, with PID, wrk_cpu_us (CPU
# time of PID and its children per request).
bench_wrk() {
    local url=$1 connections=$2 seconds=$3 paths=${4:-} pid=${5:-} out line cpu_before=0 cpu_after=0
    local requests bytes duration connect read write status timeout p50 p99 max
    bench_require wrk wrk
    [ -n "$pid" ] && cpu_before=$(bench_cpu_ms "$pid")
    out=$(WRK_PATHS="$paths" wrk -t"${WRK_THREADS:-2}" -c"$connections" -d"${seconds}s" --timeout 10s \
        -s "$bench_dir/close.lua" "$url" 2>&1) || true
    [ -n "$pid" ] && cpu_after=$(bench_cpu_ms "$pid")
    line=$(grep '^WRK ' <<< "$out" || true)
    [ -n "$line" ] || { printf '%s\n' "$out" >&2; bench_die "wrk gave no result"; }
    read -r _ requests bytes duration connect read write status timeout p50 p99 max <<< "$line"
    wrk_requests=$requests
    wrk_rps=$(calc "$requests / ($duration / 1000000)")
    wrk_mibps=$(calc "$bytes / 1048576 / ($duration / 1000000)")
    wrk_p50_ms=$(calc "$p50 / 1000")
    wrk_p99_ms=$(calc "$p99 / 1000")
    wrk_errors=$((connect + write + status + timeout))
    wrk_read_errors=$read
    wrk_cpu_us=$(calc "($cpu_after - $cpu_before) * 1000 / $((requests > 0 ? requests : 1))")
}

# bench_result NAME VALUE UNIT TARGET VERDICT: one line of the final block.
# TARGET is a short text such as ">=1.0" or "<10ms", or "-" for none;
# VERDICT is pass, MISS or -.
bench_result() {
    bench_results+=("$(printf 'RESULT %-34s %12s %-6s target %-10s %s' "$1" "$2" "$3" "$4" "$5")")
}

# verdict VALUE OP LIMIT: pass or MISS (OP is one of < <= > >=).
verdict() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
    ok = (op == "<") ? v < l : (op == "<=") ? v <= l : (op == ">") ? v > l : v >= l
    print ok ? "pass" : "MISS" }'; }

bench_print_results() {
    echo
    local line
    for line in "${bench_results[@]}"; do echo "$line"; done
}

# bench_header NAME: what was measured, so that a saved output says it.
bench_header() {
    echo "bench $1: server $server_binary_source; $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg); $(date -u +%Y-%m-%dT%H:%M:%SZ)"
}
