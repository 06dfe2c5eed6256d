#!/bin/bash
# Benchmark of segment delivery: several fast and slow HTTP clients (curl)
# fetch one segment from a running server at the same time. Not a test: it
# prints figures and ratios against baselines measured in the same run.
#
#   disk      the fast clients read the file straight from disk (file://)
#   alone     the fast clients fetch it from the server, nothing else running
#   crowded   the same while slow clients (curl --limit-rate) hold downloads
#             open; a movies command is timed meanwhile
#
# Ratios: alone/disk (cost of serving), crowded/alone (how much slow clients
# hold the others back: near 1 means not at all). The server's peak memory
# shows whether slow clients pile segments up in memory.
#
# Everything stays on 127.0.0.1 and is bounded in time. The server runs with
# stand-ins for vlc (only its start-up check runs) and for the Zeroconf
# publisher, so nothing is advertised on the network.
#
# Settings (environment): REELBEAM_BUILD_DIR (build), SIZE_MB (16), FAST (4),
# SLOW (6), SLOW_RATE (256k), ROUNDS (3).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${REELBEAM_BUILD_DIR:-build}
size_mb=${SIZE_MB:-16}
fast=${FAST:-4}
slow=${SLOW:-6}
slow_rate=${SLOW_RATE:-256k}
rounds=${ROUNDS:-3}
binary=$(realpath "$build_dir/reelbeam")
[ -x "$binary" ] || { echo "no server binary at $build_dir/reelbeam: build first" >&2; exit 1; }

work=$(mktemp -d /tmp/reelbeam-bench-XXXXXX)
server_pid=""
slow_pids=()
cleanup() {
    local pid
    for pid in "${slow_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Stand-ins on the front of PATH.
mkdir -p "$work/bin" "$work/home/.config/Brindlewick" "$work/root/Bench"
printf '#!/bin/sh\necho "access_output_livehttp"\n' > "$work/bin/vlc"
printf '#!/bin/sh\nexec sleep 3600\n' > "$work/bin/avahi-publish-service"
chmod +x "$work/bin/vlc" "$work/bin/avahi-publish-service"

segment="$work/root/Bench/stream-001.ts"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$segment"
size=$(stat -c %s "$segment")
printf '[General]\nhostname=bench\nport=0\nroot=%s\n' "$work/root" > "$work/home/.config/Brindlewick/Reelbeam.conf"

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" PATH="$work/bin:$PATH" QT_QPA_PLATFORM=offscreen \
    "$binary" > "$work/server.out" 2>&1 &
server_pid=$!

# Port 0 lets the system choose; read the port back from the listening socket.
port=""
for _ in $(seq 100); do
    port=$(ss -Hltnp 2> /dev/null | awk -v pid="pid=$server_pid," 'index($0, pid) { n = split($4, a, ":"); print a[n]; exit }')
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2> /dev/null || { cat "$work/server.out" >&2; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start listening" >&2; exit 1; }
url="http://127.0.0.1:$port/Bench/stream-001.ts"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
# calc EXPRESSION: floating-point arithmetic on the figures.
calc() { awk "BEGIN { printf \"%.6f\n\", $1 }"; }

# Runs the fast clients in parallel; prints their wall time. Fails when any
# of them got other than the whole file (curl keeps the body only).
fast_round() {
    local source=$1 start end index pids=() failed=0
    start=$(now)
    for index in $(seq "$fast"); do
        curl -s --max-time 120 -o "$work/fast-$index" "$source" &
        pids+=($!)
    done
    for index in "${!pids[@]}"; do wait "${pids[$index]}" || failed=1; done
    end=$(now)
    for index in $(seq "$fast"); do
        cmp -s "$work/fast-$index" "$segment" || failed=1
        rm -f "$work/fast-$index"
    done
    [ "$failed" -eq 0 ] || { echo "a fast client did not get the whole segment from $source" >&2; exit 1; }
    elapsed "$start" "$end"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
    local source=$1 round
    for round in $(seq "$rounds"); do fast_round "$source"; done | median
}

disk=$(measure "file://$segment")
alone=$(measure "$url")

for index in $(seq "$slow"); do
    curl -s --max-time 600 --limit-rate "$slow_rate" -o /dev/null "$url" &
    slow_pids+=($!)
done
sleep 1
crowded=$(measure "$url")
movies=$(curl -s --max-time 30 -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/secure?command=movies")
peak_kib=$(awk '/VmHWM/ { print $2 }' "/proc/$server_pid/status")
active=0
for pid in "${slow_pids[@]}"; do kill -0 "$pid" 2> /dev/null && active=$((active + 1)); done

mib=$(calc "$size / 1048576")
printf 'segment %d bytes; %d fast clients, %d slow clients at %s/s each; median of %d rounds\n' \
    "$size" "$fast" "$slow" "$slow_rate" "$rounds"
printf '%-28s %8.3f s  %8.1f MiB/s per client\n' "disk (file://, baseline)" "$disk" "$(calc "$mib / $disk")"
printf '%-28s %8.3f s  %8.1f MiB/s per client\n' "server, fast clients alone" "$alone" "$(calc "$mib / $alone")"
printf '%-28s %8.3f s  %8.1f MiB/s per client\n' "server, with slow clients" "$crowded" "$(calc "$mib / $crowded")"
printf '%-28s %8.3f s  (slow clients still downloading: %d of %d)\n' "movies command meanwhile" "$movies" "$active" "$slow"
printf '%-28s %8d KiB\n' "server peak memory" "$peak_kib"
printf 'ratio alone/disk     %6.2f\n' "$(calc "$alone / $disk")"
printf 'ratio crowded/alone  %6.2f\n' "$(calc "$crowded / $alone")"
