// The library, Browse and a file's own page in Chromium, as people meet
// them on a phone (390×844, touch) and a desktop (1366×768):
//   node library.mjs PROFILE_DIR URL VIDEOS_DIR SERVER_PID
// VIDEOS_DIR is the user's Videos folder; the program runs one transcode at
// a time. It holds "Été à la plage.mp4" (short), "Long one.mp4" and "Long
// two.mp4" (long), "Gone.mp4" and "VID_20240618_wait.mp4" (short), and the
// folder "Many" with 18 short clips and "notes.mp4", a text file.
//
// The steps: the empty library leads to Browse, which opens in the Videos
// folder; Été is made (Original) from its page; ten pages follow the library
// for 20 s while nothing changes (the server's CPU time is read from /proc);
// a second page sees "Long one" appear within 2 s of its create on the
// first; Gone, Long two and VID wait are queued; Gone's file goes; Long one
// is deleted from its tile (focus goes to the next tile); Gone fails, Long
// two runs, VID waits. Then the pages are checked at both sizes (targets,
// axe-core), the last of the 18 files is picked, notes.mp4 is opened, Été is
// asked for again with its preset (its movie plays, no second one is made),
// and the player is left (focus back on Play). Prints one JSON line with
// what it saw; exits 0 when the browser ran to the end, whatever it saw.
import { readFileSync, unlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { launchChromium } from '../support/chromium.mjs';
import { until as waitUntil } from '../support/until.mjs';
import { Desktop, Phone, badTargets, seriousViolations } from '../support/pagechecks.mjs';

const until = (what, check, timeoutMs) => waitUntil(what, check, timeoutMs, { everyMs: 100 });

const [profileDir, url, videos, serverPid] = process.argv.slice(2);
const result = { consoleErrors: [], pageErrors: [], steps: [], targets: {}, violations: {} };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

const listed = (page) => page.evaluate(async () => (await (await fetch('/api/movies')).json()).movies);
const movieNamed = async (page, name) => (await listed(page)).find((m) => m.name === name);
const create = (page, file, preset) => page.evaluate(async (f, p) => {
  const answer = await fetch('/api/movies', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ file: f, preset: p }) });
  return answer.status;
}, file, preset);

