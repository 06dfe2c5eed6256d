// "Download" on a complete movie's tile and the "Continue watching" row, in
// Chromium against the program:
//   node continue.mjs PROFILE_DIR URL VIDEOS_DIR DOWNLOAD_DIR
// VIDEOS_DIR holds "Clip.mp4" (60 s) and "Long.mp4" (long enough to still be
// made when the library is checked); the program makes one movie at a time.
//
// The steps: Clip is made with the phone preset, then Long is started; Long's
// tile offers no Download and its download is refused; Clip's Download is
// clicked and the browser's download (into DOWNLOAD_DIR) is compared with
// the server's file. Then Clip's position is saved at 30 s (it leads the row),
// a file's position later (the file leads), the library is checked at both
// sizes, and both are removed from the row. Prints one JSON line with what
// it saw; exits 0 when the browser ran to the end, whatever it saw.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { launchChromium } from '../support/chromium.mjs';
import { until as waitUntil } from '../support/until.mjs';
import { Desktop, Phone, badTargets, seriousViolations } from '../support/pagechecks.mjs';

const until = (what, check, timeoutMs) => waitUntil(what, check, timeoutMs, { everyMs: 100 });

const [profileDir, url, videos, downloadDir] = process.argv.slice(2);
const result = { consoleErrors: [], pageErrors: [], steps: [], targets: {}, violations: {} };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

