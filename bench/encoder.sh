#!/bin/bash
# The encoder, chosen by measurement: the same clip made into 2-second HLS
# segments at 720p (H.264 main, 2500 kb/s, AAC 160 kb/s, a key frame at every
# segment start) by VLC with the 720p chain that the web player used before,
# and by Debian's ffmpeg with the arguments the server now gives it. Wall
# time and CPU time of each, alternated ROUNDS times; the ratio is ffmpeg's
# over VLC's, in the same run. VLC runs as the unprivileged account (it
# refuses root).
#
#   bench/encoder.sh
#
# Settings (environment): CLIP_SECONDS (60), CLIP_SIZE (1920x1080), ROUNDS (2).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

clip_seconds=${CLIP_SECONDS:-60}
clip_size=${CLIP_SIZE:-1920x1080}
rounds=${ROUNDS:-2}

bench_init encoder
bench_require ffmpeg ffmpeg
bench_require vlc vlc-bin

media="$work/media"
mkdir -p "$media"
bench_log "making a $clip_seconds s clip ($clip_size)"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$clip_size:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$clip_seconds" -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac "$media/clip.mp4"
chmod -R a+rX "$media" "$work"

# run_timed OUTPUT_FOLDER COMMAND...: prints "wall cpu" in seconds.
run_timed() {
    local out=$1
    shift
    rm -rf "$out" && mkdir -p "$out" && bench_give "$out"
    /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "${run_as[@]}" "$@" > /dev/null 2>&1 || bench_die "$1 failed"
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time.txt"
}

vlc_chain() {
    printf ':sout=#transcode{width=1280,fps=25,vcodec=h264,vb=2500,venc=x264{profile=main,level=31,keyint=50,min-keyint=50,scenecut=0,bframes=0,ref=1,nocabac},acodec=mp4a,ab=160,samplerate=44100,channels=2,deinterlace,audio-sync}:std{access=livehttp{seglen=2,delsegs=false,numsegs=0,index="%s/stream.m3u8",index-url=stream-###.ts},mux=ts{use-key-frames},dst="%s/stream-###.ts"}' "$1" "$1"
}

bench_header encoder
printf 'a %d s clip (%s, 25 fps, x264 + AAC) to 720p in 2 s segments; %d round(s)\n' "$clip_seconds" "$clip_size" "$rounds"
printf '%-6s %-8s %10s %10s %10s\n' round encoder "wall s" "cpu s" segments
walls=() cpus=()
for round in $(seq "$rounds"); do
    read -r vlc_wall vlc_cpu < <(run_timed "$work/vlc" vlc -I dummy --ignore-config "$media/clip.mp4" \
        "$(vlc_chain "$work/vlc")" vlc://quit)
    printf '%-6s %-8s %10s %10s %10s\n' "$round" vlc "$vlc_wall" "$vlc_cpu" "$(find "$work/vlc" -name '*.ts' | wc -l)"
    read -r ff_wall ff_cpu < <(run_timed "$work/ffmpeg" ffmpeg -nostdin -v error -i "$media/clip.mp4" \
        -map 0:v:0 -map '0:a:0?' -c:v libx264 -preset veryfast -profile:v main -b:v 2500k -maxrate 2500k -bufsize 5000k \
        -vf 'scale=w=min(iw\,1280):h=-2' -pix_fmt yuv420p -force_key_frames 'expr:gte(t,n_forced*2)' -sc_threshold 0 -bf 0 \
        -c:a aac -b:a 160k -ac 2 -muxdelay 0 -muxpreload 0 -f hls -hls_time 2 -hls_playlist_type vod -start_number 1 \
        -hls_flags temp_file -hls_segment_filename "$work/ffmpeg/stream-%03d.ts" "$work/ffmpeg/run.m3u8")
    printf '%-6s %-8s %10s %10s %10s\n' "$round" ffmpeg "$ff_wall" "$ff_cpu" "$(find "$work/ffmpeg" -name '*.ts' | wc -l)"
    walls+=("$(calc "$ff_wall / $vlc_wall")")
    cpus+=("$(calc "$ff_cpu / $vlc_cpu")")
done
bench_result encoder.ffmpeg_vs_vlc_wall "$(fmt 3 "$(printf '%s\n' "${walls[@]}" | median)")" x - -
bench_result encoder.ffmpeg_vs_vlc_cpu "$(fmt 3 "$(printf '%s\n' "${cpus[@]}" | median)")" x - -
bench_print_results
