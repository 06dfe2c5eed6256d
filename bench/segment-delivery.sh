#!/bin/bash
# Benchmark of segment delivery: several fast (curl) and slow HTTP clients
# fetch one segment from a running server at the same time. Not a test: it
# prints figures and ratios against baselines measured in the same run.
#
#   disk      the fast clients read the file straight from disk (file://)
#   alone     the fast clients fetch it from the server, nothing else running
#   crowded   the same while slow clients (each paced to SLOW_RATE) hold downloads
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
# Settings (environment): SIZE_MB (16), FAST (4), SLOW (6), SLOW_RATE (256k
# per slow client, paced by benchtool.py slow), ROUNDS (3); see bench/lib.sh
# for the server (REELBEAM_BINARY or REELBEAM_BUILD_DIR) and the account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size_mb=${SIZE_MB:-16}
fast=${FAST:-4}
slow=${SLOW:-6}
slow_rate=${SLOW_RATE:-256k}
rounds=${ROUNDS:-3}

bench_init segment-delivery
bench_require curl curl

mkdir -p "$work/root/Bench"
segment="$work/root/Bench/stream-001.ts"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$segment"
chmod -R a+rX "$work/root"
size=$(stat -c %s "$segment")
bench_start_server "$work/root"
url="$server_url/Bench/stream-001.ts"

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }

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

measure() {
    local source=$1 round
    for round in $(seq "$rounds"); do fast_round "$source"; done | median
}

disk=$(measure "file://$segment")
alone=$(measure "$url")

# The slow clients run in one helper until told to stop (curl's --limit-rate
# lets some transfers run at full speed on loopback).
python3 "$benchtool" slow "$url" "$slow" "$slow_rate" 600 > "$work/slow.out" &
slow_pid=$!
bench_pids+=("$slow_pid")
sleep 1
crowded=$(measure "$url")
movies=$(curl -s --max-time 30 -o /dev/null -w '%{time_total}' "$server_url/secure?command=movies")
peak_kib=$(bench_hwm "$server_pid")
kill -TERM "$slow_pid" 2> /dev/null || true
wait "$slow_pid" 2> /dev/null || true
read -r _ _ _ active _ _ < <(grep '^SLOW ' "$work/slow.out" || echo "SLOW 0 0 0 0 0")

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

bench_result segment_delivery.alone_over_disk "$(fmt 2 "$(calc "$alone / $disk")")" x - -
bench_result segment_delivery.crowded_over_alone "$(fmt 2 "$(calc "$crowded / $alone")")" x - -
bench_result segment_delivery.movies_meanwhile_ms "$(fmt 1 "$(calc "$movies * 1000")")" ms - -
bench_result segment_delivery.peak_kib "$peak_kib" KiB - -
bench_print_results
