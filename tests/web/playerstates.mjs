// What the player says when a movie cannot play now, and how it goes on:
//   node playerstates.mjs PROFILE_DIR URL VIDEOS_DIR SIGNAL_DIR
// The program runs with one transcode at a time. In turn:
//  - waiting: block.mp4 is being made, so short.mp4 waits for its turn; its
//    player says so and plays nothing, then starts by itself once block's
//    movie is deleted and short's turn comes;
//  - the server gone: while short's movie plays, the file SIGNAL_DIR/stop
//    asks the test to stop the program and start it again; the player says
//    "Reconnecting…", is sought past what it holds, and plays on from there
//    by itself once the server is back;
//  - failed: fail.mp4's input is removed while it is made; its player plays
//    what was made, and a seek past it says so with Retry, without asking
//    for the missing segment again and again (its requests are counted).
// Prints one JSON line with what it saw; exits 0 when the browser ran to
// the end, whatever it saw.
import { rmSync, writeFileSync } from 'node:fs';
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';
import { until as waitUntil } from '../support/until.mjs';
import { Phone } from '../support/pagechecks.mjs';

const until = (what, check, timeoutMs) => waitUntil(what, check, timeoutMs, { tolerant: true });

const [profileDir, url, videosDir, signalDir] = process.argv.slice(2);
const result = { consoleErrors: [], steps: [] };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

const listed = (page, name) => page.evaluate(async (n) =>
  (await (await fetch('/api/movies', { cache: 'no-store' })).json()).movies.find((m) => m.name === n) || null, name);

const create = (page, file) => page.evaluate(async (f) => {
  const answer = await fetch('/api/movies', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ file: f, preset: 'phone' }) });
  return (await answer.json()).name;
}, `${videosDir}/${file}`);

const play = (page, name) => page.evaluate((n) => { location.hash = `#/play/${encodeURIComponent(n)}`; }, name);

// The player's message, when it shows one: its words, role and buttons.
const message = (page) => page.evaluate(() => {
  const box = document.getElementById('player-message');
  return box && !box.hidden && {
    text: box.querySelector('.message-text').textContent, role: box.getAttribute('role'),
    buttons: [...box.querySelectorAll('button')].map((b) => b.textContent),
  };
});

const playingPast = (page, seconds, timeout) => page.waitForFunction((s) => {
  const video = document.getElementById('video');
  return video && !video.paused && video.currentTime > s && video.currentTime;
}, { timeout, polling: 100 }, seconds).then((h) => h.jsonValue());

const browser = await launchPlayerChromium(profileDir);
try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  const segmentRequests = [];
  page.on('request', (request) => {
    const match = request.url().match(/\/stream-(\d+)\.ts/);
    if (match) segmentRequests.push({ at: Date.now(), index: Number(match[1]), url: request.url() });
  });
  await page.setViewport(Phone);
  await page.goto(`${url}/web/?player=hlsjs#/library`, { waitUntil: 'load' });

  // Waiting for its turn.
  const block = await create(page, 'block.mp4');
  const short = await create(page, 'short.mp4');
  await until('short to be queued', async () => (await listed(page, short)).state === 'queued', 15000);
  await play(page, short);
  const waiting = await until('the waiting message', () => message(page), 15000);
  result.waiting = { ...waiting, ...(await page.evaluate(() => ({
    attached: window.reelbeamPlayer.attached, source: document.getElementById('video').currentSrc,
  }))), queuePlace: (await listed(page, short)).queuePlace ?? null };
  step('waiting shown');
  await page.evaluate((n) => fetch(`/api/movies/${encodeURIComponent(n)}`, { method: 'DELETE', headers: { 'Content-Type': 'application/json' } }), block);
  result.startedAt = await playingPast(page, 0.5, 60000);
  result.afterTurn = await message(page);
  step('started by itself');

  // The server stopped and started again while the movie plays.
  await until('short to be made', async () => (await listed(page, short)).state === 'complete', 90000);
  await playingPast(page, 2, 30000);
  writeFileSync(`${signalDir}/stop`, '');
  result.reconnecting = await page.waitForFunction(() => {
    const notice = document.getElementById('player-reconnecting');
    const video = document.getElementById('video');
    return !notice.hidden && {
      text: notice.textContent, role: notice.getAttribute('role'), time: video.currentTime,
      held: video.buffered.length ? video.buffered.end(video.buffered.length - 1) : 0,
    };
  }, { timeout: 30000, polling: 100 }).then((h) => h.jsonValue());
  // Sought past what the player holds while the server is away: only the
  // server can give what comes next.
  result.soughtTo = await page.evaluate((held) => {
    const video = document.getElementById('video');
    video.currentTime = Math.min(held + 4, video.duration - 10);
    return video.currentTime;
  }, result.reconnecting.held);
  step('reconnecting shown');
  result.playedOnTo = await playingPast(page, result.soughtTo + 1, 90000);
  result.reconnectGone = await page.$eval('#player-reconnecting', (notice) => notice.hidden);
  result.fatalAfterRestart = await page.evaluate(() => window.reelbeamPlayer.fatal);
  step('played on');

  // A seek past what a failed movie made.
  await page.evaluate(() => { location.hash = '#/library'; });
  const fail = await create(page, 'fail.mp4');
  await until('two segments of fail', async () => (await listed(page, fail)).segments >= 2, 60000);
  rmSync(`${videosDir}/fail.mp4`);
  const failed = await until('fail to fail', async () => {
    const movie = await listed(page, fail);
    return movie.state === 'failed' && movie;
  }, 60000);
  result.reason = failed.failure;
  result.failedMade = failed.made;
  await play(page, fail);
  await playingPast(page, 0.5, 30000);
  const box = await (await page.$('#seekbar .track')).boundingBox();
  await page.mouse.click(box.x + box.width * 0.9, box.y + box.height / 2);
  result.partMessage = await until('the missing part message', () => message(page), 30000);
  const shownAt = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 6000));
  const past = failed.made.length ? failed.made[failed.made.length - 1][1] : 0;
  // Segments are 2 s long; stream-001.ts is the first.
  const missing = segmentRequests.filter((r) => r.url.includes(`/${encodeURIComponent(fail)}/`) && (r.index - 1) * 2 >= past);
  result.missingRequests = missing.filter((r) => r.at >= shownAt - 500).length;
  result.missingRequestsInAll = missing.length;
  result.partMessageStill = await message(page);
  step('missing part said');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
