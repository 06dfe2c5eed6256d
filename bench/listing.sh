#!/bin/bash
# The two movie listings over a root of web movies: GET /api/movies (the
# web player's library) and the phones' movies command
# (/secure?command=movies). Each movie folder is as the transcode queue
# leaves a finished web movie: params.txt with its preset and input,
# whole.m3u8 (the plan), stream.m3u8 (finished), complete.txt, the segment
# files (empty), position.json, subtitles.json and thumbs.vtt. The server
# starts over that root; after a first request each listing is asked for
# REPEATS times in a row (curl -w time_total) and the median reported, with
# the server's CPU time per request (all its threads, from /proc/PID/task/*/schedstat).
#
# Several servers can be measured side by side in one run (SERVERS: one
# program path per word, e.g. a build of main and one of a branch); their
# listings of the same root must then be the same (GET /api/movies byte for
# byte, the phones' listing line for line, as it has no order), which the
# bench checks.
#
#   bench/listing.sh
#   SERVERS="/tmp/before/reelbeam build/reelbeam" bench/listing.sh
#
# Targets with 1,000 movies: GET /api/movies under 10 ms, the movies command
# under 5 ms (median).
#
# With BUSY=1 (the default) each server then makes one more movie with the
# real ffmpeg (a 600 s clip, preset phone, which outlasts the timed requests) and GET /api/movies is timed again
# while it is being made ("busy"): what a page's held request costs the
# server at every check then.
#
# Settings (environment): MOVIES (1000), SEGMENTS (30 per movie), REPEATS
# (20), BUSY (1), SERVERS (default: the one bench/lib.sh resolves); the root is kept
# between runs (BENCH_FIXTURES, see bench/lib.sh); PERF_OUT profiles the
# repeated requests of each server (listing-api-N, listing-phone-N).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

count=${MOVIES:-1000}
segments=${SEGMENTS:-30}
repeats=${REPEATS:-20}
busy=${BUSY:-1}

bench_init listing
bench_require curl curl
servers=${SERVERS:-$server_binary_source}

# web_movies_fixture COUNT SEGMENTS: prints the path of a root of COUNT
# finished web movies, written once below BENCH_FIXTURES.
web_movies_fixture() {
    local base dir
    base=${BENCH_FIXTURES:-/var/tmp/reelbeam-bench-fixtures}
    dir="$base/web-movies-$1-$2"
    if [ ! -e "$dir/.complete" ]; then
        rm -rf "$dir"
        mkdir -p "$base"
        chmod 755 "$base"
        python3 - "$dir" "$1" "$2" << 'EOF'
import json, os, sys
root, count, segments = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(root, exist_ok=True)
def write(path, text):
    with open(path, 'w') as handle:
        handle.write(text)
names = ['stream-%03d.ts' % (i + 1) for i in range(segments)]
whole = '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n'
whole += ''.join('#EXTINF:2.000,\n%s\n' % name for name in names) + '#EXT-X-ENDLIST\n'
stream = '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:1\n'
stream += ''.join('#EXTINF:2.000,\n%s\n' % name for name in names) + '#EXT-X-ENDLIST\n'
subtitles = json.dumps([{'language': 'en', 'name': 'English', 'source': 'stream', 'default': True, 'forced': False}])
for index in range(1, count + 1):
    folder = os.path.join(root, 'Web movie %05d' % index)
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, 'params.txt'),
          '{ "file": "/home/ann/Videos/film %05d.mp4" ,  "preset": "720p" }' % index)
    write(os.path.join(folder, 'whole.m3u8'), whole)
    write(os.path.join(folder, 'stream.m3u8'), stream)
    write(os.path.join(folder, 'complete.txt'), '')
    write(os.path.join(folder, 'duration.txt'), '%d\n' % (2 * segments))
    write(os.path.join(folder, 'position.json'), json.dumps({'position': index % 50, 'watched': index % 7 == 0}))
    write(os.path.join(folder, 'subtitles.json'), subtitles)
    write(os.path.join(folder, 'thumbs.vtt'), 'WEBVTT\n')
    for name in names:
        write(os.path.join(folder, name), '')
EOF
        chmod -R a+rX "$dir"
        touch "$dir/.complete"
    fi
    echo "$dir"
}

# time_get PATH FILE: one request; prints its time in ms and keeps the body.
time_get() {
    local seconds
    seconds=$(curl -s --max-time 300 -o "$2" -w '%{time_total}' "$server_url$1")
    calc "$seconds * 1000"
}

