// What the page tells a person when something goes wrong: the error line
// under the bar, in words with what to do next, and the banner that shows
// while the server cannot be reached.

const errorBox = document.getElementById('error');
const offlineBox = document.getElementById('offline');

export function showError(message) {
  errorBox.textContent = message || '';
  errorBox.hidden = !message;
}

// The banner goes when the server answers again; the live listing says so.
export function showOffline(offline) {
  offlineBox.hidden = !offline;
}

// What to do next after a refusal, by its status. The server's own words
// come first; a refusal it gives no words for gets the status's.
const nextSteps = {
  0: 'Check that Reelbeam still runs on the computer; this page reconnects by itself.',
  404: 'It may have been moved or deleted: look for it again under Browse.',
  409: 'Look at the library for where it stands now.',
  415: 'Pick another file.',
  500: 'Try again; if it keeps failing, the computer\'s Reelbeam log says why.',
  503: 'The computer is busy making other movies: wait until one is ready, then try again.',
  507: 'Free some space on the computer, or delete a movie, then try again.',
};

const statusWords = {
  0: 'The server cannot be reached',
  415: 'Not a video file',
  503: 'The computer is busy',
  507: 'Not enough free disk space',
};

// "WHAT: the reason. The next step." for an ApiError (or any error).
export function explain(error, what) {
  const status = typeof error.status === 'number' ? error.status : -1;
  let reason = status === 0 ? statusWords[0] : String(error.message || statusWords[status] || 'It went wrong');
  if (status === 507) reason = statusWords[507];
  reason = reason.replace(/[.\s]+$/, '');
  const next = nextSteps[status] || (status >= 500 ? nextSteps[500] : '');
  return `${what}: ${reason}.${next ? ` ${next}` : ''}`;
}
