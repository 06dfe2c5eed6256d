#!/bin/bash
# Segment throughput: wrk fetches 2 MB segments with one request per
# connection (as phones do), first from the server, then from nginx (one
# worker, sendfile on) serving the same files, alternated A B A B so that
# both see the same noise. Reports requests/s, MiB/s, latency and CPU time
# per request of each, and the ratio server/nginx of the requests/s.
#
#   bench/segments.sh
#
# Settings (environment): SEGMENT_MB (2), SEGMENTS (8 different files taken
# in turn), CONNECTIONS (32), DURATION (20 s per run), ROUNDS (2 pairs),
# WRK_THREADS (2); see bench/lib.sh for the server, the account and PERF_OUT
# (the first server run is profiled).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

segment_mb=${SEGMENT_MB:-2}
segments=${SEGMENTS:-8}
connections=${CONNECTIONS:-32}
duration=${DURATION:-20}
rounds=${ROUNDS:-2}

bench_init segments
bench_require wrk wrk
bench_require nginx nginx-light
bench_require curl curl

root="$work/root"
python3 "$benchtool" segments "$root/Bench" "$segments" "$((segment_mb * 1024 * 1024))"
chmod -R a+rX "$root"
paths=""
for index in $(seq "$segments"); do paths+="/Bench/$(printf 'stream-%03d.ts' "$index") "; done

bench_start_server "$root"
bench_start_nginx "$root"

# Both must send exactly the files before their speed means anything.
for path in $paths; do
    for base in "$server_url" "$nginx_url"; do
        curl -s --max-time 30 -o "$work/check.ts" "$base$path"
        cmp -s "$work/check.ts" "$root$path" || bench_die "$base$path did not give the file's bytes"
    done
done
rm -f "$work/check.ts"

bench_header segments
printf 'segments of %d MiB (%d files in turn), wrk -t%s -c%d, %d s per run, %d rounds of server then nginx\n' \
    "$segment_mb" "$segments" "${WRK_THREADS:-2}" "$connections" "$duration" "$rounds"
printf '%-8s %-8s %10s %10s %9s %9s %9s %7s\n' round server "req/s" "MiB/s" "p50 ms" "p99 ms" "cpu us/r" errors

sum_reelbeam=0
sum_nginx=0
cpu_reelbeam=0
cpu_nginx=0
errors=0
ratios=()
for round in $(seq "$rounds"); do
    [ "$round" -eq 1 ] && bench_perf_start segments
    bench_wrk "$server_url/" "$connections" "$duration" "$paths" "$server_pid"
    [ "$round" -eq 1 ] && bench_perf_stop
    a_rps=$wrk_rps
    printf '%-8s %-8s %10.1f %10.1f %9.2f %9.2f %9.0f %7d\n' "$round" reelbeam "$wrk_rps" "$wrk_mibps" \
        "$wrk_p50_ms" "$wrk_p99_ms" "$wrk_cpu_us" "$wrk_errors"
    sum_reelbeam=$(calc "$sum_reelbeam + $wrk_rps")
    cpu_reelbeam=$(calc "$cpu_reelbeam + $wrk_cpu_us")
    errors=$((errors + wrk_errors + wrk_read_errors))

    bench_wrk "$nginx_url/" "$connections" "$duration" "$paths" "$nginx_pid"
    printf '%-8s %-8s %10.1f %10.1f %9.2f %9.2f %9.0f %7d\n' "$round" nginx "$wrk_rps" "$wrk_mibps" \
        "$wrk_p50_ms" "$wrk_p99_ms" "$wrk_cpu_us" "$wrk_errors"
    sum_nginx=$(calc "$sum_nginx + $wrk_rps")
    cpu_nginx=$(calc "$cpu_nginx + $wrk_cpu_us")
    ratios+=("$(fmt 3 "$(calc "$a_rps / $wrk_rps")")")
done

reelbeam_rps=$(calc "$sum_reelbeam / $rounds")
nginx_rps=$(calc "$sum_nginx / $rounds")
ratio=$(calc "$reelbeam_rps / $nginx_rps")
cpu_ratio=$(calc "($cpu_reelbeam / $rounds) / ($cpu_nginx / $rounds)")
echo "ratio of each round (server/nginx): ${ratios[*]}"
echo "server errors during the runs (any kind): $errors"

bench_result segments.reelbeam_rps "$(fmt 1 "$reelbeam_rps")" req/s - -
bench_result segments.nginx_rps "$(fmt 1 "$nginx_rps")" req/s - -
bench_result segments.ratio "$(fmt 3 "$ratio")" x ">=1.0" "$(verdict "$ratio" '>=' 1.0)"
bench_result segments.cpu_per_request_ratio "$(fmt 2 "$cpu_ratio")" x - -
bench_result segments.errors "$errors" count "=0" "$(verdict "$errors" '<=' 0)"
bench_print_results
