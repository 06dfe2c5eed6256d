// Subtitles, audio tracks and pictures in the web player, as a viewer meets
// them:
//   node subs.mjs PROFILE_DIR URL CLIP_NAME PRESET
// In Browse: the clip's poster tile, then picking it: the clip's page with
// its audio select and the subtitles it offers; the second audio stream is
// chosen and the transcode started from the page. In the library: the
// movie's poster tile. In the player (hls.js): the subtitle renditions of
// the master playlist, a track chosen through the CC menu and the cues it
// activates while playing from the start; the other track chosen, a seek to
// 80 % and the cues activated from there; the seek bar's preview picture on
// hover; the choice kept for the next movie played in the tab. Each cue
// activation is noted with the video's time at that moment. Prints one JSON
// line with what it saw; exits 0 when the browser ran to the end, whatever
// it saw.
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';

const [profileDir, url, clipName, preset] = process.argv.slice(2);
const name = clipName.replace(/\.[^.]*$/, '');
const result = { preset, consoleErrors: [], steps: [] };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

const listed = (page) => page.evaluate(async (n) =>
  (await (await fetch('/api/movies', { cache: 'no-store' })).json()).movies.find((m) => m.name === n) || null, name);

// The library draws its grid anew while transcodes run, so a button found a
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

// The natural size of the poster image under the selector once it has
// loaded, within the bound.
const posterSize = (page, selector, timeout) => page.waitForFunction((s) => {
  const image = document.querySelector(s);
  return image && image.dataset.loaded && image.naturalWidth > 0 && { width: image.naturalWidth, height: image.naturalHeight };
}, { timeout, polling: 200 }, selector).then((handle) => handle.jsonValue());

// Notes every cue that becomes active on a showing track: its text, the
// start the player gave it, and the video's time at that moment.
const recordCues = (page) => page.evaluate(() => {
  const video = document.getElementById('video');
  window.cueLog = [];
  const watch = (track) => {
    const seen = new Set();
    track.addEventListener('cuechange', () => {
      if (track.mode !== 'showing' || !track.activeCues) return;
      for (const cue of track.activeCues) {
        const key = `${cue.startTime}|${cue.text}`;
        if (seen.has(key)) continue;
        seen.add(key);
        window.cueLog.push({ track: track.label, text: cue.text, start: cue.startTime, at: video.currentTime });
      }
    });
  };
  for (const track of video.textTracks) watch(track);
  video.textTracks.addEventListener('addtrack', (event) => watch(event.track));
});

// Chooses the track through the CC menu; -1 is Off.
async function chooseInMenu(page, index) {
  await page.click('#subtitles-button');
  await page.waitForSelector('#subtitles-menu:not([hidden])', { timeout: 5000 });
  await page.click(`#subtitles-menu button[data-track="${index}"]`);
}

// The first `count` cues of the track that the player placed at least
// `margin` s after `from`, as they became active, within the bound.
const cuesAfter = (page, track, from, margin, count, timeout) => page.waitForFunction((t, f, m, c) => {
  const cues = window.cueLog.filter((cue) => cue.track === t && cue.start >= f + m);
  return cues.length >= c && cues.slice(0, c);
}, { timeout, polling: 100 }, track, from, margin, count).then((handle) => handle.jsonValue());

// The player's chosen track once the video shows one, within the bound.
const chosenTrack = (page) => page.waitForFunction(() => {
  const { hls } = window.reelbeamPlayer;
  const showing = [...document.getElementById('video').textTracks].find((t) => t.mode === 'showing');
  return showing && { index: hls.subtitleTrack, display: hls.subtitleDisplay, showing: showing.label };
}, { timeout: 10000, polling: 50 }).then((handle) => handle.jsonValue());

