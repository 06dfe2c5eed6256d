#!/bin/bash
# Takes docs/web-library.png, docs/web-browse.png, docs/web-player.png,
# docs/web-subtitles.png and, at a phone's size, docs/web-phone-library.png,
# docs/web-phone-item.png and docs/web-phone-player.png: the web player in
# Debian's Chromium (headless, through puppeteer-core), served by the real
# program from the build folder with the real ffmpeg. The library is a grid
# of posters: a long movie being made, a second quality of the concert
# waiting for its turn behind it, one complete and half watched, one
# watched, one with two audio languages and subtitles, and one whose
# transcode failed (no poster). Browse shows the video files as poster
# tiles; the file's own page shows the film with two audio languages: its
# audio choice, the subtitles it offers and the movie made from it. The
# player shows the long movie while it is being made, sought ahead so that
# the seek bar shows the parts made with a gap between them, with the
# preview picture of the time under the pointer; the film with a subtitle
# cue on screen and the subtitle menu open; and on the phone a movie paused
# with its controls.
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
maxTranscodes=1
SETTINGS
# A movie whose transcode failed earlier, as its folder holds it.
printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nstream-001.ts\n' > "$root/Old Recording/stream.m3u8"
echo 420.000 > "$root/Old Recording/duration.txt"
echo 'disk full' > "$root/Old Recording/failed.txt"
clip() { # NAME SIZE SECONDS [PICTURE, ending in "=" or ":"]
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "${4:-testsrc2=}size=$2:rate=25:duration=$3" \
        -f lavfi -i "sine=frequency=440:duration=$3" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
        "$videos/$1"
}
# Pictures of their own, so that the posters tell the movies apart.
clip "Holiday 2011.mp4" 640x360 120 "gradients=n=4:seed=7:speed=0.02:"
clip "Concert.mp4" 640x360 60 "gradients=n=3:seed=42:speed=0.03:c0=#ffb347:c1=#1b2a49:c2=#c0392b:"
clip "Lecture.mp4" 1280x720 900
# A film with English and German sound, English subtitles inside and German
# ones beside it.
subtitles() { # FILE LINE...
    local file=$1 i=0 line
    shift
    : > "$file"
    for ((start = 1; start < 88; start += 4)); do
        line=${@:$((i % $# + 1)):1}
        printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\n%s\n\n' $((i + 1)) $((start / 60)) $((start % 60)) \
            $(((start + 3) / 60)) $(((start + 3) % 60)) "$line" >> "$file"
        i=$((i + 1))
    done
}
subtitles "$work/voyage.en.srt" "Where does this road go?" "North, to the sea." "We will be there by night."
subtitles "$videos/Voyage.de.srt" "Wohin führt diese Straße?" "Nach Norden, ans Meer." "Heute Nacht sind wir da."
ffmpeg -nostdin -loglevel error -y -f lavfi -i "mandelbrot=size=480x270:rate=25" -f lavfi -i "sine=frequency=330" \
    -f lavfi -i "sine=frequency=550" -i "$work/voyage.en.srt" -t 90 -map 0:v -map 1:a -map 2:a -map 3:s \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -c:s srt \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger -metadata:s:s:0 language=eng \
    -disposition:a:0 default -disposition:a:1 0 "$videos/Voyage.mkv"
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
api POST /api/movies "{\"file\":\"$videos/Voyage.mkv\",\"preset\":\"phone\"}"
complete "Holiday 2011"
complete "Concert"
complete "Voyage"
# Half of one watched, the other to its end.
api PUT "/api/movies/Holiday%202011/position" '{"position":52.5}'
api PUT /api/movies/Concert/position '{"position":58}'
api POST /api/movies "{\"file\":\"$videos/Lecture.mp4\",\"preset\":\"720p\"}"
# A second quality of the concert waits for its turn behind the lecture.
api POST /api/movies "{\"file\":\"$videos/Concert.mp4\",\"preset\":\"720p\"}"

cd "$top"
node --input-type=module - "http://127.0.0.1:$port" "$work/profile" "$videos" << 'SCRIPT'
import puppeteer from 'puppeteer-core';
const [url, profile, videos] = process.argv.slice(2);
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
  args: ['--headless=new', '--no-sandbox', '--no-first-run', '--no-proxy-server',
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--autoplay-policy=no-user-gesture-required',
    '--mute-audio', '--hide-scrollbars'],
});
const page = await browser.newPage();
await page.setViewport({ width: 900, height: 520 });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The film with its English subtitles chosen in the menu, paused on a cue,
// the menu open again.
await page.setViewport({ width: 1280, height: 600 });
await page.goto(`${url}/web/?player=hlsjs#/play/Voyage`, { waitUntil: 'load' });
await page.waitForFunction(() => { const s = window.reelbeamPlayer; return s && s.hls && s.hls.subtitleTracks.length > 1; }, { timeout: 60000 });
await page.click('#subtitles-button');
const english = await page.evaluate(() => window.reelbeamPlayer.hls.subtitleTracks.findIndex((t) => /^en/.test(t.lang || '')));
await page.click(`#subtitles-menu button[data-track="${english}"]`);
await page.waitForFunction(() => {
  const v = document.getElementById('video');
  return [...v.textTracks].some((t) => t.mode === 'showing' && t.activeCues && [...t.activeCues].some((c) => c.text === 'North, to the sea.'));
}, { timeout: 60000, polling: 100 });
await page.evaluate(() => document.getElementById('video').pause());
await page.click('#subtitles-button');
await page.mouse.move(450, 200);
await sleep(500);
await page.screenshot({ path: 'docs/web-subtitles.png' });
// The long movie while it is made: a little played, then sought ahead.
await page.setViewport({ width: 900, height: 520 });
await page.goto(`${url}/web/?player=hlsjs#/play/Lecture`, { waitUntil: 'load' });
await page.waitForFunction(() => { const v = document.getElementById('video'); return v && v.currentTime > 4; }, { timeout: 60000 });
const box = await (await page.$('#seekbar .track')).boundingBox();
await page.mouse.click(box.x + box.width * 0.6, box.y + box.height / 2);
await page.waitForFunction(() => { const v = document.getElementById('video'); return v.currentTime > v.duration * 0.6 + 4; }, { timeout: 60000 });
// The next refresh of the made parts shows the part made from there.
await sleep(8000);
await page.evaluate(() => document.getElementById('video').pause());
// The preview of the time under the pointer, once the thumbnails are there.
await page.waitForFunction(() => window.reelbeamPlayer.thumbs.length > 0, { timeout: 60000 });
await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
await page.waitForSelector('#seek-preview:not([hidden]) .picture:not([hidden])');
await sleep(500);
await page.screenshot({ path: 'docs/web-player.png' });
// The library's posters, each loaded or given up.
const settled = () => [...document.querySelectorAll('.poster img')].every((i) => i.dataset.loaded || i.dataset.failed);
await page.setViewport({ width: 900, height: 660 });
await page.goto(`${url}/web/#/library`, { waitUntil: 'load' });
await page.waitForSelector('li[data-name="Lecture"] .resume-bar');
await page.waitForFunction(settled, { timeout: 30000 });
await sleep(300);
await page.screenshot({ path: 'docs/web-library.png' });
// Browse: the videos as poster tiles, in the Videos folder it opens in.
await page.setViewport({ width: 900, height: 640 });
await page.goto(`${url}/web/#/browse`, { waitUntil: 'load' });
await page.waitForSelector('#view[data-ready] li[data-path$="/Voyage.mkv"]');
await page.waitForFunction(settled, { timeout: 30000 });
await sleep(300);
await page.screenshot({ path: 'docs/web-browse.png' });

// At a phone's size (390×844, touch): the library with a movie waiting for
// its turn and one that failed, a file's own page, and the player with its
// controls.
await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
await page.goto(`${url}/web/#/library`, { waitUntil: 'load' });
await page.waitForSelector('#view[data-ready] li[data-name="Concert_1"][data-state="queued"]');
await page.waitForFunction(settled, { timeout: 30000 });
await sleep(300);
// The whole page at the phone's width: every tile, the waiting and the failed one among them.
await page.screenshot({ path: 'docs/web-phone-library.png', fullPage: true });
await page.goto(`${url}/web/#/browse`, { waitUntil: 'load' });
await page.waitForSelector('#view[data-ready] li[data-path$="/Voyage.mkv"] a.file');
await page.click('li[data-path$="/Voyage.mkv"] a.file');
await page.waitForSelector('#view[data-ready] #audio');
await page.waitForFunction(settled, { timeout: 30000 });
await sleep(300);
await page.screenshot({ path: 'docs/web-phone-item.png' });
await page.goto(`${url}/web/?player=hlsjs#/play/Holiday%202011`, { waitUntil: 'load' });
await page.waitForSelector('#resume-box button.start-over');
await page.click('#resume-box button.start-over');
await page.waitForFunction(() => { const v = document.getElementById('video'); return v && v.currentTime > 3; }, { timeout: 60000 });
await page.evaluate(() => document.getElementById('video').pause());
await page.tap('#video');
await sleep(500);
await page.screenshot({ path: 'docs/web-phone-player.png' });
await browser.close();
SCRIPT
echo "wrote docs/web-library.png, docs/web-browse.png, docs/web-player.png, docs/web-subtitles.png and docs/web-phone-{library,item,player}.png"
