// A video file played as it is, as a viewer would:
//   node direct.mjs PROFILE_DIR URL PLAYABLE_FILE OTHER_FILE
// Opens the file that this browser can play (H.264/AAC in MP4) on its own
// page: Play is offered first, and plays the file itself. Seeks to 80 %
// and times the first frame shown there; pauses, reloads and resumes. Opens
// a file the browser cannot play as it is: only Transcode is offered.
// Prints one JSON line with what it saw; exits 0 when the browser ran to
// the end, whatever it saw.
import { launchPlayerChromium, pageKeepingErrors } from '../support/chromium.mjs';
import { Phone, badTargets, seriousViolations } from '../support/pagechecks.mjs';
import { until } from '../support/until.mjs';

const [profileDir, url, playable, other] = process.argv.slice(2);
const result = { consoleErrors: [], steps: [], requests: [] };
const step = (text) => result.steps.push(`${new Date().toISOString()} ${text}`);

const fileAddress = (path) => `${url}/web/#/file?path=${encodeURIComponent(path)}`;
const openFile = async (page, path) => {
  await page.goto(fileAddress(path), { waitUntil: 'load' });
  // The same page with another file: ready once it shows that file.
  await page.waitForFunction((name) => document.querySelector('#view[data-ready="true"] h1.file-name')?.textContent === name,
    { timeout: 30000 }, path.slice(path.lastIndexOf('/') + 1));
};
// What the file's page offers.
const offers = (page) => page.evaluate(() => {
  const play = document.getElementById('play-direct');
  const go = document.getElementById('create-start');
  return {
    play: play ? { href: play.getAttribute('href'), label: play.getAttribute('aria-label') } : null,
    transcode: go ? { text: go.textContent, primary: go.classList.contains('primary') } : null,
  };
});
const savedPosition = (page, path) => page.evaluate(async (file) =>
  ((await (await fetch('/api/positions', { cache: 'no-store' })).json()).files.find((f) => f.file === file) || {}).position, path);

// Where the video is once it plays: currentTime at its first "playing".
const playingFrom = (page) => page.evaluate(() => new Promise((resolve) => {
  const video = document.getElementById('video');
  const check = () => {
    if (!video.paused && !video.seeking && video.readyState >= 3) resolve(video.currentTime);
    else setTimeout(check, 20);
  };
  check();
}));

const browser = await launchPlayerChromium(profileDir);
try {
  const page = await pageKeepingErrors(browser, result.consoleErrors);
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/api/') && !path.startsWith('/api/poster')) result.requests.push(`${request.method()} ${path}`);
  });

  // The file the browser cannot play: Transcode, and no Play.
  await page.setViewport(Phone);
  await openFile(page, other);
  result.otherOffers = await offers(page);
  step('other file opened');

  // The playable file: Play first, on a phone's screen as on any other.
  await openFile(page, playable);
  result.playableOffers = await offers(page);
  result.targets = await badTargets(page);
  result.violations = await seriousViolations(page);
  // Leaving the phone's size loads the page again.
  await page.setViewport({ width: 1280, height: 720 });
  await (await page.waitForSelector('#view[data-ready="true"] #play-direct', { timeout: 30000 })).click();
  await page.waitForFunction(() => location.hash.startsWith('#/watch?'), { timeout: 5000 });
  result.watchHash = await page.evaluate(() => location.hash);
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return video && !video.paused && video.currentTime > 0.5;
  }, { timeout: 30000 });
  result.source = await page.$eval('#video', (video) => new URL(video.currentSrc).pathname + new URL(video.currentSrc).search);
  step('playing');

  // A seek to 80 %: from the seek to the first frame shown there.
  result.seek = await page.evaluate(() => new Promise((resolve) => {
    const video = document.getElementById('video');
    const target = video.duration * 0.8;
    const start = performance.now();
    const onFrame = (now, frame) => {
      if (Math.abs(frame.mediaTime - target) < 0.5) resolve({ ms: performance.now() - start, at: frame.mediaTime, target, duration: video.duration });
      else video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
    window.reelbeamPlayer.seekTo(target);
  }));
  step(`seek shown after ${result.seek.ms} ms`);

  // Watch a little, pause: the pause saves the position.
  await page.waitForFunction((from) => document.getElementById('video').currentTime > from + 1.5, { timeout: 30000 }, result.seek.target);
  await page.click('.player button.toggle');
  result.saved = await page.$eval('#video', (video) => video.currentTime);
  await until('the saved position', async () => Math.abs((await savedPosition(page, playable)) - result.saved) < 0.5, 10000);
  step(`paused at ${result.saved}`);

  // Back again: the page offers to resume there.
  await page.reload({ waitUntil: 'load' });
  const resume = await page.waitForSelector('#resume-box button.resume', { timeout: 15000 });
  result.resumeText = await resume.evaluate((node) => node.textContent);
  await resume.click();
  result.resumedAt = await playingFrom(page);
  step(`resumed at ${result.resumedAt}`);

  // Back leads to the file's page.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#view[data-ready="true"] #play-direct', { timeout: 15000 });
  result.backHash = await page.evaluate(() => location.hash);
  result.movies = await page.evaluate(async () => (await (await fetch('/api/movies', { cache: 'no-store' })).json()).movies.length);
  result.errorShown = await page.$eval('#error', (node) => (node.hidden ? '' : node.textContent)).catch(() => '');
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
