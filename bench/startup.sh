#!/bin/bash
# From the program's start to its first answers: a client that asks for
# GET /api/movies (the web player's library) and one that sends the phones'
# movies command (/secure?command=movies), both from the moment the port
# takes a connection (tried every millisecond), over an empty root and over
# MOVIES complete movies (the catalogue bench's root). For each, the seconds
# from the program's start until the port listens and until each answer is
# whole, and the CPU time the server used until then (all its threads).
# Each first answer is checked against the same request a second later:
# GET /api/movies byte for byte, the phones' listing line for line (it has
# no order).
#
# Several servers are measured side by side in one run, started in turn
# (server 1, server 2, server 1, ...) so that the machine's load falls on
# all alike; the medians of STARTS starts are reported.
#
#   bench/startup.sh
#   SERVERS="/tmp/main/reelbeam build/reelbeam" bench/startup.sh
#
# Target: the first answer of either listing under 0.3 s with 10,000 movies.
#
# Settings (environment): SERVERS (one program path per word; default: the
# one bench/lib.sh resolves), STARTS (5), MOVIES (10000), SEGMENTS (30
# playlist entries per movie), HEADLESS (1: started with --headless, as the
# system service starts it; 0: with its dialog on the offscreen platform),
# REAL_VLC (1: the start-up check runs the real VLC, as on a user's
# computer; 0: a stand-in that answers at once); the root is kept between
# runs (BENCH_FIXTURES, see bench/lib.sh).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

starts=${STARTS:-5}
movies=${MOVIES:-10000}
segments=${SEGMENTS:-30}
headless=${HEADLESS:-1}
real_vlc=${REAL_VLC:-1}

bench_init startup
servers=${SERVERS:-$server_binary_source}
vlc_mode=""
if [ "$real_vlc" = 1 ]; then
    bench_require vlc vlc-bin
    vlc_mode=real-vlc
fi

empty_root="$work/empty"
mkdir -p "$empty_root"
bench_give "$empty_root"
full_root=$(bench_movies_fixture "$movies" "$segments")

# The client: from its start it tries the port every millisecond; at the
# first connection it sends both requests at once, each on its own
# connection, and prints the time (seconds since the epoch) at which the
# port took a connection and at which each answer was whole.
cat > "$work/first.py" << 'EOF'
import socket, sys, threading, time
port, out = int(sys.argv[1]), sys.argv[2]
requests = {'api': '/api/movies', 'phone': '/secure?command=movies'}
times = {}

def connect(deadline):
    while time.time() < deadline:
        s = socket.socket()
        try:
            s.connect(('127.0.0.1', port))
            return s
        except OSError:
            s.close()
            time.sleep(0.001)
    sys.exit('the port never took a connection')

def ask(label, target, s):
    s.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' % target).encode())
    data = b''
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        data += chunk
    times[label] = time.time()
    head, _, body = data.partition(b'\r\n\r\n')
    if b' 200 ' not in head.split(b'\r\n')[0]:
        sys.exit('%s answered %r' % (target, head[:100]))
    with open('%s/%s.first' % (out, label), 'wb') as handle:
        handle.write(body)

deadline = time.time() + float(sys.argv[3])
first = connect(deadline)
times['listen'] = time.time()
sockets = {'api': first, 'phone': connect(deadline)}
threads = [threading.Thread(target=ask, args=(label, requests[label], sockets[label])) for label in requests]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(times['listen'], times['api'], times['phone'])
EOF

# The program as it is started: with --headless unless HEADLESS=0.
launcher() {
    local binary=$1 index=$2
    if [ "$headless" = 1 ]; then
        printf '#!/bin/sh\nexec %q --headless "$@"\n' "$binary" > "$work/headless-$index"
        chmod 755 "$work/headless-$index"
        echo "$work/headless-$index"
    else
        echo "$binary"
    fi
}

