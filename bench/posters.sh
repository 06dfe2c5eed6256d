#!/bin/bash
# Posters of a folder: a folder of 200 small videos, the server with an empty
# poster cache, and the web page's first screen of posters asked for at once
# (SCREEN concurrent GET /api/poster?file=..., as the lazy images of a grid
# do), then the rest of the folder SCREEN at a time, as when scrolling. Phones
# meanwhile send movies commands (GET /secure?command=movies) one after the
# other. Reports the commands' p99 during the poster load against the p99
# without it (the baseline, measured in the same run), their ratio, and the
# seconds until the first screen of posters was served.
#
#   bench/posters.sh
#
# Target: the movies commands' p99 under 20 ms during the poster load.
#
# Settings (environment): VIDEOS (200), SCREEN (32 posters at once), CLIP_SIZE
# (640x360), CLIP_SECONDS (20), COMMANDS (200, the baseline's), MOVIES (20,
# movie folders in the root), LIMIT (60 s per poster answer); see bench/lib.sh
# for the server and the account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

videos=${VIDEOS:-200}
screen=${SCREEN:-32}
clip_size=${CLIP_SIZE:-640x360}
clip_seconds=${CLIP_SECONDS:-20}
commands=${COMMANDS:-200}
movies=${MOVIES:-20}
limit=${LIMIT:-60}

bench_init posters
bench_require curl curl
bench_require ffmpeg ffmpeg

root="$work/root"
folder="$work/videos"
mkdir -p "$root" "$folder"
python3 "$benchtool" movies "$root" "$movies" 30
# A few different clips, copied under many names: each name is a file of its
# own to the poster cache, and each copy costs a decode.
for kind in 0 1 2 3; do
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$clip_size:rate=25" -t "$clip_seconds" \
        -vf "hue=h=$((kind * 90))" -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p "$work/clip$kind.mp4"
done
for index in $(seq 0 $((videos - 1))); do
    cp "$work/clip$((index % 4)).mp4" "$(printf '%s/video %03d.mp4' "$folder" "$index")"
done
chmod -R a+rX "$root" "$folder"
bench_give "$root"
bench_start_server "$root"

# poster_config FIRST COUNT FILE: a curl config asking for COUNT posters from
# the FIRST video on.
poster_config() {
    python3 - "$server_url" "$folder" "$1" "$2" > "$3" << 'PYTHON'
import sys, urllib.parse
url, folder, first, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
for index in range(first, first + count):
    path = '%s/video %03d.mp4' % (folder, index)
    print('url = "%s/api/poster?file=%s"\noutput = "/dev/null"' % (url, urllib.parse.quote(path, safe='')))
PYTHON
}
# get_posters CONFIG: all at once (SCREEN at a time); prints one "status
# type" line per answer.
get_posters() {
    curl -s --no-progress-meter --max-time "$limit" --parallel --parallel-immediate --parallel-max "$screen" -K "$1" \
        -w '%{http_code} %{content_type}\n' 2> /dev/null || true
}

# run_commands COUNT: COUNT movies commands from one curl process, one after
# the other (a new connection each, as phones do); prints one time in ms per
# line, and fails on any answer that is not a whole 200.
run_commands() {
    local config="$work/commands.curl" index out
    : > "$config"
    for index in $(seq "$1"); do
        printf 'url = "%s/secure?command=movies"\noutput = "/dev/null"\n' "$server_url" >> "$config"
    done
    out=$(curl -s --max-time 600 -K "$config" -w '%{http_code} %{time_total} %{size_download}\n')
    awk -v n="$1" '
        $1 != 200 || $3 < 100 { bad++ }
        { print $2 * 1000 }
        END { if (NR != n || bad) { print "failed answers: " bad + (n - NR) > "/dev/stderr"; exit 1 } }' <<< "$out"
}
# commands_while PID: movies commands in batches of 10 until PID ends.
commands_while() {
    while kill -0 "$1" 2> /dev/null; do
        run_commands 10 || return
    done
}

# The poster route answers at all (a wrong file gets a clear 400).
status=$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' "$server_url/api/poster?file=/nonexistent.mp4")
[ "$status" = 400 ] || [ "$status" = 404 ] || bench_die "GET /api/poster answers $status: is the route there?"

curl -s --max-time 30 -o /dev/null "$server_url/secure?command=movies"
unloaded=$(run_commands "$commands") || bench_die "movies commands failed without load"

poster_config 0 "$screen" "$work/first.curl"
poster_config "$screen" $((videos - screen)) "$work/rest.curl"
bench_perf_start posters
started=$(now)
(
    get_posters "$work/first.curl" > "$work/first.out"
    echo "$(since "$started")" > "$work/first.time"
    get_posters "$work/rest.curl" > "$work/rest.out"
) &
load_pid=$!
bench_pids+=("$load_pid")
loaded=$(commands_while "$load_pid") || bench_die "movies commands failed under the poster load"
wait "$load_pid" || true
load_seconds=$(since "$started")
bench_perf_stop
first=$(cat "$work/first.time")

served() { awk '$1 == 200 && $2 ~ /^image\/jpeg/ { n++ } END { print n + 0 }' "$1"; }
first_served=$(served "$work/first.out")
all_served=$((first_served + $(served "$work/rest.out")))
[ -n "$loaded" ] || bench_die "no movies command was timed during the poster load"

read -r _ _ u50 _ u99 umax _ < <(stats <<< "$unloaded")
read -r ln l50 _ l99 lmax _ < <(stats <<< "$loaded" | awk '{ print $1, $3, $4, $5, $6, $7 }')
ratio=$(calc "$l99 / $u99")

bench_header posters
printf '%d videos (%s, %d s, 4 clips copied), %d posters at once; %d movie folders\n' \
    "$videos" "$clip_size" "$clip_seconds" "$screen" "$movies"
printf 'first screen: %d of %d posters in %s s; the whole folder: %d of %d in %s s\n' "$first_served" "$screen" \
    "$(fmt 2 "$first")" "$all_served" "$videos" "$(fmt 2 "$load_seconds")"
printf '%-18s %9s %9s %9s %9s\n' phase commands "p50 ms" "p99 ms" "max ms"
printf '%-18s %9d %9.2f %9.2f %9.2f\n' "no posters" "$commands" "$u50" "$u99" "$umax"
printf '%-18s %9d %9.2f %9.2f %9.2f\n' "poster load" "$ln" "$l50" "$l99" "$lmax"

bench_result posters.first_screen_s "$(fmt 2 "$first")" s - -
bench_result posters.first_screen_served "$first_served" count "=$screen" "$(verdict "$first_served" '>=' "$screen")"
bench_result posters.all_served "$all_served" count "=$videos" "$(verdict "$all_served" '>=' "$videos")"
bench_result posters.unloaded_p99_ms "$(fmt 2 "$u99")" ms - -
bench_result posters.loaded_p99_ms "$(fmt 2 "$l99")" ms "<20ms" "$(verdict "$l99" '<' 20)"
bench_result posters.p99_ratio "$(fmt 2 "$ratio")" x - -
bench_print_results
