// Drives Debian's Chromium through the web player, as a user would:
//   node player.mjs PROFILE_DIR URL CLIP_NAME PRESET PLAYER(native|hlsjs)
// Browses to the clip in the Videos folder, starts its transcode with the
// preset from the clip's page, plays the movie as soon as it can be played, to its end, then
// deletes it; ffprobe counts the frames of the movie as served. hls.js's
// fragments are logged as it loads and buffers them (sequence number, planned
// start and length, the PTS range of each stream, the samples appended), so a
// frame shown twice or missed can be traced to its fragment. Prints one JSON
// line with what it saw; exits 0 when the browser ran to the end, whatever it
// saw.
import { spawnSync } from 'node:child_process';
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';

const [profileDir, url, clipName, preset, player] = process.argv.slice(2);
const result = { player, preset, consoleErrors: [], steps: [] };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

// The library draws its list anew while transcodes run, so a button found a
// moment ago may be gone by the click: the click goes to the one drawn since.
async function clickCurrent(page, selector, timeout) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const button = await page.waitForSelector(selector, { timeout: Math.max(1000, deadline - Date.now()) });
    try {
      await button.click();
      return;
    } catch (error) {
      if (!/detached|not clickable/i.test(String(error)) || Date.now() > deadline)
        throw error;
    }
  }
}

const browser = await launchPlayerChromium(profileDir);
// Hooks the player's hls.js instance as soon as the page hands it over
// (window.reelbeamPlayer.hls), before it loads anything.
function logFragments() {
  const log = [];
  window.reelbeamFragments = log;
  const t0 = performance.now();
  const note = (text) => log.push(`${(performance.now() - t0).toFixed(0)}ms ${text}`);
  const range = (stream) => (stream ? `${stream.startPTS.toFixed(3)}-${stream.endPTS.toFixed(3)}` : '-');
  const hook = (hls) => {
    hls.on('hlsFragLoaded', (event, data) => note(`loaded ${data.frag.type} #${data.frag.sn} at ${data.frag.start.toFixed(3)}+${data.frag.duration.toFixed(3)}`));
    hls.on('hlsBufferAppending', (event, data) => {
      if (data.chunkMeta) note(`appending ${data.type} #${data.frag.sn} ${data.data.byteLength} bytes`);
    });
    hls.on('hlsFragBuffered', (event, data) => {
      const streams = data.frag.elementaryStreams || {};
      note(`buffered ${data.frag.type} #${data.frag.sn} video ${range(streams.video)} audio ${range(streams.audio)}`);
    });
    hls.on('hlsBufferFlushing', (event, data) => note(`flushing ${data.type} ${data.startOffset}-${data.endOffset}`));
  };
  let current;
  Object.defineProperty(window, 'reelbeamPlayer', {
    configurable: true,
    get: () => current,
    set: (state) => {
      current = state;
      if (!state || typeof state !== 'object') return;
      let hls = state.hls;
      Object.defineProperty(state, 'hls', {
        configurable: true, enumerable: true,
        get: () => hls,
        set: (value) => { hls = value; if (value) hook(value); },
      });
      if (hls) hook(hls);
    },
  });
}

try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  await page.evaluateOnNewDocument(logFragments);
  page.on('dialog', (dialog) => dialog.accept());
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(`${url}/web/?player=${player}#/browse`, { waitUntil: 'load' });
  result.canPlayNative = await page.evaluate(() => document.createElement('video').canPlayType('application/vnd.apple.mpegurl'));

  // Browse opens in the Videos folder, where the clip lies; the clip's page
  // offers the presets.
  await (await page.waitForSelector(`#view[data-ready] li[data-path$="/${clipName}"] a.file`, { timeout: 15000 })).click();
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  await page.select('#preset', preset);
  await page.click('#create-start');
  step('transcode asked for');

  // The library follows the transcode; Play comes once a segment is ready.
  await page.waitForFunction(() => location.hash === '#/library', { timeout: 15000 });
  const name = clipName.replace(/\.[^.]*$/, '');
  const playSelector = `li[data-name="${name}"] button.play:not([disabled])`;
  await page.waitForSelector(playSelector, { timeout: 120000 });
  result.stateAtPlay = await page.$eval(`li[data-name="${name}"]`, (li) => li.dataset.state);
  await clickCurrent(page, playSelector, 15000);
  step(`play clicked while ${result.stateAtPlay}`);

  await page.waitForSelector('#video', { timeout: 15000 });
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    const state = window.reelbeamPlayer;
    return !video || (state && state.fatal) || video.ended;
  }, { timeout: 180000, polling: 250 });
  Object.assign(result, await page.evaluate(() => {
    const video = document.getElementById('video');
    const state = window.reelbeamPlayer;
    const quality = video ? video.getVideoPlaybackQuality() : {};
    return {
      kind: state && state.kind,
      usedHlsJs: !!(state && state.hls),
      fatal: state ? state.fatal : 'no player',
      ended: !!(video && video.ended),
      duration: video ? video.duration : null,
      totalVideoFrames: quality.totalVideoFrames,
      droppedVideoFrames: quality.droppedVideoFrames,
      mediaError: video && video.error ? `${video.error.code} ${video.error.message}` : null,
      buffered: video ? Array.from({ length: video.buffered.length },
        (_, i) => `${video.buffered.start(i).toFixed(3)}-${video.buffered.end(i).toFixed(3)}`) : [],
      fragments: window.reelbeamFragments || [],
    };
  }));
  step('playback over');
  // The frames of the whole movie as the server sends it, for comparison.
  const probe = spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
    'stream=nb_read_frames', '-of', 'csv=p=0', `${url}/${encodeURIComponent(name)}/stream.m3u8`], { encoding: 'utf8' });
  result.movieFrames = parseInt(probe.stdout, 10);

  // Back to the library, and the movie deleted from there.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => location.hash === '#/library', { timeout: 15000 });
  await clickCurrent(page, `li[data-name="${name}"] button.delete`, 15000);
  await page.waitForFunction((n) => !document.querySelector(`li[data-name="${n}"]`), { timeout: 30000 }, name);
  const listed = await page.evaluate(async () => (await (await fetch('/api/movies')).json()).movies.map((m) => m.name));
  result.deleted = !listed.includes(name);
  step('deleted');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