# cpu_s: the server's CPU time so far in seconds, all its threads.
cpu_s() { cat /proc/"$server_pid"/task/*/schedstat 2> /dev/null | awk '{ t += $1 } END { printf "%.3f\n", t / 1e9 }'; }

# measure INDEX ROOT: one start of server INDEX over ROOT; appends
# "listen api phone cpu" (seconds) to $work/times.INDEX.ROOTNAME.
measure() {
    local index=$1 root=$2 name=$3 port client_pid listened api phone cpu
    port=$(bench_free_port)
    python3 "$work/first.py" "$port" "$work" "${SERVER_START_LIMIT:-120}" > "$work/client.out" &
    client_pid=$!
    BENCH_SERVER_PORT=$port bench_start_server "$root" $vlc_mode
    wait "$client_pid" || bench_die "$(cat "$work/client.out")"
    cpu=$(cpu_s)
    read -r listened api phone < "$work/client.out"
    # The same requests a second later: the first answers were whole.
    sleep 1
    curl -s --max-time 60 -o "$work/api.later" "$server_url/api/movies"
    curl -s --max-time 60 -o "$work/phone.later" "$server_url/secure?command=movies"
    cmp -s "$work/api.first" "$work/api.later" || bench_die "server $index over $name: the first GET /api/movies differs from one a second later"
    cmp -s <(sort "$work/phone.first") <(sort "$work/phone.later") \
        || bench_die "server $index over $name: the first movies command differs from one a second later"
    bench_stop_server
    printf '%s %s %s %s\n' "$(calc "$listened - $server_started")" "$(calc "$api - $server_started")" \
        "$(calc "$phone - $server_started")" "$cpu" >> "$work/times.$index.$name"
}

# As bench_header says it, with every server measured.
echo "bench startup: servers $servers; $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg); $(date -u +%Y-%m-%dT%H:%M:%SZ)"
printf 'median of %d starts each, %s, %s VLC; roots: empty and %d complete movies of %d playlist entries\n' "$starts" \
    "$([ "$headless" = 1 ] && echo headless || echo with the dialog)" "$([ "$real_vlc" = 1 ] && echo real || echo stand-in)" \
    "$movies" "$segments"

declare -a binaries=()
index=0
for binary in $servers; do
    index=$((index + 1))
    binaries[$index]=$binary
done
for round in $(seq "$starts"); do
    for root_name in empty full; do
        root=$empty_root
        [ "$root_name" = full ] && root=$full_root
        for index in "${!binaries[@]}"; do
            REELBEAM_BINARY=${binaries[$index]} bench_resolve_binary
            bench_account
            server_binary=$(launcher "$server_binary" "$index")
            measure "$index" "$root" "$root_name"
        done
    done
    bench_log "round $round of $starts done"
done

printf '%-40s %6s %10s %10s %10s %10s\n' server root "listen s" "api s" "phone s" "cpu s"
for index in "${!binaries[@]}"; do
    for root_name in empty full; do
        column() { awk -v c="$1" '{ print $c }' "$work/times.$index.$root_name" | median; }
        listen=$(column 1) api=$(column 2) phone=$(column 3) cpu=$(column 4)
        printf '%-40s %6s %10.3f %10.3f %10.3f %10.3f\n' "${binaries[$index]}" "$root_name" "$listen" "$api" "$phone" "$cpu"
        target=- api_verdict=- phone_verdict=-
        if [ "$root_name" = full ]; then
            target="<0.3s" api_verdict=$(verdict "$api" '<' 0.3) phone_verdict=$(verdict "$phone" '<' 0.3)
        fi
        bench_result "startup.$index.$root_name.listen_s" "$(fmt 3 "$listen")" s - -
        bench_result "startup.$index.$root_name.api_s" "$(fmt 3 "$api")" s "$target" "$api_verdict"
        bench_result "startup.$index.$root_name.phone_s" "$(fmt 3 "$phone")" s "$target" "$phone_verdict"
        bench_result "startup.$index.$root_name.cpu_s" "$(fmt 3 "$cpu")" s - -
    done
done
bench_print_results
