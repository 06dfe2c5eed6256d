#!/bin/bash
# Isolation of short requests from long downloads: one client sends movies
# commands one after the other (a 20-movie root), first with nothing else
# running (the baseline), then while slow clients each download a 5 MB
# segment at 200 KB/s (paced by benchtool.py slow: curl's --limit-rate is
# not kept on loopback). Reports the latency percentiles
# of both phases (curl -w time_total) and the ratio of the p99s.
#
#   bench/isolation.sh
#
# Targets: loaded p99 under 20 ms, and within 2x of the unloaded p99.
#
# Settings (environment): CLIENTS (10), RATE (200k per client), SLOW_RCVBUF (65536, each
# slow client's receive buffer),
# SIZE_MB (5), COMMANDS (200), MOVIES (20); see bench/lib.sh for the server,
# the account and PERF_OUT (the loaded phase is profiled).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

clients=${CLIENTS:-10}
rate=${RATE:-200k}
size_mb=${SIZE_MB:-5}
commands=${COMMANDS:-200}
movies=${MOVIES:-20}

bench_init isolation
bench_require curl curl

root="$work/root"
python3 "$benchtool" movies "$root" "$movies" 30
python3 "$benchtool" segments "$root/Bench" 1 "$((size_mb * 1024 * 1024))"
chmod -R a+rX "$root"
bench_start_server "$root"
segment_url="$server_url/Bench/stream-001.ts"

# One curl process makes all the requests one after the other (a new
# connection for each, since the server closes), so process start-up is not
# part of the figures. Prints one time in ms per line; fails on any request
# that did not get a whole 200 answer.
run_commands() {
    local config="$work/commands.curl" index out
    : > "$config"
    for index in $(seq "$commands"); do
        printf 'url = "%s/secure?command=movies"\noutput = "/dev/null"\n' "$server_url" >> "$config"
    done
    out=$(curl -s --max-time 600 -K "$config" -w '%{http_code} %{time_total} %{size_download}\n')
    awk -v n="$commands" '
        $1 != 200 || $3 < 100 { bad++ }
        { print $2 * 1000 }
        END { if (NR != n || bad) { print "failed answers: " bad + (n - NR) > "/dev/stderr"; exit 1 } }' <<< "$out"
}

curl -s --max-time 30 -o /dev/null "$server_url/secure?command=movies"
unloaded=$(run_commands) || bench_die "movies commands failed without load"

# The slow clients run in one helper process until told to stop.
python3 "$benchtool" slow "$segment_url" "$clients" "$rate" 600 > "$work/slow.out" &
slow_pid=$!
bench_pids+=("$slow_pid")
sleep 1
bench_perf_start isolation
loaded=$(run_commands) || bench_die "movies commands failed under load"
bench_perf_stop
kill -TERM "$slow_pid" 2> /dev/null || true
wait "$slow_pid" 2> /dev/null || true
read -r _ _ finished active failed received < <(grep '^SLOW ' "$work/slow.out" || echo "SLOW 0 0 0 0 0")

read -r _ _ u50 _ u99 umax _ < <(stats <<< "$unloaded")
read -r _ _ l50 _ l99 lmax _ < <(stats <<< "$loaded")
ratio=$(calc "$l99 / $u99")

bench_header isolation
printf '%d movies commands in a row (%d movies); %d slow clients on a %d MiB segment at %s/s\n' \
    "$commands" "$movies" "$clients" "$size_mb" "$rate"
printf '%-10s %9s %9s %9s\n' phase "p50 ms" "p99 ms" "max ms"
printf '%-10s %9.2f %9.2f %9.2f\n' unloaded "$u50" "$u99" "$umax"
printf '%-10s %9.2f %9.2f %9.2f\n' loaded "$l50" "$l99" "$lmax"
printf 'slow clients still downloading at the end: %d of %d (%d finished, %d failed; %.1f MiB received in all)\n' \
    "$active" "$clients" "$finished" "$failed" "$(calc "$received / 1048576")"

bench_result isolation.unloaded_p99_ms "$(fmt 2 "$u99")" ms - -
bench_result isolation.loaded_p99_ms "$(fmt 2 "$l99")" ms "<20ms" "$(verdict "$l99" '<' 20)"
bench_result isolation.p99_ratio "$(fmt 2 "$ratio")" x "<=2.0" "$(verdict "$ratio" '<=' 2)"
bench_result isolation.slow_clients_active "$active" count "=$clients" "$(verdict "$active" '>=' "$clients")"
bench_print_results
