#!/bin/bash
# Memory held for slow clients: 50 clients fetch the same 5 MB segment at
# once, each reading slowly (benchtool.py slow, a small receive buffer), so
# the server holds every download open. The server's resident memory is
# sampled before, throughout and after; the growth is the peak minus the
# figure before.
#
#   bench/memory.sh
#
# Target: growth under 10 MB (10,240 KiB).
#
# Settings (environment): CLIENTS (50), SIZE_MB (5), RATE (100k per client),
# HOLD (15 s with all clients connected), SLOW_RCVBUF (65536); see
# bench/lib.sh for the server and the account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

clients=${CLIENTS:-50}
size_mb=${SIZE_MB:-5}
rate=${RATE:-100k}
hold=${HOLD:-15}

bench_init memory
bench_require curl curl

root="$work/root"
python3 "$benchtool" segments "$root/Bench" 1 "$((size_mb * 1024 * 1024))"
chmod -R a+rX "$root"
bench_start_server "$root"
url="$server_url/Bench/stream-001.ts"

# One whole fetch first, so that what any answer needs once is counted in
# the figure before.
curl -s --max-time 60 -o "$work/check.ts" "$url"
cmp -s "$work/check.ts" "$root/Bench/stream-001.ts" || bench_die "the segment did not come back whole"
sleep 1
before=$(bench_rss "$server_pid")
fds_before=$(bench_fds "$server_pid")
bench_reset_hwm "$server_pid"

python3 "$benchtool" slow "$url" "$clients" "$rate" "$hold" > "$work/slow.out" &
slow_pid=$!
bench_pids+=("$slow_pid")
peak=$before
fds_peak=$fds_before
while kill -0 "$slow_pid" 2> /dev/null; do
    rss=$(bench_rss "$server_pid")
    fds=$(bench_fds "$server_pid")
    [ "$rss" -gt "$peak" ] && peak=$rss
    [ "$fds" -gt "$fds_peak" ] && fds_peak=$fds
    sleep 0.2
done
wait "$slow_pid" || true
hwm=$(bench_hwm "$server_pid")
# VmHWM catches a peak between two samples, when resetting it worked.
[ "$hwm" -gt "$peak" ] && [ "$hwm" -lt $((peak * 4)) ] && peak=$hwm
read -r _ _ finished active failed received < <(grep '^SLOW ' "$work/slow.out" || echo "SLOW 0 0 0 0 0")
sleep 2
after=$(bench_rss "$server_pid")
fds_after=$(bench_fds "$server_pid")
growth=$((peak - before))

bench_header memory
printf '%d slow clients at %s/s on a %d MiB segment, held %d s\n' "$clients" "$rate" "$size_mb" "$hold"
printf '%-30s %10s %6s\n' "" "RSS KiB" fds
printf '%-30s %10d %6d\n' before "$before" "$fds_before"
printf '%-30s %10d %6d\n' "peak with the clients" "$peak" "$fds_peak"
printf '%-30s %10d %6d\n' "2 s after they left" "$after" "$fds_after"
printf 'clients: %d still downloading at the end, %d finished, %d failed; %.1f MiB received in all\n' \
    "$active" "$finished" "$failed" "$(calc "$received / 1048576")"
printf 'growth per client: %.0f KiB\n' "$(calc "$growth / $clients")"

bench_result memory.rss_growth_kib "$growth" KiB "<10240" "$(verdict "$growth" '<' 10240)"
bench_result memory.rss_after_kib "$((after - before))" KiB - -
bench_result memory.clients_held "$((active + finished))" count "=$clients" "$(verdict "$((active + finished))" '>=' "$clients")"
bench_print_results
