// Seeks ahead of a transcode in the web player, as a viewer would:
//   node seek.mjs PROFILE_DIR URL CLIP_NAME PRESET
// Picks the clip in the Videos folder, starts its transcode with the
// preset, plays at once, watches a little, then clicks the seek bar at 80 %
// (not made yet) and at 10 % (made), timing each seek in the page until its
// first frame is shown and until it plays on; then waits for the transcode's
// end. Prints one JSON line with what it saw; exits 0 when the browser ran
// to the end, whatever it saw.
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';
import { until } from '../support/until.mjs';

const [profileDir, url, clipName, preset] = process.argv.slice(2);
const name = clipName.replace(/\.[^.]*$/, '');
const result = { preset, consoleErrors: [], steps: [] };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

// The movie as /api/movies lists it.
const listed = (page) => page.evaluate(async (n) =>
  (await (await fetch('/api/movies', { cache: 'no-store' })).json()).movies.find((m) => m.name === n) || null, name);

// Whether the made ranges cover [from, to].
const covers = (made, from, to) => (made || []).some(([a, b]) => a <= from + 0.01 && b >= to - 0.01);

// Clicks the seek bar at the share of its width, and times in the page the
// first frame shown at the new place (requestVideoFrameCallback) and the
// moment it plays on past it.
async function seekByClick(page, share) {
  const box = await (await page.$('#seekbar .track')).boundingBox();
  await page.evaluate(() => {
    const video = document.getElementById('video');
    const timing = { target: null, start: null, frameMs: null, playMs: null };
    window.seekTiming = timing;
    video.addEventListener('seeking', () => {
      timing.target = video.currentTime;
      timing.start = performance.now();
      const frame = (now, meta) => {
        if (meta.mediaTime >= timing.target - 0.1) timing.frameMs = performance.now() - timing.start;
        else video.requestVideoFrameCallback(frame);
      };
      video.requestVideoFrameCallback(frame);
      const playing = () => {
        if (!video.seeking && video.readyState >= 2 && video.currentTime > timing.target + 0.1)
          timing.playMs = performance.now() - timing.start;
        else setTimeout(playing, 10);
      };
      playing();
    }, { once: true });
  });
  await page.mouse.click(box.x + box.width * share, box.y + box.height / 2);
  const timing = await page.waitForFunction(() => {
    const t = window.seekTiming;
    return t.frameMs !== null && t.playMs !== null && t;
  }, { timeout: 30000, polling: 50 });
  return timing.jsonValue();
}

const browser = await launchPlayerChromium(profileDir);
try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(`${url}/web/?player=hlsjs#/browse`, { waitUntil: 'load' });

  // Browse opens in the Videos folder, where the clip lies; picking the file
  // opens its page, which asks what each preset does with it.
  await (await page.waitForSelector(`#view[data-ready] li[data-path$="/${clipName}"] a.file`, { timeout: 15000 })).click();
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  result.presetLabels = await page.$$eval('#preset option', (options) => options.map((o) => o.textContent));
  await page.select('#preset', preset);
  await page.click('#create-start');
  step('transcode asked for');

  // Play is there at once: no segment needs to be made first.
  await page.waitForFunction(() => location.hash === '#/library', { timeout: 15000 });
  const playSelector = `li[data-name="${name}"] button.play:not([disabled])`;
  await page.waitForSelector(playSelector, { timeout: 15000 });
  result.segmentsAtPlay = (await listed(page)).segments;
  await page.click(playSelector);
  step(`play clicked with ${result.segmentsAtPlay} segments made`);
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return video && video.currentTime > 0.5;
  }, { timeout: 30000, polling: 100 });
  const bar = await page.$eval('#seekbar', (node) => ({ max: Number(node.getAttribute('aria-valuemax')), text: node.getAttribute('aria-valuetext') }));
  result.barMax = bar.max;
  result.duration = await page.$eval('#video', (video) => video.duration);
  step('playing');

  // A viewer who watched a bit: the segments around 10 % are made.
  const d = result.duration;
  await until('the segments around 10 %', async () => covers((await listed(page)).made, 0.1 * d - 4, 0.1 * d + 8), 90000);
  step('made past 10 %');

  result.seekAhead = await seekByClick(page, 0.8);
  step(`sought to ${result.seekAhead.target}`);
  // The bar shows the gap between what was made from the start and what is
  // made from 80 % on, once the listing says so.
  await until('a gap in the made parts', async () => ((await listed(page)).made || []).length >= 2, 15000);
  result.madeRangesDrawn = await page.waitForFunction(() => {
    const n = document.querySelectorAll('#seekbar .made span').length;
    return n >= 2 && n;
  }, { timeout: 10000 }).then((handle) => handle.jsonValue());
  result.valueNowAfterSeek = await page.$eval('#seekbar', (node) => Number(node.getAttribute('aria-valuenow')));

  result.seekBack = await seekByClick(page, 0.1);
  step(`sought back to ${result.seekBack.target}`);
  // The bar is a slider for the keyboard too: the right arrow goes 10 s on.
  const before = await page.$eval('#video', (video) => video.currentTime);
  await page.focus('#seekbar');
  await page.keyboard.press('ArrowRight');
  result.arrowStep = await page.$eval('#video', (video) => video.currentTime) - before;
  result.arrowValueText = await page.$eval('#seekbar', (node) => node.getAttribute('aria-valuetext'));

  // The transcode goes on to the end, filling the gaps.
  const done = await until('the end of the transcode', async () => {
    const movie = await listed(page);
    return movie && (movie.state === 'complete' || movie.state === 'failed') && movie;
  }, 240000);
  result.finalState = done.state;
  result.finalMade = done.made;
  result.finalSegments = done.segments;
  result.fatal = await page.evaluate(() => (window.reelbeamPlayer ? window.reelbeamPlayer.fatal : 'no player'));
  step('transcode over');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
