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