# cpu_ns: the server's CPU time so far in ns, all its threads (schedstat).
cpu_ns() { cat /proc/"$server_pid"/task/*/schedstat 2> /dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }

# median_of PATH: REPEATS requests in a row; prints the median in ms and
# the server's CPU time per request in ms (which the machine's load does not
# inflate as it does the time the client sees).
median_of() {
    local times=() cpu_before
    cpu_before=$(cpu_ns)
    for _ in $(seq "$repeats"); do times+=("$(time_get "$1" "$work/repeat")"); done
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | median)" "$(calc "($(cpu_ns) - $cpu_before) / 1000000 / $repeats")"
}

fixture=$(web_movies_fixture "$count" "$segments")
# The root the servers use: the kept fixture linked file by file, so that a
# movie made while the listing is timed (BUSY) goes into a folder of the
# run's own.
root="$work/root"
cp -al "$fixture" "$root"
rm -f "$root/.complete"
bench_give "$root"
if [ "$busy" = 1 ]; then
    bench_require ffmpeg ffmpeg
    mkdir -p "$work/media"
    bench_web_clip "$work/media/clip.mp4" 600 640x360 96
fi

# As bench_header says it, with every server measured.
echo "bench listing: servers $servers; $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg); $(date -u +%Y-%m-%dT%H:%M:%SZ)"
printf '%d web movies with %d segments each; median of %d repeated requests\n' "$count" "$segments" "$repeats"
printf '%-32s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' server "api 1st" "api p50" "api cpu" "busy p50" "busy cpu" \
    "phone 1st" "phone p50" "phone cpu" "api bytes"

index=0
for binary in $servers; do
    index=$((index + 1))
    REELBEAM_BINARY=$binary bench_resolve_binary
    bench_account
    bench_start_server "$root"
    api_first=$(time_get /api/movies "$work/api.$index")
    listed=$(grep -o '"state":"complete"' "$work/api.$index" | wc -l)
    [ "$listed" -eq "$count" ] || bench_die "$binary lists $listed complete movies, not $count"
    bench_perf_start "listing-api-$index"
    read -r api_p50 api_cpu < <(median_of /api/movies)
    bench_perf_stop
    cmp -s "$work/api.$index" "$work/repeat" || bench_die "$binary: a repeated listing differs from the first"
    phone_first=$(time_get "/secure?command=movies" "$work/phone.$index")
    bench_perf_start "listing-phone-$index"
    read -r phone_p50 phone_cpu < <(median_of "/secure?command=movies")
    bench_perf_stop
    busy_p50=- busy_cpu=-
    if [ "$busy" = 1 ]; then
        # One movie being made by ffmpeg: its entry is read at every listing,
        # the others are kept.
        made=$(bench_web_create "$work/media/clip.mp4" phone)
        read -r busy_p50 busy_cpu < <(median_of /api/movies)
        grep -q "\"name\":\"$made\",\"playlist\"[^}]*\"state\":\"transcoding\"" "$work/repeat" \
            || bench_die "$binary: the movie being made ($made) is not listed as such: $(grep -o "\"name\":\"$made\"[^]]*" "$work/repeat" | head -c 600)"
    fi
    bench_stop_server
    [ "$busy" = 1 ] && rm -rf "${root:?}/$made"
    if [ "$index" -gt 1 ]; then
        cmp -s "$work/api.1" "$work/api.$index" || bench_die "GET /api/movies differs between servers 1 and $index"
        # The phones' listing is in no particular order: its lines are compared.
        cmp -s <(sort "$work/phone.1") <(sort "$work/phone.$index") \
            || bench_die "the movies command differs between servers 1 and $index"
    fi
    printf '%-32s %9.2f %9.2f %9.2f %9s %9s %9.2f %9.2f %9.2f %9d\n' "$binary" "$api_first" "$api_p50" "$api_cpu" \
        "$(fmt 2 "${busy_p50/-/0}")" "$(fmt 2 "${busy_cpu/-/0}")" "$phone_first" "$phone_p50" "$phone_cpu" \
        "$(stat -c %s "$work/api.$index")"
    bench_result "listing.$index.api_p50_ms" "$(fmt 2 "$api_p50")" ms "<10ms" "$(verdict "$api_p50" '<' 10)"
    bench_result "listing.$index.phone_p50_ms" "$(fmt 2 "$phone_p50")" ms "<5ms" "$(verdict "$phone_p50" '<' 5)"
    bench_result "listing.$index.api_cpu_ms" "$(fmt 2 "$api_cpu")" ms - -
    bench_result "listing.$index.phone_cpu_ms" "$(fmt 2 "$phone_cpu")" ms - -
    [ "$busy" = 1 ] && bench_result "listing.$index.busy_api_p50_ms" "$(fmt 2 "$busy_p50")" ms - -
done
[ "$index" -gt 1 ] && echo "the listings of all servers are the same bytes"
bench_print_results
