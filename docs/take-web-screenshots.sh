#!/bin/bash
# Takes docs/web-library.png and docs/web-player.png: the web player in
# Debian's Chromium (headless, through puppeteer-core), served by the real
# program from the build folder with the real ffmpeg. The player shows a
# long movie while it is being made, sought ahead so that the seek bar shows
# the parts made with a gap between them; the library shows that movie
# transcoding, one complete and half watched, one watched, and one whose
# transcode failed.
#
#   docs/take-web-screenshots.sh [BUILD_DIR]     (default: build)
#
# Needs chromium, node with the npm modules (scripts/install-deps.sh), curl
# and ffmpeg. Run as root, the program runs as the account named by
# REELBEAM_TEST_USER.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
binary=$(realpath "${1:-build}/reelbeam")

work=$(mktemp -d /tmp/reelbeam-web-screenshots-XXXXXX)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

home=$work/home
root=$home/Movies-Root
videos=$home/Videos
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$home/.config/Brindlewick" "$home/.runtime" "$root/Old Recording" "$videos"
cat > "$home/.config/Brindlewick/Reelbeam.conf" << SETTINGS
[General]
hostname=Living Room
port=$port
root=$root
maxTranscodes=2
SETTINGS
# A movie whose transcode failed earlier, as its folder holds it.
printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nstream-001.ts\n' > "$root/Old Recording/stream.m3u8"
echo 420.000 > "$root/Old Recording/duration.txt"
echo 'disk full' > "$root/Old Recording/failed.txt"
clip() { # NAME SIZE SECONDS
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=25:duration=$3" \
        -f lavfi -i "sine=frequency=440:duration=$3" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
        "$videos/$1"
}
clip "Holiday 2011.mp4" 640x360 120
clip "Concert.mp4" 640x360 60
clip "Lecture.mp4" 1280x720 900
cp "$binary" "$work/reelbeam"
chmod 755 "$work" "$work/reelbeam"

run=(env)
if [ "$(id -u)" -eq 0 ]; then
    account=${REELBEAM_TEST_USER:?"run as root: name an unprivileged account in REELBEAM_TEST_USER"}
    chown -R "$account" "$home"
    run=(runuser -u "$account" -- env)
fi
(cd "$home" && exec "${run[@]}" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.runtime" \
    QT_QPA_PLATFORM=offscreen "$work/reelbeam" --headless) > "$work/reelbeam.log" 2>&1 &
pids+=($!)
for ((tries = 0; tries < 100; tries++)); do
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && break
    sleep 0.2
done

api() { # METHOD PATH BODY
    curl -sS --max-time 30 -X "$1" -H 'Content-Type: application/json' --data "$3" "http://127.0.0.1:$port$2"
    echo
}
complete() {
    for ((tries = 0; tries < 600; tries++)); do
        [ -e "$root/$1/complete.txt" ] || grep -q ENDLIST "$root/$1/stream.m3u8" 2> /dev/null && return
        sleep 0.2
    done
}
api POST /api/movies "{\"file\":\"$videos/Holiday 2011.mp4\",\"preset\":\"original\"}"
api POST /api/movies "{\"file\":\"$videos/Concert.mp4\",\"preset\":\"phone\"}"
complete "Holiday 2011"
complete "Concert"
# Half of one watched, the other to its end.
api PUT "/api/movies/Holiday%202011/position" '{"position":52.5}'
api PUT /api/movies/Concert/position '{"position":58}'
api POST /api/movies "{\"file\":\"$videos/Lecture.mp4\",\"preset\":\"720p\"}"

cd "$top"
node --input-type=module - "http://127.0.0.1:$port" "$work/profile" << 'SCRIPT'
import puppeteer from 'puppeteer-core';
const [url, profile] = process.argv.slice(2);
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
  args: ['--headless=new', '--no-sandbox', '--no-first-run', '--no-proxy-server',
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--autoplay-policy=no-user-gesture-required',
    '--mute-audio', '--hide-scrollbars'],
});
const page = await browser.newPage();
await page.setViewport({ width: 900, height: 520 });
// The long movie while it is made: a little played, then sought ahead.
await page.goto(`${url}/web/?player=hlsjs#/play/Lecture`, { waitUntil: 'load' });
await page.waitForFunction(() => { const v = document.getElementById('video'); return v && v.currentTime > 4; }, { timeout: 60000 });
const box = await (await page.$('#seekbar .track')).boundingBox();
await page.mouse.click(box.x + box.width * 0.6, box.y + box.height / 2);
await page.waitForFunction(() => { const v = document.getElementById('video'); return v.currentTime > v.duration * 0.6 + 4; }, { timeout: 60000 });
// The next refresh of the made parts shows the part made from there.
await new Promise((resolve) => setTimeout(resolve, 8000));
await page.evaluate(() => document.getElementById('video').pause());
await page.mouse.move(450, 300);
await new Promise((resolve) => setTimeout(resolve, 500));
await page.screenshot({ path: 'docs/web-player.png' });
await page.goto(`${url}/web/#/library`, { waitUntil: 'load' });
await page.waitForSelector('li[data-name="Lecture"] .resume-bar');
await page.screenshot({ path: 'docs/web-library.png' });
await browser.close();
SCRIPT
echo "wrote docs/web-library.png and docs/web-player.png"
