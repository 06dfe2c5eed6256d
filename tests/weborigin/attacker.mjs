// A page of another origin in Debian's Chromium that tries to drive the
// server through the user's browser:
//   node attacker.mjs PAGE_URL PROFILE_DIR
// Opens the page, which makes its requests and then sets its title to
// "done". Prints one JSON line with what it saw; exits 0 when the browser
// ran to the end, whatever it saw.
import puppeteer from 'puppeteer-core';

const [pageUrl, profileDir] = process.argv.slice(2);
const result = { consoleMessages: [] };
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profileDir,
  args: [
    '--headless=new', '--no-sandbox', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-proxy-server', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE 127.0.0.2',
  ],
});
try {
  const page = await browser.newPage();
  page.on('console', (message) => result.consoleMessages.push(message.text()));
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForFunction(() => document.title === 'done', { timeout: 60000 });
  result.outcomes = await page.evaluate(() => window.outcomes);
} catch (error) {
  result.failure = String(error && error.stack || error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
