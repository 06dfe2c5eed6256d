// A page of another origin in Debian's Chromium that tries to drive the
// server through the user's browser:
//   node attacker.mjs PROFILE_DIR PAGE_URL
// Opens the page, which makes its requests and then sets its title to
// "done". Prints one JSON line with what it saw; exits 0 when the browser
// ran to the end, whatever it saw.
import { launchChromium } from '../support/chromium.mjs';

const [profileDir, pageUrl] = process.argv.slice(2);
const result = { consoleMessages: [] };
// The attacker's site lies on 127.0.0.2, the server on 127.0.0.1.
const browser = await launchChromium(profileDir, { hosts: ['127.0.0.1', '127.0.0.2'] });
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
