#!/bin/bash
# Takes docs/screenshot.png: the real dialog, run from the build folder on a
# private virtual display with a tray host, showing its Status tab with a
# movie in each state: one transcoding (the real VLC, its input fed through a
# FIFO so that it keeps running), one queued behind it (maxTranscodes=1), one
# failed with its reason, and one complete.
#
#   docs/take-screenshot.sh [BUILD_DIR]     (default: build)
#
# Needs Xvfb, trayer, xdotool, curl, ffmpeg and VLC. VLC refuses to run as
# root, and the program checks VLC at start-up, so run as root it starts the
# program as the account named by REELBEAM_TEST_USER.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build}/reelbeam")
output=$PWD/docs/screenshot.png

work=$(mktemp -d /tmp/reelbeam-screenshot-XXXXXX)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program's own HOME, settings and root folder with two movies.
home=$work/home
root=$home/Movies-Root
videos=$work/videos
port=54340
mkdir -p "$home/.config/Brindlewick" "$home/.runtime" "$root/Holiday 2011" "$root/Old Recording" "$videos"
cat > "$home/.config/Brindlewick/Reelbeam.conf" << SETTINGS
[General]
hostname=Living Room
port=$port
root=$root
maxTranscodes=1
SETTINGS
# A complete movie, and one whose transcode failed earlier, as their folders
# hold them.
printf '#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n' > "$root/Holiday 2011/stream.m3u8"
: > "$root/Holiday 2011/complete.txt"
echo 10.000 > "$root/Holiday 2011/duration.txt"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:10\n' > "$root/Old Recording/stream.m3u8"
for n in 001 002 003 004 005 006 007 008 009 010 011 012 013 014 015 016 017 018; do
    printf '#EXTINF:10,\nstream-%s.ts\n' $n >> "$root/Old Recording/stream.m3u8"
done
echo 420.000 > "$root/Old Recording/duration.txt"
echo 'disk full' > "$root/Old Recording/failed.txt"
# Inputs for the two creates: a long test picture through a FIFO, read at
# six times its speed so that the transcode runs on while the picture is
# taken, and a short clip that waits in the queue behind it.
mkfifo "$videos/Lecture.ts"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v mpeg4 "$videos/Interview.mp4"
cp "$binary" "$work/reelbeam"
chmod 755 "$work" "$work/reelbeam" "$videos"
chmod 644 "$videos/Interview.mp4" "$videos/Lecture.ts"

run=(env)
if [ "$(id -u)" -eq 0 ]; then
    account=${REELBEAM_TEST_USER:?"run as root: name an unprivileged account in REELBEAM_TEST_USER"}
    chown -R "$account" "$home" "$videos"
    run=(runuser -u "$account" -- env)
fi

fifo=$work/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3> "$fifo" > "$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 number < "$fifo"
export DISPLAY=:$number
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --transparent false > /dev/null 2>&1 &
pids+=($!)
sleep 1

(cd "$home" && exec "${run[@]}" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.runtime" \
    DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$work/reelbeam") > "$work/reelbeam.log" 2>&1 &
pids+=($!)

window=""
for ((tries = 0; tries < 100; tries++)); do
    window=$(xdotool search --onlyvisible --name '^Reelbeam Settings$' 2> /dev/null | head -1) || true
    [ -n "$window" ] && [ "$(xdotool getwindowname "$window")" = "Reelbeam Settings" ] && break
    window=""
    sleep 0.2
done
[ -n "$window" ] || { cat "$work/reelbeam.log" >&2; echo "the dialog did not appear" >&2; exit 1; }

# The client's stream output chain, as a phone sends it.
chain=':sout=#transcode{width=320,canvas-aspect=4:3,fps=25,vcodec=h264,vb=600,venc=x264{aud,profile=baseline,'
chain+='level=30,keyint=30,bframes=0,ref=1,nocabac},acodec=mp4a,ab=96,samplerate=44100,channels=2,deinterlace,'
chain+='audio-sync}:std{access=livehttp{seglen=10,delsegs=false,numsegs=0,index="##dest##/stream.m3u8",'
chain+='index-url=stream-###.ts},mux=ts{use-key-frames},dst="##dest##/stream-###.ts"}'
create() {
    curl -sS -G --max-time 30 --data-urlencode command=create --data-urlencode "file=$1" --data-urlencode "sout=$chain" \
        "http://127.0.0.1:$port/secure"
    echo
}
for ((tries = 0; tries < 100; tries++)); do
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && break
    sleep 0.2
done
ffmpeg -nostdin -loglevel error -y -readrate 6 -f lavfi -i testsrc=size=320x240:rate=25:duration=600 -c:v mpeg4 -q:v 5 \
    -f mpegts "$videos/Lecture.ts" &
pids+=($!)
create "$videos/Lecture.ts"
create "$videos/Interview.mp4"
# The probe reads regular files only: the length of the clip behind the FIFO
# is recorded as the probe records that of a file.
echo 600.000 > "$root/Lecture/duration.txt"

# The "Status" tab, then the refresh timer's ticks (10 s) fill the list while
# the transcode runs.
xdotool mousemove --window "$window" 160 24 click 1
sleep 21
eval "$(xdotool getwindowgeometry --shell "$window")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 "$output"
echo "wrote $output"
