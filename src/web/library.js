// The library: a tile for each movie, drawn from the live listing, so that
// a movie created, made or deleted from any device shows by itself.
import * as api from './api.js';
import * as live from './live.js';
import { continueRow } from './continuerow.js';
import { element, formatTime } from './dom.js';
import { downloadButton } from './download.js';
import { explain, showError, showOffline } from './notice.js';
import { presetLabel, presetList, presetsKnown } from './presets.js';

// Names as a person sorts them: "Été" with the E's, "Clip 9" before "Clip 10".
export const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// The poster of a movie: a neutral placeholder until the picture is there,
// and for good when it cannot be had. Images are kept between drawings of
// the library, so that a new listing neither reloads nor flickers them.
const posterImages = new Map();
const PosterRetryMs = 5000;

export function posterBox(address, keep) {
  let image = keep ? posterImages.get(address) : null;
  if (image && image.dataset.failed && Date.now() - Number(image.dataset.failed) > PosterRetryMs) {
    // A movie's poster comes shortly after its transcode starts.
    delete image.dataset.failed;
    image.src = address;
  }
  if (!image) {
    image = element('img', { alt: '', loading: 'lazy', decoding: 'async' });
    image.addEventListener('load', () => { image.dataset.loaded = 'true'; delete image.dataset.failed; });
    image.addEventListener('error', () => { delete image.dataset.loaded; image.dataset.failed = String(Date.now()); });
    image.src = address;
    if (keep) posterImages.set(address, image);
  }
  return element('span', { className: 'poster' }, image);
}

function ordinal(n) {
  if (n === 1) return 'next';
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? 'th' : ({ 1: 'st', 2: 'nd', 3: 'rd' }[n % 10] || 'th');
  return `${n}${suffix}`;
}

// Where a movie stands, in words that say what comes next.
export function stateWords(movie) {
  switch (movie.state) {
  case 'queued':
    return Number.isInteger(movie.queuePlace) ? `Waiting for its turn (${ordinal(movie.queuePlace)} in the queue)` : 'Waiting for its turn';
  case 'transcoding':
    return `Being made ${Math.floor((movie.progress || 0) * 100)} %`;
  case 'failed':
    return `Failed: ${movie.failure || 'the transcode stopped'}`;
  case 'complete':
    return 'Ready';
  default:
    return movie.state;
  }
}

// What made the movie: its preset's label, or a phone.
export function madeWith(movie) {
  if (movie.preset) return presetLabel(movie.preset);
  return movie.preset === null ? 'Made for a phone' : '';
}

// Whether the movie can be played now: a movie made for this page plays at
// once, wherever it is sought, as its segments are made when asked for.
export const playable = (movie) => (movie.state === 'failed' ? movie.segments > 0 : movie.segments > 0 || !!movie.stream);

let shown = null;
// The movie whose Play gets the focus when the library shows next.
let focusNext = null;

// After a create: the new movie's tile is where focus goes.
export function focusOnShow(name) {
  focusNext = name || null;
}

// How far the movie has been watched, along the foot of its poster.
function posterOf(movie) {
  const poster = posterBox(movie.poster || api.moviePosterAddress(movie.name), true);
  if (movie.duration > 0)
    poster.append(element('span', { className: 'duration', textContent: formatTime(movie.duration) }));
  if (movie.position > 0 && movie.duration > 0) {
    const share = Math.min(1, movie.position / movie.duration);
    const fill = element('span');
    fill.style.width = `${(share * 100).toFixed(1)}%`;
    const resume = element('span', { className: 'resume-bar' }, fill);
    resume.setAttribute('role', 'img');
    resume.setAttribute('aria-label', `Watched ${formatTime(movie.position)} of ${formatTime(movie.duration)}`);
    resume.title = `${formatTime(movie.position)} / ${formatTime(movie.duration)}`;
    poster.append(resume);
  }
  return poster;
}

