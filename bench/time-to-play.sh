#!/bin/bash
# Time to play: the README's create chain on a 60 s clip with the real VLC
# (the server runs as the unprivileged account when started as root), then
# seconds from the create answer until ffmpeg, reading the playlist and
# segments through the server, decodes the first video frame. Also reported:
# when the first segment is first served with content, and when the movies listing says
# "complete". No target: this is for comparing builds.
#
#   bench/time-to-play.sh
#
# Settings (environment): CLIP_SECONDS (60), ROUNDS (1 movie after the
# other, each deleted afterwards), LIMIT (120 s per round), ATTEMPT (10 s per
# ffmpeg try); see bench/lib.sh for the server and the account.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

clip_seconds=${CLIP_SECONDS:-60}
rounds=${ROUNDS:-1}
limit=${LIMIT:-120}
attempt=${ATTEMPT:-10}

bench_init time-to-play
bench_require curl curl
bench_require ffmpeg ffmpeg
bench_require vlc vlc-bin
[ -e /usr/lib/x86_64-linux-gnu/vlc/plugins/access_output/liblivehttp_plugin.so ] \
    || dpkg -s vlc-plugin-base > /dev/null 2>&1 || bench_require_package=1
if [ "${bench_require_package:-0}" = 1 ]; then
    apt-get install -y -qq --no-install-recommends vlc-plugin-base > /dev/null 2>&1 || bench_die "could not install vlc-plugin-base"
fi

media="$work/media"
root="$work/root"
mkdir -p "$media" "$root"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t "$clip_seconds" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k "$media/clip.mp4"
chmod -R a+rX "$media"
bench_give "$root"
bench_start_server "$root" real-vlc

chain=':sout=#transcode{width=320,canvas-aspect=4:3,fps=25,vcodec=h264,vb=600,venc=x264{aud,profile=baseline,level=30,keyint=30,bframes=0,ref=1,nocabac},acodec=mp4a,ab=96,samplerate=44100,channels=2,deinterlace,audio-sync}:std{access=livehttp{seglen=10,delsegs=false,numsegs=0,index="##dest##/stream.m3u8",index-url=stream-###.ts},mux=ts{use-key-frames},dst="##dest##/stream-###.ts"}'

bench_header time-to-play
printf 'a %d s clip (640x480, x264 + AAC), the README chain, real VLC; %d round(s)\n' "$clip_seconds" "$rounds"
printf '%-6s %16s %16s %16s\n' round "first segment s" "first frame s" "complete s"

frames=()
for round in $(seq "$rounds"); do
    answer=$(curl -sG --max-time 60 "$server_url/secure" --data command=create \
        --data-urlencode "file=$media/clip.mp4" --data-urlencode "sout=$chain")
    started=$(now)
    grep -q 'encoding started' <<< "$answer" || bench_die "create answered: $answer"
    name=clip
    [ "$round" -gt 1 ] && name="clip_$((round - 1))"
    # Names stay unique while earlier movies exist; each round deletes its own.
    base="$server_url/$name"

    first_segment="" first_frame="" complete=""
    while [ -z "$first_frame" ]; do
        [ "$(verdict "$(since "$started")" '>' "$limit")" = pass ] && break
        if [ -z "$first_segment" ]; then
            # VLC creates the segment file empty and writes it whole once the
            # segment is done; an empty answer does not count.
            got=$(curl -s --max-time 5 -o /dev/null -w '%{http_code} %{size_download}' "$base/stream-001.ts" || true)
            if [ "${got%% *}" = 200 ] && [ "${got##* }" -gt 0 ]; then
                first_segment=$(since "$started")
            else
                sleep 0.1
                continue
            fi
        fi
        if timeout "$attempt" ffmpeg -nostdin -v error -i "$base/stream.m3u8" -map 0:v:0 -frames:v 1 -f framecrc - \
            2> /dev/null | grep -q '^0,'; then
            first_frame=$(since "$started")
        else
            sleep 0.1
        fi
    done
    while [ -z "$complete" ] && [ "$(verdict "$(since "$started")" '<=' "$limit")" = pass ]; do
        if curl -s --max-time 30 "$server_url/secure?command=movies" | tr -d '\n' \
            | grep -q "\"name\": \"$name\", *\"status\": \"complete\""; then
            complete=$(since "$started")
        else
            sleep 0.5
        fi
    done
    printf '%-6s %16s %16s %16s\n' "$round" "$(fmt 2 "${first_segment:-0}")" "${first_frame:+$(fmt 2 "$first_frame")}" \
        "${complete:+$(fmt 2 "$complete")}"
    [ -n "$first_frame" ] || bench_die "no frame could be decoded within $limit s (see $root/$name/errVLC.log)"
    frames+=("$first_frame")
    curl -s --max-time 60 -o /dev/null "$server_url/secure?command=delete&name=$name"
done

first=$(printf '%s\n' "${frames[@]}" | median)
bench_result time_to_play.first_frame_s "$(fmt 2 "$first")" s - -
bench_result time_to_play.complete_s "$(fmt 2 "${complete:-0}")" s - -
bench_print_results
