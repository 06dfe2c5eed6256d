// "Continue watching": the movies and the files played as they are that a
// person stopped part way through, newest first, above the library. Movies
// come from the live listing ("position", "positionUpdated"); files from
// /api/positions, asked again when a listing arrives (at most every 5 s).
import * as api from './api.js';
import { element, formatTime } from './dom.js';
import { explain, showError } from './notice.js';

// Below this a position is a start, not something to continue.
const MinSeconds = 5;
const FilesEveryMs = 5000;

const baseName = (path) => path.replace(/\/+$/, '').split('/').pop();
const unfinished = (entry) => entry.position > MinSeconds && !entry.watched;

// The row's items, newest first: { key, name, kind, position, duration,
// updated, play (hash), remove () => Promise }.
export function continueItems(listing, files) {
  const items = [];
  for (const movie of (listing && listing.movies) || []) {
    if (!unfinished(movie)) continue;
    items.push({
      key: `movie:${movie.name}`, name: movie.name, kind: 'movie', position: movie.position, duration: movie.duration,
      updated: Number(movie.positionUpdated) || 0, poster: movie.poster || null,
      play: `#/play/${encodeURIComponent(movie.name)}`,
      remove: () => api.saveMoviePosition(movie.name, 0),
    });
  }
  for (const file of files || []) {
    if (!unfinished(file)) continue;
    items.push({
      key: `file:${file.file}`, name: baseName(file.file), kind: 'file', position: file.position, duration: file.duration,
      updated: Number(file.updated) || 0, poster: null,
      play: `#/watch?path=${encodeURIComponent(file.file)}`,
      remove: () => api.saveFilePosition(file.file, 0),
    });
  }
  return items.sort((a, b) => b.updated - a.updated);
}

// The row, drawn into `section` (hidden when empty). `refresh` asks the
// live listing again after a removal. `posterBox(address)` makes a poster.
export function continueRow({ refresh, posterBox, posterAddress }) {
  const heading = element('h2', { id: 'continue-heading', textContent: 'Continue watching' });
  const list = element('ul', { className: 'continue-list', id: 'continue' });
  list.setAttribute('aria-labelledby', 'continue-heading');
  const section = element('section', { className: 'continue', hidden: true }, heading, list);
  section.setAttribute('aria-labelledby', 'continue-heading');
  const cards = new Map();
  let listing = null;
  let files = [];
  let filesAsked = 0;
  let filesTimer = null;
  let gone = false;
  // Keys removed here and not yet gone from what the server said.
  const removed = new Set();

  function card(item) {
    const li = element('li', { className: 'continue-item' });
    li.dataset.key = item.key;
    li.dataset.kind = item.kind;
    const play = element('a', { className: 'play-link' });
    const remove = element('button', { className: 'remove', type: 'button', textContent: '✕' });
    remove.addEventListener('click', async () => {
      const current = li.item;
      remove.disabled = true;
      try {
        await current.remove();
        showError('');
      } catch (e) {
        remove.disabled = false;
        showError(explain(e, `Could not remove "${current.name}" from Continue watching`));
        return;
      }
      removed.add(current.key);
      const next = li.nextElementSibling || li.previousElementSibling;
      draw();
      if (next && next.isConnected) next.querySelector('a').focus();
      else if (!section.hidden) heading.focus();
      if (current.kind === 'file') askFiles(true);
      refresh();
    });
    li.append(play, remove);
    li.update = (next) => {
      li.item = next;
      const text = JSON.stringify([next.name, next.position, next.duration, next.poster, next.play]);
      if (li.drawn === text) return;
      li.drawn = text;
      play.href = next.play;
      // A picture of its own: the tile below keeps the library's one.
      const poster = next.kind === 'movie' ? posterBox(next.poster || posterAddress(next.name), false)
        : element('span', { className: 'poster' });
      if (next.duration > 0) {
        const fill = element('span');
        fill.style.width = `${(Math.min(1, next.position / next.duration) * 100).toFixed(1)}%`;
        poster.append(element('span', { className: 'resume-bar' }, fill));
      }
      const where = next.duration > 0 ? `${formatTime(next.position)} of ${formatTime(next.duration)}` : `At ${formatTime(next.position)}`;
      play.replaceChildren(poster, element('span', { className: 'name', textContent: next.name, title: next.name }),
        element('span', { className: 'where dim', textContent: where }));
      play.setAttribute('aria-label', `${next.kind === 'movie' ? 'Resume' : 'Open'} ${next.name}, ${where}`);
      remove.setAttribute('aria-label', `Remove ${next.name} from Continue watching`);
      remove.title = 'Remove from Continue watching';
      remove.disabled = false;
    };
    return li;
  }

  function draw() {
    if (gone) return;
    const items = continueItems(listing, files);
    const present = new Set(items.map((item) => item.key));
    for (const key of removed) if (!present.has(key)) removed.delete(key);
    const wanted = items.filter((item) => !removed.has(item.key));
    const keys = new Set(wanted.map((item) => item.key));
    for (const [key, li] of cards) {
      if (keys.has(key)) continue;
      li.remove();
      cards.delete(key);
    }
    wanted.forEach((item, i) => {
      let li = cards.get(item.key);
      if (!li) {
        li = card(item);
        cards.set(item.key, li);
      }
      li.update(item);
      if (list.children[i] !== li) list.insertBefore(li, list.children[i] || null);
    });
    section.hidden = wanted.length === 0;
    section.dataset.ready = 'true';
  }

  async function askFiles(now = false) {
    if (gone) return;
    const wait = filesAsked + FilesEveryMs - Date.now();
    if (!now && wait > 0) {
      // One more ask once the 5 s are up, so that the last change is seen.
      if (!filesTimer) filesTimer = setTimeout(() => { filesTimer = null; askFiles(); }, wait);
      return;
    }
    filesAsked = Date.now();
    try {
      const data = await api.filePositions();
      files = (data && data.files) || [];
      draw();
    } catch (e) {
      // The row keeps what it had; the listing says when the server is gone.
    }
  }

  return {
    section,
    update(next) {
      // A file's position saved anywhere changes the listing's stamp of them.
      const filesChanged = Boolean(next && listing && next.filePositionsUpdated !== listing.filePositionsUpdated);
      listing = next;
      draw();
      askFiles(filesChanged);
    },
    dispose() {
      gone = true;
      clearTimeout(filesTimer);
    },
  };
}
