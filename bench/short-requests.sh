#!/bin/bash
# Short answers: the test page "/" and the movies listing of a 20-movie root
# (/secure?command=movies), fetched by wrk with one request per connection,
# against nginx (one worker, sendfile on) serving a static file of the same
# bytes. Alternated A B A B per target; the ratio is server/nginx in
# requests/s.
#
#   bench/short-requests.sh
#
# Settings (environment): MOVIES (20), CONNECTIONS (16), DURATION (10 s per
# run), ROUNDS (2 pairs per target), WRK_THREADS (2); see bench/lib.sh for
# the server, the account and PERF_OUT.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

movies=${MOVIES:-20}
connections=${CONNECTIONS:-16}
duration=${DURATION:-10}
rounds=${ROUNDS:-2}

bench_init short
bench_require wrk wrk
bench_require nginx nginx-light
bench_require curl curl

root="$work/root"
static="$work/static"
python3 "$benchtool" movies "$root" "$movies" 30
mkdir -p "$static"
bench_start_server "$root"

# nginx serves the server's own answers as files: the same bytes on the wire.
curl -s --max-time 30 -o "$static/test.html" "$server_url/"
curl -s --max-time 30 -o "$static/movies.json" "$server_url/secure?command=movies"
grep -q 'Reelbeam' "$static/test.html" || bench_die "the test page looks wrong"
listed=$(grep -c '"name"' "$static/movies.json" || true)
[ "$listed" -eq "$movies" ] || bench_die "the listing names $listed movies, not $movies"
chmod -R a+rX "$root" "$static"
bench_start_nginx "$static"

bench_header short-requests
printf 'wrk -t%s -c%d, %d s per run, %d rounds of server then nginx per target\n' \
    "${WRK_THREADS:-2}" "$connections" "$duration" "$rounds"
printf '%-8s %-6s %-8s %8s %10s %9s %9s %9s %7s\n' target round server bytes "req/s" "p50 ms" "p99 ms" "cpu us/r" errors

# measure NAME SERVER_TARGET NGINX_FILE
measure() {
    local name=$1 target=$2 file=$3 round a b sum_a=0 sum_b=0 cpu_a=0 cpu_b=0 errors=0 bytes ratio ratios=()
    bytes=$(stat -c %s "$static/$file")
    [ "$name" = movies ] && bench_perf_start short-movies
    for round in $(seq "$rounds"); do
        bench_wrk "$server_url$target" "$connections" "$duration" "" "$server_pid"
        printf '%-8s %-6s %-8s %8d %10.1f %9.2f %9.2f %9.0f %7d\n' "$name" "$round" reelbeam "$bytes" \
            "$wrk_rps" "$wrk_p50_ms" "$wrk_p99_ms" "$wrk_cpu_us" "$wrk_errors"
        sum_a=$(calc "$sum_a + $wrk_rps")
        cpu_a=$(calc "$cpu_a + $wrk_cpu_us")
        a=$wrk_rps
        errors=$((errors + wrk_errors))
        [ "$round" -eq 1 ] && [ "$name" = movies ] && bench_perf_stop
        bench_wrk "$nginx_url/$file" "$connections" "$duration" "" "$nginx_pid"
        printf '%-8s %-6s %-8s %8d %10.1f %9.2f %9.2f %9.0f %7d\n' "$name" "$round" nginx "$bytes" \
            "$wrk_rps" "$wrk_p50_ms" "$wrk_p99_ms" "$wrk_cpu_us" "$wrk_errors"
        sum_b=$(calc "$sum_b + $wrk_rps")
        cpu_b=$(calc "$cpu_b + $wrk_cpu_us")
        ratios+=("$(fmt 3 "$(calc "$a / $wrk_rps")")")
    done
    echo "$name: ratio of each round (server/nginx): ${ratios[*]}"
    a=$(calc "$sum_a / $rounds")
    b=$(calc "$sum_b / $rounds")
    ratio=$(calc "$a / $b")
    bench_result "short.$name.reelbeam_rps" "$(fmt 1 "$a")" req/s - -
    bench_result "short.$name.nginx_rps" "$(fmt 1 "$b")" req/s - -
    bench_result "short.$name.ratio" "$(fmt 3 "$ratio")" x ">=0.5" "$(verdict "$ratio" '>=' 0.5)"
    bench_result "short.$name.cpu_per_request_ratio" "$(fmt 2 "$(calc "$cpu_a / $cpu_b")")" x - -
    bench_result "short.$name.errors" "$errors" count "=0" "$(verdict "$errors" '<=' 0)"
}

measure page / test.html
measure movies "/secure?command=movies" movies.json
echo "(wrk counts a read error for every answer that ends at the close without a Content-Length,"
echo " as the landed server's short answers did; those are left out of the errors column)"
bench_print_results
