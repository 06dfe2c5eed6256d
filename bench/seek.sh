#!/bin/bash
# Seek: a web movie (POST /api/movies) of a 10-minute clip with an encoding
# preset and the real ffmpeg. Once its first segment is served, a client asks
# for the segment at 80 % (far from where the encoder is): seconds until the
# server has sent it whole, and until ffmpeg decodes its first frame; then 60 %
# and 40 %, and the 80 % segment once more, as a kept one. The baseline, measured in
# the same run: ffmpeg alone encoding that same 2-second segment from the clip
# with the same settings (process start included), which is the least a seek
# that encodes can cost.
#
#   bench/seek.sh
#
# Settings (environment): CLIP_SECONDS (600), CLIP_SIZE (1280x720), PRESET
# (720p), ROUNDS (3 seeks, each to a fresh place: 80 %, 60 %, 40 %), LIMIT
# (60 s per wait); see bench/lib.sh for the server and the account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

clip_seconds=${CLIP_SECONDS:-600}
clip_size=${CLIP_SIZE:-1280x720}
preset=${PRESET:-720p}
rounds=${ROUNDS:-3}
limit=${LIMIT:-60}
segment_seconds=2

bench_init seek
bench_require curl curl
bench_require ffmpeg ffmpeg

media="$work/media"
root="$work/root"
mkdir -p "$media" "$root"
bench_web_clip "$media/clip.mp4" "$clip_seconds" "$clip_size" 96
bench_give "$root"
bench_start_server "$root" real-vlc

name=$(bench_web_create "$media/clip.mp4" "$preset")
base="$server_url/api/movies/$name"

# get_segment INDEX FILE: fetches segment INDEX (0-based) into FILE; prints
# the seconds it took, or nothing when it was not served whole in time.
get_segment() {
    local file
    file=$(printf 'stream-%03d.ts' "$(($1 + 1))")
    curl -s --max-time "$limit" -o "$2" -w '%{http_code} %{time_total}\n' "$base/$file" \
        | awk '$1 == 200 { print $2 }'
}
first_frame() { ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -frames:v 1 -f framecrc - 2> /dev/null | grep -q '^0,'; }

started=$(now)
got=$(get_segment 0 "$work/first.ts")
[ -n "$got" ] || bench_die "the first segment was not served within $limit s"
first=$(since "$started")

bench_header seek
printf 'a %d s clip (%s, 25 fps), preset %s, real ffmpeg; first segment after %s s\n' \
    "$clip_seconds" "$clip_size" "$preset" "$(fmt 2 "$first")"
printf '%-6s %8s %14s %14s %14s %8s\n' round "at %" "segment s" "first frame s" "ffmpeg alone s" ratio
seeks=() ratios=()
for round in $(seq "$rounds"); do
    share=$((100 - 20 * round))
    [ "$share" -gt 0 ] || share=$((90 - round))
    index=$((clip_seconds * share / 100 / segment_seconds))
    started=$(now)
    got=$(get_segment "$index" "$work/seek.ts")
    [ -n "$got" ] || bench_die "the segment at $share % was not served within $limit s"
    first_frame "$work/seek.ts" || bench_die "the segment at $share % does not decode"
    seek=$(since "$started")
    # The same segment made by ffmpeg alone, with the server's settings for
    # the preset (its log shows them in errVLC.log's folder's arguments).
    alone_started=$(now)
    ffmpeg -nostdin -v error -y -ss $((index * segment_seconds)) -i "$media/clip.mp4" -t "$segment_seconds" \
        -map 0:v:0 -map '0:a:0?' -c:v libx264 -preset veryfast -b:v 2500k -vf 'scale=w=min(iw\,1280):h=-2' \
        -force_key_frames "expr:gte(t,n_forced*$segment_seconds)" -sc_threshold 0 -bf 0 -c:a aac -b:a 160k -ac 2 \
        -f mpegts "$work/alone.ts"
    alone=$(since "$alone_started")
    ratio=$(calc "$seek / $alone")
    printf '%-6s %8s %14s %14s %14s %8s\n' "$round" "$share" "$(fmt 2 "$got")" "$(fmt 2 "$seek")" "$(fmt 2 "$alone")" \
        "$(fmt 2 "$ratio")"
    seeks+=("$seek")
    ratios+=("$ratio")
done

# A kept segment: the first seek's segment once more, now made.
kept=$(get_segment "$((clip_seconds * 80 / 100 / segment_seconds))" "$work/kept.ts")

seek=$(printf '%s\n' "${seeks[@]}" | median)
ratio=$(printf '%s\n' "${ratios[@]}" | median)
bench_result seek.first_frame_s "$(fmt 2 "$seek")" s '<=3' "$(verdict "$seek" '<=' 3)"
bench_result seek.vs_ffmpeg_alone "$(fmt 2 "$ratio")" x - -
bench_result seek.kept_segment_s "$(fmt 3 "${kept:-0}")" s - -
bench_result seek.first_segment_s "$(fmt 2 "$first")" s - -
bench_print_results
