#!/bin/bash
# The movies command over big roots: 100, 1,000 and 10,000 complete movies
# (params.txt as the transcode queue writes it, a finished 30-segment
# playlist, complete.txt). For each size the server starts over that root;
# the first movies command is timed (with the page cache dropped first when
# that is allowed, so the scan reads from disk), then REPEATS more in a row
# (curl -w time_total). Two start-up times are reported too: "start s",
# from the program's start until its port takes connections (tried every
# 10 ms on a free port chosen beforehand), and "listen s", until the port
# answers the test page
# ("GET / HTTP/1.0"), which needs a turn of the event loop while the first
# scan runs.
#
#   bench/catalogue.sh
#
# Targets for a repeated scan: 1,000 movies under 10 ms, 10,000 under 100 ms;
# from start to the test page's answer with 10,000 movies: under 1 s.
#
# Settings (environment): SIZES ("100 1000 10000"), REPEATS (10; for 10,000
# movies and more LARGE_REPEATS, 3, when fewer), SEGMENTS
# (30 playlist entries per movie), SEGMENT_FILES=1 (also create the empty
# segment files, which makes each folder's listing longer), DROP_CACHES (1:
# drop the page cache before the first command, when running as root: the
# whole machine's, so 0 on a machine that others are timing); the roots are
# kept between runs (BENCH_FIXTURES, see bench/lib.sh); see
# bench/lib.sh for the server, the account and PERF_OUT (the repeated scans
# of the largest size are profiled).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

sizes=${SIZES:-100 1000 10000}
repeats=${REPEATS:-10}
# A scan of 10,000 movies takes seconds before any optimisation: fewer
# repeats there keep the bench within about two minutes.
large_repeats=${LARGE_REPEATS:-3}
segments=${SEGMENTS:-30}
drop_caches=${DROP_CACHES:-1}

bench_init catalogue
bench_require curl curl

largest=$(tr ' ' '\n' <<< "$sizes" | sort -n | tail -1)

# time_movies FILE: one movies command; prints its time in ms and keeps the body.
time_movies() {
    local seconds
    seconds=$(curl -s --max-time 300 -o "$1" -w '%{time_total}' "$server_url/secure?command=movies")
    calc "$seconds * 1000"
}

# answer_test_page: asks for the test page until it is answered (within
# SERVER_START_LIMIT); true when it was.
answer_test_page() {
    local deadline
    deadline=$(calc "$(now) + ${SERVER_START_LIMIT:-120}")
    while awk -v n="$(now)" -v d="$deadline" 'BEGIN { exit !(n < d) }'; do
        [ "$(curl -s --http1.0 --max-time 5 -o /dev/null -w '%{http_code}' "$server_url/")" = 200 ] && return 0
        sleep 0.01
    done
    return 1
}

can_drop=0
if [ "$drop_caches" = 1 ] && [ -w /proc/sys/vm/drop_caches ]; then can_drop=1; fi

bench_header catalogue
printf 'movies with %d playlist entries each; %d repeated commands (%d from 10,000 movies); first command on a %s page cache\n' \
    "$segments" "$repeats" "$((large_repeats < repeats ? large_repeats : repeats))" "$([ "$can_drop" = 1 ] && echo dropped || echo warm)"
printf '%8s %10s %10s %10s %12s %12s %12s %10s\n' movies "start s" "listen s" "first ms" "repeat p50" "repeat max" "bytes" \
    "ms/movie"

for size in $sizes; do
    root=$(bench_movies_fixture "$size" "$segments")
    # A port known in advance is tried every 10 ms from the program's start.
    BENCH_SERVER_PORT=$(bench_free_port) bench_start_server "$root"
    start_seconds=$(calc "$(now) - $server_started")
    answer_test_page || bench_die "the server did not answer the test page"
    listen_seconds=$(calc "$(now) - $server_started")

    if [ "$can_drop" = 1 ]; then
        sync
        echo 3 > /proc/sys/vm/drop_caches
    fi
    first=$(time_movies "$work/body")
    listed=$(grep -c '"status": "complete"' "$work/body" || true)
    [ "$listed" -eq "$size" ] || bench_die "the listing shows $listed complete movies, not $size"
    bytes=$(stat -c %s "$work/body")

    [ "$size" = "$largest" ] && bench_perf_start catalogue
    count=$repeats
    [ "$size" -ge 10000 ] && [ "$large_repeats" -lt "$repeats" ] && count=$large_repeats
    times=()
    for _ in $(seq "$count"); do times+=("$(time_movies "$work/body")"); done
    [ "$size" = "$largest" ] && bench_perf_stop
    read -r _ _ p50 _ _ max _ < <(printf '%s\n' "${times[@]}" | stats)
    printf '%8d %10.2f %10.2f %10.1f %12.1f %12.1f %12d %10.3f\n' "$size" "$start_seconds" "$listen_seconds" "$first" \
        "$p50" "$max" "$bytes" "$(calc "$p50 / $size")"

    bench_stop_server

    target=- verdict_text=- listen_target=- listen_verdict=-
    if [ "$size" = 10000 ]; then
        listen_target="<1s" listen_verdict=$(verdict "$listen_seconds" '<' 1)
    fi
    case $size in
        1000) target="<10ms" verdict_text=$(verdict "$p50" '<' 10) ;;
        10000) target="<100ms" verdict_text=$(verdict "$p50" '<' 100) ;;
    esac
    bench_result "catalogue.$size.first_ms" "$(fmt 1 "$first")" ms - -
    bench_result "catalogue.$size.repeat_p50_ms" "$(fmt 1 "$p50")" ms "$target" "$verdict_text"
    bench_result "catalogue.$size.start_s" "$(fmt 2 "$start_seconds")" s - -
    bench_result "catalogue.$size.start_to_listen_s" "$(fmt 2 "$listen_seconds")" s "$listen_target" "$listen_verdict"
done
bench_print_results