const browser = await launchPlayerChromium(profileDir);
try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  page.on('dialog', (dialog) => dialog.accept());
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(`${url}/web/?player=hlsjs#/browse`, { waitUntil: 'load' });

  // Browse: the clip is a poster tile.
  const tile = `li[data-path$="/${clipName}"]`;
  await page.waitForSelector(`#view[data-ready] ${tile}`, { timeout: 15000 });
  result.gridDisplay = await page.$eval('#entries', (list) => getComputedStyle(list).display);
  result.browsePoster = await posterSize(page, `${tile} img`, 30000);
  step('browse poster shown');

  // Picking it opens its page with what the file holds.
  await page.click(`${tile} a.file`);
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  result.audioOptions = await page.$$eval('#audio option', (options) => options.map((o) => ({ value: Number(o.value), label: o.textContent })));
  result.audioDefault = await page.$eval('#audio', (select) => Number(select.value));
  result.offered = await page.$$eval('article.item ul.offered li', (items) => items.map((li) => li.textContent));
  result.facts = await page.$eval('article.item .facts', (node) => node.textContent);
  result.burnChoice = !!(await page.$('#burn-subtitle'));
  // The second audio stream, chosen on the page, goes with the create.
  const second = result.audioOptions[1];
  await page.select('#preset', preset);
  await page.select('#audio', String(second.value));
  await page.click('#create-start');
  step('transcode asked for with the second audio stream');

  // The library: the movie's tile with its poster.
  await page.waitForFunction(() => location.hash === '#/library', { timeout: 15000 });
  const movieTile = `li[data-name="${name}"]`;
  await page.waitForSelector(`${movieTile} button.play:not([disabled])`, { timeout: 60000 });
  result.libraryPoster = await posterSize(page, `${movieTile} img`, 30000);
  // The duration comes with the listing refreshed after the plan: waited for.
  result.libraryDuration = await page
    .waitForSelector(`${movieTile} .duration`, { timeout: 30000 })
    .then(() => page.$eval(`${movieTile} .duration`, (node) => node.textContent))
    .catch(() => null);
  step('library poster shown');

  // The player, from the start.
  await clickCurrent(page, `${movieTile} button.play:not([disabled])`, 15000);
  await page.waitForSelector('#video', { timeout: 15000 });
  await recordCues(page);
  await page.waitForFunction(() => {
    const state = window.reelbeamPlayer;
    return state && state.hls && state.hls.subtitleTracks.length > 0 && document.getElementById('video').currentTime > 0.2;
  }, { timeout: 60000, polling: 100 });
  result.subtitleTracks = await page.evaluate(() => window.reelbeamPlayer.hls.subtitleTracks.map((t) => ({ name: t.name, lang: t.lang })));
  result.menuEnabled = await page.$eval('#subtitles-button', (button) => !button.disabled);
  const english = result.subtitleTracks.findIndex((t) => /^en/.test(t.lang || ''));
  const french = result.subtitleTracks.findIndex((t) => /^fr/.test(t.lang || ''));
  result.trackIndexes = { english, french };
  step('playing');

  await chooseInMenu(page, english);
  const chosenAt = await page.$eval('#video', (video) => video.currentTime);
  result.afterFirstChoice = await chosenTrack(page);
  result.fromStart = { chosenAt, cues: await cuesAfter(page, result.afterFirstChoice.showing, chosenAt, 2.5, 2, 30000) };
  step('cues from the start');

  // The other track, then a seek to 80 %.
  await chooseInMenu(page, french);
  result.afterSecondChoice = await chosenTrack(page);
  const box = await (await page.$('#seekbar .track')).boundingBox();
  await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  const target = await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return !video.seeking && video.readyState >= 3 && video.currentTime;
  }, { timeout: 30000, polling: 50 }).then((handle) => handle.jsonValue());
  result.afterSeek = { target, cues: await cuesAfter(page, result.afterSecondChoice.showing, target, 2.5, 2, 30000) };
  step(`cues after the seek to ${target}`);

  // The seek bar's preview on hover, once the thumbnail track is there.
  await page.waitForFunction(() => window.reelbeamPlayer.thumbs.length > 0, { timeout: 30000, polling: 250 });
  result.thumbnailCues = await page.evaluate(() => window.reelbeamPlayer.thumbs.length);
  await page.mouse.move(box.x + box.width * 0.45, box.y + box.height / 2);
  result.preview = await page.waitForFunction(() => {
    const preview = document.getElementById('seek-preview');
    const picture = preview.querySelector('.picture');
    return !preview.hidden && !picture.hidden && {
      time: Number(preview.dataset.time), at: preview.querySelector('.at').textContent,
      image: picture.style.backgroundImage, position: picture.style.backgroundPosition,
      width: picture.style.width, height: picture.style.height,
    };
  }, { timeout: 5000, polling: 50 }).then((handle) => handle.jsonValue());
  step('preview shown');

  // The choice holds for the next movie played in this tab.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => location.hash === '#/library', { timeout: 15000 });
  await clickCurrent(page, `${movieTile} button.play:not([disabled])`, 15000);
  const over = await page.waitForSelector('#resume-box button.start-over', { timeout: 5000 }).catch(() => null);
  if (over) await over.click();
  await page.waitForFunction((i) => {
    const state = window.reelbeamPlayer;
    return state && state.hls && state.hls.subtitleTracks.length > 0 && state.hls.subtitleTrack === i;
  }, { timeout: 30000, polling: 100 }, french).catch(() => null);
  result.remembered = await chosenTrack(page).catch(() => null);
  await page.click('#subtitles-button');
  result.rememberedChecked = await page.$eval('#subtitles-menu [aria-checked="true"]', (node) => node.dataset.track);
  result.fatal = await page.evaluate(() => window.reelbeamPlayer.fatal);
  result.movie = await listed(page);
  step('remembered');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
