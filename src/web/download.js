// A complete movie's "Download" button: one MP4 of the whole movie, for
// watching where the server cannot be reached. The server makes that file
// on the first request and holds the request while it does (answering 503
// with Retry-After when it takes longer), so the button first asks for the
// file's first byte until the file is there, then hands the address to the
// browser's own download.
import { refusalOf, unreachableError } from './api.js';
import { element } from './dom.js';
import { explain, showError } from './notice.js';

// How many times a 503 ("being prepared") is asked again before the page
// says so and stops.
const PrepareTries = 3;
const DefaultRetryMs = 5000;

// A size as people read it: "183 MB", "1.4 GB", "640 KB".
export function sizeWords(bytes) {
  if (!(bytes > 0)) return '';
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const shown = value >= 100 || unit === 0 ? Math.round(value) : Number(value.toFixed(1));
  return `${shown} ${units[unit]}`;
}

export function downloadText(movie) {
  const size = sizeWords(movie.downloadBytes);
  if (!size) return 'Download';
  return `Download · ${movie.downloadMade ? '' : 'about '}${size}`;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once the file can be downloaded; throws an ApiError otherwise.
async function prepared(address) {
  for (let attempt = 1; ; ++attempt) {
    let answer;
    try {
      answer = await fetch(address, { headers: { Range: 'bytes=0-0' }, cache: 'no-store' });
    } catch (e) {
      throw unreachableError();
    }
    if (answer.status === 206 || answer.status === 200) {
      // Only the first byte was wanted: the rest is not read.
      answer.body && answer.body.cancel().catch(() => {});
      return;
    }
    const error = await refusalOf(answer);
    if (answer.status !== 503 || attempt >= PrepareTries) throw error;
    const after = Number(answer.headers.get('Retry-After'));
    await pause(after > 0 ? Math.min(after * 1000, 30000) : DefaultRetryMs);
  }
}

// The browser's own download of the address, named by the server.
function startDownload(address) {
  const link = element('a', { href: address, download: '' });
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

// The button for the movie called `name`; `update(movie)` shows it for
// complete movies only, with the file's size.
export function downloadButton(name) {
  const button = element('button', { className: 'download', type: 'button', textContent: 'Download', hidden: true });
  let movie = null;
  let busy = false;
  const label = () => {
    button.textContent = busy ? 'Preparing the download…' : downloadText(movie);
    // The words shown come first, so that a spoken command finds the button.
    button.setAttribute('aria-label', `${button.textContent}: ${name}`);
  };
  button.addEventListener('click', async () => {
    if (busy || !movie || !movie.download) return;
    const address = movie.download;
    busy = true;
    button.setAttribute('aria-busy', 'true');
    label();
    try {
      await prepared(address);
      showError('');
      startDownload(address);
    } catch (e) {
      let text = explain(e, `Could not download "${name}"`);
      if (e.status === 503) text = `Could not download "${name}": the download is still being prepared. Try again in a minute.`;
      showError(text);
    } finally {
      busy = false;
      button.removeAttribute('aria-busy');
      if (movie) label();
    }
  });
  button.update = (next) => {
    movie = next;
    button.hidden = !(next.state === 'complete' && next.download);
    if (!busy) label();
  };
  return button;
}