// A movie's tile, made once and updated in place with each listing: its
// buttons stay the same elements, so that a press is never lost to a new
// drawing while the movie is being made.
function movieTile(name) {
  const tile = element('li', { className: 'tile' }, element('span', { className: 'poster' }));
  tile.dataset.name = name;
  const details = element('div', { className: 'details' });
  const play = element('button', { className: 'primary play', textContent: 'Play' });
  play.setAttribute('aria-label', `Play ${name}`);
  play.addEventListener('click', () => { location.hash = `#/play/${encodeURIComponent(name)}`; });
  const again = element('button', { className: 'retry', textContent: 'Retry', hidden: true });
  again.setAttribute('aria-label', `Retry ${name}`);
  again.addEventListener('click', async () => {
    again.disabled = true;
    try {
      await api.retry(tile.movie.retry);
      showError('');
    } catch (e) {
      again.disabled = false;
      showError(explain(e, `Could not retry "${name}"`));
    }
    live.refresh();
  });
  const download = downloadButton(name);
  const del = element('button', { className: 'danger delete', textContent: 'Delete' });
  del.setAttribute('aria-label', `Delete ${name}`);
  del.addEventListener('click', () => deleteMovie(name, tile));
  tile.append(element('div', { className: 'info' }, element('h2', { className: 'name', textContent: name, title: name }),
    details, element('div', { className: 'actions' }, play, again, download, del)));
  let drawn = '';
  tile.update = (movie) => {
    const text = JSON.stringify(movie);
    if (text === drawn) return;
    drawn = text;
    tile.movie = movie;
    tile.dataset.state = movie.state;
    if (movie.watched) tile.dataset.watched = 'true';
    else delete tile.dataset.watched;
    tile.firstChild.replaceWith(posterOf(movie));
    const parts = [];
    const quality = madeWith(movie);
    if (quality) parts.push(element('div', { className: 'quality dim', textContent: quality }));
    parts.push(element('div', { className: `state state-${movie.state}`, textContent: stateWords(movie) }));
    if (movie.watched) parts.push(element('span', { className: 'watched', textContent: '✓ Watched' }));
    if (movie.state === 'queued' || movie.state === 'transcoding') {
      const bar = element('progress', { max: 1, value: movie.progress || 0 });
      bar.setAttribute('aria-label', `Made of ${name}`);
      parts.push(bar);
    }
    details.replaceChildren(...parts);
    play.disabled = !playable(movie);
    const retryable = movie.state === 'failed' && !!movie.retry;
    if (retryable && again.hidden) again.disabled = false;
    again.hidden = !retryable;
    download.update(movie);
  };
  return tile;
}

// After a delete, focus goes to the next tile's Play (the one that took the
// deleted tile's place), else the previous one's, else the heading.
async function deleteMovie(name, tile) {
  if (!confirm(`Delete "${name}"? This removes the transcoded movie.`)) return;
  try {
    await api.remove(name);
    showError('');
  } catch (e) {
    showError(explain(e, `Could not delete "${name}"`));
    return;
  }
  if (shown && tile.isConnected) {
    const neighbour = tile.nextElementSibling || tile.previousElementSibling;
    tile.remove();
    shown.tiles.delete(name);
    shown.focusKey = null;
    if (!neighbour || !focusButton({ name: neighbour.dataset.name, button: 'play' })) shown.heading.focus();
    if (!shown.list.children.length) draw({ movies: [] });
  }
  live.refresh();
}

// The button in focus, by its tile's name and its kind, so that a new
// drawing puts focus back on the same button.
function focusedKey() {
  const active = document.activeElement;
  const tile = active && active.closest && active.closest('#movies > li');
  if (!tile || active.tagName !== 'BUTTON') return null;
  const kind = ['play', 'retry', 'download', 'delete'].find((c) => active.classList.contains(c));
  return kind ? { name: tile.dataset.name, button: kind } : null;
}

