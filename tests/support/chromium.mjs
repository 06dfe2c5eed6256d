// Debian's Chromium for the browser tests, through puppeteer-core: headless,
// with the given profile folder, and nothing that reaches beyond the machine.
// Every host name but the addresses in `hosts` resolves to nothing, so a page
// reaches only the test's own servers. `args` are the caller's own flags.
import puppeteer from 'puppeteer-core';

export function launchChromium(profileDir, { hosts, args = [] }) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profileDir,
    args: [
      '--headless=new', '--no-sandbox', '--no-first-run', '--no-default-browser-check',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-proxy-server', `--host-resolver-rules=MAP * ~NOTFOUND, ${hosts.map((host) => `EXCLUDE ${host}`).join(', ')}`,
      ...args,
    ],
  });
}

// Chromium for the player's tests: the test's own server only, and a video
// that starts without a gesture, with its sound muted.
export const launchPlayerChromium = (profileDir) => launchChromium(profileDir, {
  hosts: ['127.0.0.1'],
  args: ['--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});

// A new page whose console errors and uncaught throws are kept in `errors`.
export async function pageKeepingErrors(browser, errors) {
  const page = await browser.newPage();
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  return page;
}
