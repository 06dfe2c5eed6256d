// Resumes a movie in the web player, as a viewer would:
//   node resume.mjs PROFILE_DIR URL MOVIE_NAME
// Opens the movie (starting over if the page offers to resume), seeks to
// 25 %, plays a little and pauses; reloads the page and takes "Resume at
// ...", noting where playback starts; then seeks past 90 % and goes back to
// the library to see the movie marked watched. Prints one JSON line with what
// it saw; exits 0 when the browser ran to the end, whatever it saw.
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';
import { until } from '../support/until.mjs';

const [profileDir, url, name] = process.argv.slice(2);
const result = { consoleErrors: [], steps: [] };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

const listed = (page) => page.evaluate(async (n) =>
  (await (await fetch('/api/movies', { cache: 'no-store' })).json()).movies.find((m) => m.name === n) || null, name);

async function clickBar(page, share) {
  const box = await (await page.$('#seekbar .track')).boundingBox();
  await page.mouse.click(box.x + box.width * share, box.y + box.height / 2);
}

// Where the video is once it plays: currentTime at its first "playing".
const playingFrom = (page) => page.evaluate(() => new Promise((resolve) => {
  const video = document.getElementById('video');
  const start = performance.now();
  const check = () => {
    if (!video.paused && !video.seeking && video.readyState >= 3) resolve({ at: video.currentTime, ms: performance.now() - start });
    else setTimeout(check, 20);
  };
  check();
}));

const browser = await launchPlayerChromium(profileDir);
try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  await page.setViewport({ width: 1280, height: 720 });
  const address = `${url}/web/?player=hlsjs#/play/${encodeURIComponent(name)}`;
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForSelector('#seekbar', { timeout: 15000 });
  const over = await page.waitForSelector('#resume-box button.start-over', { timeout: 3000 }).catch(() => null);
  if (over) await over.click();
  await page.waitForFunction(() => document.getElementById('video').currentTime > 0.3, { timeout: 30000 });

  // Watch a little from 25 %, then pause: the pause saves the position.
  await clickBar(page, 0.25);
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return !video.seeking && video.currentTime > video.duration * 0.25 + 1.5;
  }, { timeout: 30000 });
  await page.click('.player button.toggle');
  result.saved = await page.$eval('#video', (video) => video.currentTime);
  await until('the saved position', async () => Math.abs((await listed(page)).position - result.saved) < 0.5, 10000);
  step(`paused at ${result.saved}`);

  // Back again: the page offers to resume there.
  await page.reload({ waitUntil: 'load' });
  const resume = await page.waitForSelector('#resume-box button.resume', { timeout: 15000 });
  result.resumeText = await resume.evaluate((node) => node.textContent);
  result.startOverText = await page.$eval('#resume-box button.start-over', (node) => node.textContent);
  await resume.click();
  result.resumed = await playingFrom(page);
  step(`resumed at ${result.resumed.at}`);

  // Past 90 %: once saved, the movie counts as watched.
  await clickBar(page, 0.95);
  await until('watched in the listing', async () => (await listed(page)).watched === true, 15000);
  result.watched = true;
  await page.keyboard.press('Escape');
  const row = await page.waitForSelector(`li[data-name="${name}"][data-watched="true"]`, { timeout: 15000 });
  result.watchedMark = await row.$eval('.watched', (node) => node.textContent);
  result.resumeBar = await row.$eval('.resume-bar', (node) => node.getAttribute('aria-label'));
  const movie = await listed(page);
  result.listedPosition = movie.position;
  step('watched');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
