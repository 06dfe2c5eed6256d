#!/bin/bash
# Original against an encoding preset: a 10-minute H.264/AAC clip made into a
# web movie (POST /api/movies) with the Original preset, which copies the
# streams, and with the 720p preset, which encodes; seconds from the create
# answer until /api/movies says "complete" for each, in the same run. The
# copy's video is then compared packet by packet with the input's
# (ffmpeg -c copy -f framemd5, both in the form a TS segment carries).
#
#   bench/original.sh
#
# Settings (environment): CLIP_SECONDS (600), CLIP_SIZE (1280x720), PRESET
# (720p, the one compared against), LIMIT (1800 s per movie); see
# bench/lib.sh for the server and the account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

clip_seconds=${CLIP_SECONDS:-600}
clip_size=${CLIP_SIZE:-1280x720}
preset=${PRESET:-720p}
limit=${LIMIT:-1800}

bench_init original
bench_require curl curl
bench_require ffmpeg ffmpeg

media="$work/media"
root="$work/root"
mkdir -p "$media" "$root"
bench_web_clip "$media/clip.mp4" "$clip_seconds" "$clip_size" 128
bench_give "$root"
bench_start_server "$root" real-vlc

# make PRESET: creates a movie with PRESET and waits until it is complete;
# prints its name and the seconds it took.
make() {
    local name started state
    name=$(bench_web_create "$media/clip.mp4" "$1")
    started=$(now)
    while :; do
        state=$(curl -s --max-time 30 "$server_url/api/movies" | python3 -c '
import json, sys
name = sys.argv[1]
print(next((m["state"] for m in json.load(sys.stdin)["movies"] if m["name"] == name), "gone"))' "$name")
        case $state in
            complete) break ;;
            failed | gone) bench_die "$1: the movie is $state" ;;
        esac
        [ "$(verdict "$(since "$started")" '<' "$limit")" = pass ] || bench_die "$1: not complete within $limit s"
        sleep 0.2
    done
    echo "$name $(since "$started")"
}

read -r original_name original < <(make original)
read -r _ encoded < <(make "$preset")

# The checksum of each video packet in the form a TS segment carries it:
# Annex B start codes (an MP4 stores lengths instead) and no access unit
# delimiters (the TS muxer adds them); the coded pictures themselves are
# compared byte for byte.
md5s() {
    ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -c copy -bsf:v "$2filter_units=remove_types=9" -f framemd5 - \
        | awk -F', *' '!/^#/ { print $6 }'
}
identical=no
if cmp -s <(md5s "$media/clip.mp4" h264_mp4toannexb,) <(md5s "$root/$original_name/stream.m3u8" ""); then
    identical=yes
fi
packets=$(md5s "$root/$original_name/stream.m3u8" "" | wc -l)

ratio=$(calc "$original / $encoded")
share=$(calc "100 * $original / $clip_seconds")
bench_header original
printf 'a %d s clip (%s, x264 + AAC), real ffmpeg\n' "$clip_seconds" "$clip_size"
printf '%-10s %12s\n' preset "complete s"
printf '%-10s %12s\n' original "$(fmt 2 "$original")" "$preset" "$(fmt 2 "$encoded")"
printf 'video packets of the copy identical to the input: %s (%d packets)\n' "$identical" "$packets"
bench_result original.complete_s "$(fmt 2 "$original")" s - -
bench_result original.share_of_duration "$(fmt 2 "$share")" % '<=5' "$(verdict "$share" '<=' 5)"
bench_result original.vs_encoded "$(fmt 3 "$ratio")" x - -
bench_result original.encoded_complete_s "$(fmt 2 "$encoded")" s - -
bench_result original.identical_video "$identical" - yes "$([ "$identical" = yes ] && echo pass || echo MISS)"
bench_print_results
