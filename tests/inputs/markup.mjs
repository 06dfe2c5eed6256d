// Opens each address in Debian's Chromium, as a user who follows a link to
// it would:  node markup.mjs PROFILE_DIR URL...
// Prints one JSON line: for each address whether any script of the page
// ran (the names set window.ran), how many images it made, and its text.
import { launchChromium } from '../support/chromium.mjs';

const [profileDir, ...urls] = process.argv.slice(2);
const browser = await launchChromium(profileDir, { hosts: ['127.0.0.1'] });
const pages = [];
try {
  for (const url of urls) {
    const page = await browser.newPage();
    // "load" comes after every image has loaded or failed, so an error
    // handler that would run has run by then.
    const response = await page.goto(url, { waitUntil: 'load', timeout: 30000 });
    const seen = await page.evaluate(() => ({
      ran: window.ran === 1,
      images: document.images.length,
      text: document.body ? document.body.innerText : '',
    }));
    pages.push({ url, status: response.status(), ...seen });
    await page.close();
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify({ pages }));