function focusButton(key) {
  const tile = [...shown.list.children].find((li) => li.dataset.name === key.name);
  const button = tile && tile.querySelector(`button.${key.button}`);
  if (!button) return false;
  if (button.disabled) tile.querySelector('button.delete').focus();
  else button.focus();
  return true;
}

// Brings the grid to the listing: tiles updated in place, new ones added,
// gone ones removed, and moved only where the order changed.
function draw(listing) {
  if (!shown) return;
  const key = focusedKey();
  const movies = [...listing.movies].sort((a, b) => byName.compare(a.name, b.name));
  const wanted = movies.map((movie) => {
    let tile = shown.tiles.get(movie.name);
    if (!tile) {
      tile = movieTile(movie.name);
      shown.tiles.set(movie.name, tile);
    }
    tile.update(movie);
    return tile;
  });
  const names = new Set(movies.map((m) => m.name));
  for (const [name, tile] of shown.tiles) {
    if (names.has(name)) continue;
    tile.remove();
    shown.tiles.delete(name);
  }
  const list = shown.list;
  wanted.forEach((tile, i) => { if (list.children[i] !== tile) list.insertBefore(tile, list.children[i] || null); });
  if (!movies.length) {
    shown.body.replaceChildren(element('div', { className: 'empty' },
      element('p', { textContent: 'No movies yet. Pick a video on this computer to make its movie.' }),
      element('a', { className: 'button primary', id: 'browse-videos', href: '#/browse', textContent: 'Browse your videos' })));
  } else if (list.parentNode !== shown.body) {
    shown.body.replaceChildren(list);
  }
  shown.view.dataset.ready = 'true';
  // A button that lost focus because its tile moved gets it back; a focus
  // asked for (the movie played or made, the tile after a deleted one) is
  // given once its tile is there.
  if (key && !(document.activeElement && document.activeElement.closest('#movies'))) focusButton(key);
  if (shown.focusKey && focusButton(shown.focusKey)) shown.focusKey = null;
}

function onLive(event) {
  if (event.type === 'listing') {
    showOffline(false);
    if (shown && shown.listingError) showError('');
    if (shown) shown.listingError = false;
    if (shown) shown.row.update(event.listing);
    draw(event.listing);
  } else if (event.type === 'offline') {
    showOffline(true);
  } else if (event.type === 'online') {
    showOffline(false);
  } else if (event.type === 'error') {
    if (shown) shown.listingError = true;
    showError(explain({ status: event.status, message: 'The server refused the listing' }, 'Could not load the library'));
  }
}

// Shows the library in `view`. `played` is the movie the person comes back
// from: its Play button gets the focus.
export function showLibrary(view, { played = null } = {}) {
  const heading = element('h1', { textContent: 'Library', tabIndex: -1 });
  const body = element('div', { className: 'library-body' },
    element('p', { className: 'dim', textContent: 'Loading the library…' }));
  // Above the library: what the person stopped part way through.
  const row = continueRow({ refresh: live.refresh, posterBox, posterAddress: api.moviePosterAddress });
  view.replaceChildren(row.section, heading, body);
  delete view.dataset.ready;
  const focusName = played || focusNext;
  focusNext = null;
  const list = element('ul', { className: 'grid', id: 'movies' });
  list.setAttribute('aria-label', 'Movies');
  shown = { view, heading, body, list, row, tiles: new Map(), focusKey: focusName ? { name: focusName, button: 'play' } : null, unsubscribe: null };
  shown.unsubscribe = live.subscribe(onLive);
  // The presets' labels name what made each movie; the tiles are drawn
  // again once they are there.
  if (!presetsKnown()) {
    const mine = shown;
    presetList().then(() => { if (shown === mine && live.current()) draw(live.current()); }).catch(() => {});
  }
}

export function leaveLibrary() {
  if (!shown) return;
  shown.unsubscribe();
  shown.row.dispose();
  shown = null;
  showOffline(false);
}
