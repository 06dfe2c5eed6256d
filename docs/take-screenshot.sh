#!/bin/bash
# Takes docs/screenshot.png: the real dialog, run from the build folder on a
# private virtual display with a tray host, showing its movie list with two
# movies (one complete, one in progress).
#
#   docs/take-screenshot.sh [BUILD_DIR]     (default: build)
#
# Needs Xvfb, trayer, xdotool and ffmpeg. VLC refuses to run as root, and the
# program checks VLC at start-up, so run as root it starts the program as the
# account named by REELBEAM_TEST_USER.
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
mkdir -p "$home/.config/Brindlewick" "$home/.runtime" "$root/Holiday 2011" "$root/Lecture"
cat > "$home/.config/Brindlewick/Reelbeam.conf" << SETTINGS
[General]
hostname=Living Room
port=54340
root=$root
SETTINGS
printf '#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n' > "$root/Holiday 2011/stream.m3u8"
: > "$root/Holiday 2011/complete.txt"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nstream-001.ts\n#EXTINF:10,\nstream-002.ts\n' > "$root/Lecture/stream.m3u8"
: > "$root/Lecture/stream-001.ts"
: > "$root/Lecture/stream-002.ts"
cp "$binary" "$work/reelbeam"
chmod 755 "$work" "$work/reelbeam"

run=(env)
if [ "$(id -u)" -eq 0 ]; then
    account=${REELBEAM_TEST_USER:?"run as root: name an unprivileged account in REELBEAM_TEST_USER"}
    chown -R "$account" "$home"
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

# The "Status" tab, then the refresh timer's first tick (10 s) fills the list.
xdotool mousemove --window "$window" 160 24 click 1
sleep 11
eval "$(xdotool getwindowgeometry --shell "$window")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 "$output"
echo "wrote $output"
