#!/bin/bash
# A video file played as it is: the server's GET /api/file against nginx
# (one worker, sendfile on) serving the same 1 GiB file, alternated A B A B.
# Each round fetches the whole file with curl (one connection, as a
# download), then PARALLEL whole fetches at once (a few players), then
# RANGES random 1 MiB ranges one after another (a player's seeks). Reports
# MiB/s for the whole fetches, ranges per second, and the ratios
# server/nginx.
#
#   bench/ranges.sh
#
# Settings (environment): FILE_MB (1024), PARALLEL (4), RANGES (200),
# ROUNDS (3); see bench/lib.sh for the server and its account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

file_mb=${FILE_MB:-1024}
parallel=${PARALLEL:-4}
ranges=${RANGES:-200}
rounds=${ROUNDS:-3}

bench_init ranges
bench_require nginx nginx-light
bench_require curl curl

root="$work/root"
mkdir -p "$root/Videos"
file="$root/Videos/big.mp4"
head -c "$((file_mb * 1024 * 1024))" /dev/urandom > "$file"
chmod -R a+rX "$root"
size=$(stat -c %s "$file")

bench_start_server "$root"
bench_start_nginx "$root"
server_file="$server_url/api/file?file=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$file")"
nginx_file="$nginx_url/Videos/big.mp4"

# Both must send the file's bytes, whole and in a range, before their speed
# means anything.
for url in "$server_file" "$nginx_file"; do
    curl -s --max-time 120 -o "$work/check" "$url"
    cmp -s "$work/check" "$file" || bench_die "$url did not give the file's bytes"
    curl -s --max-time 30 -r 1000-1999 -o "$work/check" "$url"
    cmp -s "$work/check" <(tail -c +1001 "$file" | head -c 1000) || bench_die "$url did not give the range's bytes"
done
rm -f "$work/check"

# MiB/s of one whole fetch of URL.
whole() {
    local start
    start=$(now)
    curl -s --max-time 300 -o /dev/null "$1"
    calc "$size / 1048576 / $(since "$start")"
}

# MiB/s of PARALLEL whole fetches of URL at once, together.
together() {
    local start i
    start=$(now)
    for i in $(seq "$parallel"); do curl -s --max-time 600 -o /dev/null "$1" & done
    wait
    calc "$parallel * $size / 1048576 / $(since "$start")"
}

# Ranges per second: RANGES random 1 MiB ranges of URL, one after another,
# from the same list of offsets for both.
offsets=$(python3 -c "import random; random.seed(7); print(' '.join(str(random.randrange(0, $size - 1048576)) for _ in range($ranges)))")
seeks() {
    local start offset
    start=$(now)
    for offset in $offsets; do curl -s --max-time 30 -r "$offset-$((offset + 1048575))" -o /dev/null "$1"; done
    calc "$ranges / $(since "$start")"
}

bench_header ranges
printf 'a file of %d MiB: one whole fetch, %d at once, %d random 1 MiB ranges; %d rounds of server then nginx\n' \
    "$file_mb" "$parallel" "$ranges" "$rounds"
printf '%-6s %-8s %12s %12s %10s\n' round server "whole MiB/s" "x$parallel MiB/s" "ranges/s"
declare -A sum=()
for round in $(seq "$rounds"); do
    for who in reelbeam nginx; do
        url=$server_file
        [ "$who" = nginx ] && url=$nginx_file
        w=$(whole "$url")
        t=$(together "$url")
        r=$(seeks "$url")
        printf '%-6s %-8s %12.0f %12.0f %10.1f\n' "$round" "$who" "$w" "$t" "$r"
        sum[$who.whole]=$(calc "${sum[$who.whole]:-0} + $w")
        sum[$who.together]=$(calc "${sum[$who.together]:-0} + $t")
        sum[$who.ranges]=$(calc "${sum[$who.ranges]:-0} + $r")
    done
done

whole_ratio=$(calc "${sum[reelbeam.whole]} / ${sum[nginx.whole]}")
together_ratio=$(calc "${sum[reelbeam.together]} / ${sum[nginx.together]}")
ranges_ratio=$(calc "${sum[reelbeam.ranges]} / ${sum[nginx.ranges]}")
bench_result ranges.whole_mibps "$(fmt 0 "$(calc "${sum[reelbeam.whole]} / $rounds")")" MiB/s - -
bench_result ranges.nginx_whole_mibps "$(fmt 0 "$(calc "${sum[nginx.whole]} / $rounds")")" MiB/s - -
bench_result ranges.whole_ratio "$(fmt 3 "$whole_ratio")" x ">=1.0" "$(verdict "$whole_ratio" '>=' 1.0)"
bench_result ranges.parallel_ratio "$(fmt 3 "$together_ratio")" x ">=1.0" "$(verdict "$together_ratio" '>=' 1.0)"
bench_result ranges.seeks_ratio "$(fmt 3 "$ranges_ratio")" x - -
bench_print_results