const api = async (method, path, body) => {
  const answer = await fetch(`${url}${path}`, {
    method, headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  let data = null;
  try { data = JSON.parse(text); } catch (e) { /* no JSON body */ }
  return { status: answer.status, data };
};
const movieNamed = async (name) => ((await api('GET', '/api/movies')).data.movies || []).find((m) => m.name === name);
const rowKeys = (page) => page.$$eval('#continue > li', (items) => items.map((li) => li.dataset.key));
const rowShown = (page) => page.evaluate(() => { const s = document.querySelector('section.continue'); return !!s && !s.hidden; });

async function checkAt(page, label, size) {
  await page.setViewport(size);
  await new Promise((resolve) => setTimeout(resolve, 300));
  result.targets[label] = await badTargets(page);
  result.violations[label] = await seriousViolations(page);
}

const browser = await launchChromium(profileDir, { hosts: ['127.0.0.1'], args: ['--mute-audio'] });
try {
  const page = await browser.newPage();
  page.on('dialog', (dialog) => dialog.accept());
  page.on('console', (message) => { if (message.type() === 'error') result.consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => result.pageErrors.push(String(error)));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloadDir, eventsEnabled: true });
  await page.setViewport(Desktop);
  await page.goto(`${url}/web/#/library`, { waitUntil: 'load' });

  const clipFile = `${videos}/Clip.mp4`;
  result.clipCreate = (await api('POST', '/api/movies', { file: clipFile, preset: 'phone' })).status;
  await until('Clip complete', async () => (await movieNamed('Clip') || {}).state === 'complete', 120000);
  result.longCreate = (await api('POST', '/api/movies', { file: `${videos}/Long.mp4`, preset: 'phone' })).status;
  step('Clip made, Long started');

  // A movie not complete offers no Download, and its download is refused.
  await page.waitForSelector('#movies > li[data-name="Long"]', { timeout: 15000 });
  result.longTile = await page.$eval('#movies > li[data-name="Long"]', (li) => ({
    state: li.dataset.state, download: !!li.querySelector('button.download:not([hidden])'),
  }));
  result.longDownloadStatus = (await api('GET', '/api/movies/Long/download')).status;

  // Clip's Download, with its size; the words it shows while the file is prepared.
  const button = await page.waitForSelector('#movies > li[data-name="Clip"] button.download:not([hidden])', { timeout: 15000 });
  result.downloadBefore = await button.evaluate((b) => b.textContent);
  result.downloadLabel = await button.evaluate((b) => b.getAttribute('aria-label'));
  await button.evaluate((b) => {
    window.downloadTexts = [];
    new MutationObserver(() => window.downloadTexts.push(b.textContent)).observe(b, { childList: true, characterData: true, subtree: true });
  });
  await button.click();
  const downloaded = await until('the downloaded file', () => {
    const done = readdirSync(downloadDir).filter((name) => !name.endsWith('.crdownload'));
    return done.length ? done : null;
  }, 120000);
  result.downloadedNames = downloaded;
  const file = `${downloadDir}/${downloaded[0]}`;
  const clip = await movieNamed('Clip');
  // The download is whole once its size stops changing at the server's.
  const served = Buffer.from(await (await fetch(`${url}${clip.download}`)).arrayBuffer());
  await until('the whole download', () => statSync(file).size === served.length, 30000);
  result.downloadFile = file;
  result.downloadSame = Buffer.compare(readFileSync(file), served) === 0;
  result.downloadBytes = served.length;
  result.listedBytes = clip.downloadBytes;
  result.downloadTexts = await page.evaluate(() => window.downloadTexts);
  result.downloadAfter = await until('the made size', async () => {
    const text = await button.evaluate((b) => b.textContent);
    return text.includes('about') || text.includes('Preparing') ? null : text;
  }, 15000);
  result.errorShown = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  result.clipPlaylist = clip.playlist;
  step('downloaded');

  // Clip stopped at 30 s leads the row; the movie is resumed from it.
  result.moviePut = (await api('PUT', '/api/movies/Clip/position', { position: 30 })).status;
  await until('Clip in the row', async () => (await rowKeys(page))[0] === 'movie:Clip', 15000);
  result.rowAfterMovie = await rowKeys(page);
  result.moviePlay = await page.$eval('#continue > li[data-key="movie:Clip"] a', (a) => ({ href: a.getAttribute('href'), label: a.getAttribute('aria-label') }));
  // A file played as it is, later: it comes first once the library shows again.
  await new Promise((resolve) => setTimeout(resolve, 50));
  result.filePut = (await api('PUT', `/api/file/position?file=${encodeURIComponent(clipFile)}`, { position: 20, duration: 60 })).status;
  await page.goto(`${url}/web/#/browse`, { waitUntil: 'load' });
  await page.waitForSelector('#view[data-ready] #entries', { timeout: 15000 });
  await page.goto(`${url}/web/#/library`, { waitUntil: 'load' });
  await until('the file in the row', async () => (await rowKeys(page))[0] === `file:${clipFile}`, 15000);
  result.rowAfterFile = await rowKeys(page);
  result.filePlay = await page.$eval('#continue > li[data-kind="file"] a', (a) => ({ href: a.getAttribute('href'), name: a.querySelector('.name').textContent }));
  result.headings = await page.$$eval('#view > h1, #view > section > h2', (hs) => hs.map((h) => h.textContent));
  step('row with a movie and a file');

  await page.waitForSelector('#movies > li[data-name="Clip"] button.download:not([hidden])', { timeout: 15000 });
  await checkAt(page, 'library phone', Phone);
  await checkAt(page, 'library desktop', Desktop);

  // Remove each: the row goes when empty, and the server forgets both.
  result.removeLabels = await page.$$eval('#continue button.remove', (bs) => bs.map((b) => b.getAttribute('aria-label')));
  await page.click('#continue > li[data-kind="file"] button.remove');
  await until('the file gone from the row', async () => !(await rowKeys(page)).some((k) => k.startsWith('file:')), 15000);
  result.rowAfterFileRemoved = await rowKeys(page);
  await page.click('#continue > li[data-key="movie:Clip"] button.remove');
  await until('the row gone', async () => !(await rowShown(page)), 15000);
  result.rowShownAtEnd = await rowShown(page);
  result.listedPositionAtEnd = (await movieNamed('Clip')).position;
  result.positionsAtEnd = (await api('GET', '/api/positions')).data.files;
  // Still gone after the library shows again.
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('#view[data-ready] #movies', { timeout: 15000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  result.rowShownAfterReload = await rowShown(page);
  result.errorAtEnd = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  step('row emptied');
} catch (e) {
  result.failure = String(e && e.stack || e);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
