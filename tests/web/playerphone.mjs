// The player in the hand: its controls at phone and desktop sizes, upright
// and on their side, their hiding, the keys and the spinner:
//   node playerphone.mjs PROFILE_DIR URL FILE
// Creates the movie of FILE (the phone preset) and plays it at once; a tap
// on the seek bar at 90 %, far ahead of the transcode, shows the spinner
// until the new frame. Then at each size, with the controls shown: the
// controls and the open CC and audio menus are inside the screen and big
// enough to touch, and axe-core finds nothing serious. The controls hide
// while playing and come back on a tap; the keys do what they say. The
// server makes the movie with one audio track, so the master playlist is
// handed to the page with its audio named twice (English, French, both the
// stream's own audio): the audio menu then has two tracks, as a movie with
// two would. Prints one JSON line with what it saw; exits 0 when the
// browser ran to the end, whatever it saw.
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';
import { Desktop, Phone, badTargets, seriousViolations } from '../support/pagechecks.mjs';

const [profileDir, url, file] = process.argv.slice(2);
const result = { consoleErrors: [], steps: [], bad: {}, violations: {} };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

// The master playlist with two audio renditions in the stream itself.
async function twoAudioMaster(address) {
  const text = await (await fetch(address)).text();
  const renditions = '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="English",LANGUAGE="en",DEFAULT=YES,AUTOSELECT=YES\n'
    + '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="Français",LANGUAGE="fr",DEFAULT=NO,AUTOSELECT=YES\n';
  return text.replace(/#EXT-X-STREAM-INF:([^\n]*)/, (line, attributes) => `${renditions}#EXT-X-STREAM-INF:${attributes},AUDIO="aud"`);
}

const player = (page) => page.evaluate(() => {
  const video = document.getElementById('video');
  const root = document.querySelector('.player');
  return {
    time: video.currentTime, paused: video.paused, muted: video.muted, volume: video.volume,
    idle: root.classList.contains('idle'), full: document.fullscreenElement === root,
    subtitles: [...video.textTracks].some((t) => t.mode === 'showing'),
    spinner: !document.getElementById('player-spinner').hidden,
  };
});

// The player ready to be tried: puppeteer reloads the page when the
// viewport turns from touch to mouse, and the movie is then offered from
// where it was left.
async function ready(page) {
  const first = await page.waitForSelector('#resume-box button.resume, #subtitles-button:not([disabled])', { timeout: 30000 });
  if (await first.evaluate((node) => node.classList.contains('resume'))) await first.click();
  await page.waitForFunction(() => {
    const state = window.reelbeamPlayer;
    return state && state.hls && state.hls.audioTracks.length > 1 && state.hls.subtitleTracks.length > 0
      && document.getElementById('video').readyState >= 2;
  }, { timeout: 30000, polling: 100 });
}

// The controls shown and held (paused), then every check at this size:
// the bar, the CC menu open, the audio menu open.
async function checkSize(page, label, viewport) {
  await page.setViewport(viewport);
  await page.evaluate(() => { document.getElementById('video').pause(); window.reelbeamPlayer.poke(); });
  await page.waitForFunction(() => !document.querySelector('.player').classList.contains('idle'), { timeout: 5000 });
  const bad = await badTargets(page, { root: '.player' });
  for (const id of ['subtitles', 'audio']) {
    await page.click(`#${id}-button`);
    await page.waitForSelector(`#${id}-menu:not([hidden]) [role="menuitemradio"]`, { timeout: 5000 });
    const items = await page.$$eval(`#${id}-menu [role="menuitemradio"]`, (nodes) => nodes.length);
    result[`${id}Items`] = items;
    bad.push(...(await badTargets(page, { root: '.player' })).map((b) => ({ ...b, menu: id })));
    await page.keyboard.press('Escape');
    await page.waitForSelector(`#${id}-menu[hidden]`, { timeout: 5000 });
  }
  result.bad[label] = bad;
  result.violations[label] = await seriousViolations(page, { include: '.player' });
  step(`checked at ${label}`);
}

const browser = await launchPlayerChromium(profileDir);
try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  await page.setRequestInterception(true);
  page.on('request', async (request) => {
    if (!request.url().endsWith('/master.m3u8')) { request.continue(); return; }
    try {
      request.respond({ status: 200, contentType: 'application/vnd.apple.mpegurl', body: await twoAudioMaster(request.url()) });
    } catch (error) { request.abort(); }
  });
  await page.setViewport(Phone);
  await page.goto(`${url}/web/?player=hlsjs#/library`, { waitUntil: 'load' });
  const created = await page.evaluate(async (f) => {
    const answer = await fetch('/api/movies', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ file: f, preset: 'phone' }) });
    return answer.json();
  }, file);
  result.name = created.name;
  await page.evaluate((n) => { location.hash = `#/play/${encodeURIComponent(n)}`; }, created.name);
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return video && video.currentTime > 0.5 && window.reelbeamPlayer.hls.audioTracks.length > 1;
  }, { timeout: 60000, polling: 100 });
  step('playing');

  // A tap far ahead of the transcode: the spinner says the part is being
  // made, and goes once the new frame shows.
  const box = await (await page.$('#seekbar .track')).boundingBox();
  await page.touchscreen.tap(box.x + box.width * 0.9, box.y + box.height / 2);
  result.spinnerAfterSeek = await page.waitForFunction(() => {
    const spinner = document.getElementById('player-spinner');
    return !spinner.hidden && { text: spinner.textContent, role: spinner.getAttribute('role'), time: document.getElementById('video').currentTime };
  }, { timeout: 3000, polling: 20 }).then((h) => h.jsonValue()).catch(() => null);
  result.spinnerGone = await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return document.getElementById('player-spinner').hidden && video.readyState >= 2 && !video.seeking && { time: video.currentTime };
  }, { timeout: 30000, polling: 50 }).then((h) => h.jsonValue()).catch(() => null);
  result.duration = await page.$eval('#video', (video) => video.duration);
  step('sought ahead');

  await checkSize(page, 'phone', Phone);
  await checkSize(page, 'phone on its side', { ...Phone, width: Phone.height, height: Phone.width });
  await checkSize(page, 'small phone', { ...Phone, width: 320, height: 568 });
  // Hidden while playing, back on a tap, which neither pauses nor plays.
  await page.evaluate(() => document.getElementById('video').play());
  const playedAt = Date.now();
  await page.waitForFunction(() => document.querySelector('.player').classList.contains('idle'), { timeout: 10000, polling: 100 });
  result.hiddenAfterMs = Date.now() - playedAt;
  const { width, height } = page.viewport();
  await page.touchscreen.tap(width / 2, height / 2);
  result.afterTap = await player(page);
  step('hidden and shown');

  // The desktop: the page comes again.
  await page.setViewport(Desktop);
  await ready(page);
  await checkSize(page, 'desktop', Desktop);
  await checkSize(page, 'desktop on its side', { ...Desktop, width: 768, height: 1024 });

  // The keys, at the desktop size.
  await page.evaluate(() => document.getElementById('video').play());
  const keys = {};
  await page.focus('button.mute');
  let before = await player(page);
  await page.keyboard.press('Space');
  keys.spaceOnButton = { before, after: await player(page) };
  await page.keyboard.press('Space');
  await page.focus('button.toggle');
  before = await player(page);
  await page.keyboard.press('ArrowLeft');
  keys.arrowLeft = { before, after: await player(page) };
  before = await player(page);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  keys.arrowDown = { before, after: await player(page) };
  before = await player(page);
  await page.keyboard.press('ArrowRight');
  keys.arrowRight = { before, after: await player(page) };
  await page.keyboard.press('f');
  keys.fullAfterF = await page.waitForFunction(() => !!document.fullscreenElement, { timeout: 5000 }).then(() => true).catch(() => false);
  await page.keyboard.press('f');
  keys.fullAfterSecondF = await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 }).then(() => false).catch(() => true);
  before = await player(page);
  await page.keyboard.press('m');
  keys.m = { before, after: await player(page) };
  before = await player(page);
  await page.keyboard.press('c');
  keys.c = { before, after: await page.waitForFunction((was) => {
    const showing = [...document.getElementById('video').textTracks].some((t) => t.mode === 'showing');
    return showing !== was && { subtitles: showing };
  }, { timeout: 5000 }, before.subtitles).then((h) => h.jsonValue()).catch(() => null) };
  await page.keyboard.press('c');
  keys.secondC = await page.waitForFunction(() => ![...document.getElementById('video').textTracks].some((t) => t.mode === 'showing'),
    { timeout: 5000 }).then(() => ({ subtitles: false })).catch(() => ({ subtitles: true }));
  result.keys = keys;
  result.fatal = await page.evaluate(() => window.reelbeamPlayer.fatal);
  step('keys');
  await page.keyboard.press('Escape');
  result.leftTo = await page.waitForFunction(() => location.hash === '#/library' && location.hash, { timeout: 5000 }).then((h) => h.jsonValue()).catch(() => null);
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