// The server's user and system time so far, in seconds.
const clockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
function serverCpuSeconds() {
  const stat = readFileSync(`/proc/${serverPid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / clockTicks;
}

// The tiles' names in the order shown, and what the library says of each.
const tiles = (page) => page.$$eval('#movies > li', (items) => items.map((li) => ({
  name: li.dataset.name, state: li.querySelector('.state').textContent,
  retry: !!li.querySelector('button.retry:not([hidden])'),
})));

// What a page holds at one size: the controls that are off the screen or
// too small, and axe-core's serious findings.
async function checkAt(page, label, size, root = 'body') {
  await page.setViewport(size);
  await new Promise((resolve) => setTimeout(resolve, 300));
  result.targets[label] = await badTargets(page, { root });
  result.violations[label] = await seriousViolations(page);
}

const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  const tile = node && node.closest('li');
  return node ? { tag: node.tagName, className: node.className, label: node.getAttribute('aria-label'),
    name: tile ? tile.dataset.name || tile.dataset.path || null : null, text: node.textContent } : null;
});

const browser = await launchChromium(profileDir, { hosts: ['127.0.0.1'], args: ['--mute-audio'] });
const watch = (page) => {
  page.on('dialog', (dialog) => dialog.accept());
  page.on('console', (message) => { if (message.type() === 'error') result.consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => result.pageErrors.push(String(error)));
};
// A page in a context of its own: each has its own connections to the
// server, as pages on different devices do.
async function ownPage(hash, size = Desktop) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  watch(page);
  // When the library's first tile is drawn, in ms since the page was asked for.
  await page.evaluateOnNewDocument(() => {
    new MutationObserver((changes, observer) => {
      if (!document.querySelector('#view[data-ready] #movies > li')) return;
      window.libraryDrawnMs = performance.now();
      observer.disconnect();
    }).observe(document, { subtree: true, childList: true, attributes: true });
  });
  await page.setViewport(size);
  await page.goto(`${url}/web/${hash}`, { waitUntil: 'load' });
  return page;
}

try {
  const page = await ownPage('#/library');

  // The empty library leads to Browse, which opens in the Videos folder.
  const empty = await page.waitForSelector('#browse-videos', { timeout: 15000 });
  result.emptyText = await page.$eval('#view', (v) => v.textContent);
  await empty.click();
  await page.waitForSelector('#view[data-ready] #entries', { timeout: 15000 });
  result.browseHash = await page.evaluate(() => decodeURIComponent(location.hash));
  result.crumbs = await page.$$eval('.crumbs li', (items) => items.map((li) => li.textContent));
  step('browse opened');

  // Été's page: Original copies it, and is offered first.
  await page.click(`li[data-path="${videos}/Été à la plage.mp4"] a.file`);
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  result.firstPreset = await page.$eval('#preset', (select) => select.value);
  await page.select('#preset', 'original');
  await page.click('#create-start');
  await page.waitForFunction(() => location.hash === '#/library', { timeout: 15000 });
  await until('Été complete', async () => (await movieNamed(page, 'Été à la plage') || {}).state === 'complete', 60000);
  step('Été made');

  // Ten pages follow the library while nothing changes.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const followers = [];
  for (let i = 0; i < 10; ++i) followers.push(await ownPage('#/library'));
  for (const follower of followers) await follower.waitForSelector('#view[data-ready] li[data-name="Été à la plage"]', { timeout: 15000 });
  // How soon each, opened one after another, drew its tiles.
  result.libraryDrawn = await Promise.all(followers.map((follower) => follower.evaluate(() => {
    const listing = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/api/movies'));
    return { ms: window.libraryDrawnMs, listingMs: listing ? listing.responseEnd : null };
  })));
  result.libraryLoads = await followers[9].evaluate(() => performance.getEntriesByType('resource').filter((r) => /\.js|api\/movies/.test(r.name))
    .map((r) => `${r.name.replace(/^.*\//, '')} ${r.startTime.toFixed(0)}-${r.responseEnd.toFixed(0)}`));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const cpuBefore = serverCpuSeconds();
  const wallBefore = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 20000));
  result.idleCpuSeconds = serverCpuSeconds() - cpuBefore;
  result.idleWallSeconds = (Date.now() - wallBefore) / 1000;
  step('idle measured');

  // A movie created on one page shows on another by itself.
  const second = followers[0];
  await page.goto(`${url}/web/#/file?path=${encodeURIComponent(`${videos}/Long one.mp4`)}`, { waitUntil: 'load' });
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  await page.select('#preset', '720p');
  const createdAt = Date.now();
  await page.click('#create-start');
  await second.waitForSelector('li[data-name="Long one"]', { timeout: 10000 });
  result.seenOnSecondMs = Date.now() - createdAt;
  await Promise.all(followers.slice(1).map((follower) => follower.browserContext().close()));
  step(`second page saw the create after ${result.seenOnSecondMs} ms`);

  // Three more wait their turn; Gone's file goes before its turn comes.
  result.queuedCreates = [await create(page, `${videos}/Gone.mp4`, 'phone'), await create(page, `${videos}/Long two.mp4`, '720p'),
    await create(page, `${videos}/VID_20240618_wait.mp4`, 'phone')];
  unlinkSync(`${videos}/Gone.mp4`);
  await page.waitForSelector('li[data-name="VID_20240618_wait"]', { timeout: 10000 });

  // Long one deleted from its tile: focus goes to the next tile's Play.
  await page.click('li[data-name="Long one"] button.delete');
  await page.waitForFunction(() => !document.querySelector('li[data-name="Long one"]'), { timeout: 15000 });
  result.focusAfterDelete = await focused(page);
  await until('Gone failed and VID waiting', async () => {
    const movies = await listed(page);
    const state = (name) => (movies.find((m) => m.name === name) || {}).state;
    return state('Gone') === 'failed' && state('Long two') === 'transcoding' && state('VID_20240618_wait') === 'queued';
  }, 60000);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  result.focusAfterRedraw = await focused(page);
  result.tiles = await tiles(page);
  step('library with a complete, a waiting and a failed movie');
  await checkAt(page, 'library phone', Phone);
  await checkAt(page, 'library desktop', Desktop);

  // Browse: a folder of 18 files; the last one picked on a phone.
  await page.goto(`${url}/web/#/browse?dir=${encodeURIComponent(`${videos}/Many`)}`, { waitUntil: 'load' });
  await page.waitForSelector('#view[data-ready] #entries', { timeout: 15000 });
  await checkAt(page, 'browse desktop', Desktop);
  await checkAt(page, 'browse phone', Phone);
  const last = await page.$$eval('#entries > li.file-tile', (items) => items.filter((li) => !li.dataset.path.endsWith('/notes.mp4')).pop().dataset.path);
  result.lastFile = last;
  const lastTile = await page.$(`li[data-path="${last}"] a.file`);
  await lastTile.evaluate((node) => node.scrollIntoView());
  await lastTile.tap();
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  result.itemView = await page.evaluate(() => {
    const box = document.querySelector('h1.file-name').getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, height: innerHeight, name: document.querySelector('h1.file-name').textContent,
      focused: document.activeElement === document.querySelector('h1.file-name') };
  });
  await checkAt(page, 'item phone', Phone);
  await checkAt(page, 'item desktop', Desktop);
  // Escape goes back to the folder, to the tile picked.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#view[data-ready] #entries', { timeout: 15000 });
  result.focusBackInBrowse = await focused(page);
  step('browse and the picked file checked');

  // A text file with a video's name: says why, offers no Transcode.
  await page.click(`li[data-path="${videos}/Many/notes.mp4"] a.file`);
  await page.waitForSelector('#view[data-ready] h1.file-name', { timeout: 30000 });
  result.notVideo = {
    text: await page.$eval('#view', (v) => v.innerText),
    transcode: !!(await page.$('#create-start')),
  };

  // Browse marks Été with the preset that made it; its page says it is
  // made, and Transcode plays it instead of making another.
  await page.goto(`${url}/web/#/browse?dir=${encodeURIComponent(videos)}`, { waitUntil: 'load' });
  result.madeMark = await page.waitForSelector(`#view[data-ready] li[data-path="${videos}/Été à la plage.mp4"][data-made] .made`, { timeout: 15000 })
    .then((node) => node.evaluate((n) => n.textContent)).catch(() => null);
  await page.click(`li[data-path="${videos}/Été à la plage.mp4"] a.file`);
  await page.waitForSelector('#view[data-ready] #create-start', { timeout: 30000 });
  await page.select('#preset', 'original');
  result.already = await page.waitForSelector('#already:not([hidden])', { timeout: 15000 })
    .then((node) => node.evaluate((n) => n.textContent)).catch(() => null);
  await page.click('#create-start');
  await page.waitForFunction(() => location.hash.startsWith('#/play/'), { timeout: 15000 });
  result.againHash = await page.evaluate(() => decodeURIComponent(location.hash));
  result.namesAfterAgain = (await listed(page)).map((m) => m.name);

  // Leaving the player puts focus back on the movie's Play.
  await page.waitForSelector('#video', { timeout: 15000 });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#view[data-ready] #movies', { timeout: 15000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  result.focusAfterPlayer = await focused(page);

  step('done');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
