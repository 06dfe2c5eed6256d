// A video file's own page (#/file?path=...): its full name, poster, length,
// picture and tracks, the movies already made from it, and Transcode with
// the preset and the choices that go with it. A preset that already made a
// movie of the file (one that has not failed) plays that movie instead of
// making another. A file that this browser can play as it is (its container
// and codecs, as the server's probe names them) offers Play first, which
// plays the file itself with no transcode (#/watch?path=...).
import * as api from './api.js';
import * as live from './live.js';
import { element, formatTime } from './dom.js';
import { audioLabel, languageName, subtitleFormat, subtitleLabel } from './labels.js';
import { explain, showError, showOffline } from './notice.js';
import { byName, focusOnShow, madeWith, stateWords } from './library.js';
import { browseAddress } from './browse.js';

// The preset chosen last in this browser, offered first next time.
const PresetKey = 'reelbeam.preset';

let shown = null;

const folderOf = (path) => path.slice(0, path.lastIndexOf('/')) || '/';
const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1);

// The preset offered at first: Original when it would copy the file's
// streams as they are (no encode, no loss), else the one chosen last, else
// the one the server lists first.
function firstChoice(presets) {
  const copying = presets.find((p) => p.copies);
  if (copying) return copying.name;
  const last = localStorage.getItem(PresetKey);
  if (presets.some((p) => p.name === last)) return last;
  return presets.length ? presets[0].name : '';
}

// Whether this browser plays the type ('video/mp4; codecs="avc1.64001f,
// mp4a.40.2"') from a plain address: its own word for the element, or Media
// Source Extensions' where the element only says "maybe".
export function playsAsItIs(type) {
  if (!type) return false;
  const answer = document.createElement('video').canPlayType(type);
  if (answer === 'probably') return true;
  const Source = window.MediaSource || window.ManagedMediaSource;
  return answer === 'maybe' && !!Source && typeof Source.isTypeSupported === 'function' && Source.isTypeSupported(type);
}

export const watchAddress = (path) => `#/watch?path=${encodeURIComponent(path)}`;

// The stream the file marks as default, else its first; -1 without audio.
function defaultAudio(media) {
  const marked = media.audio.find((a) => a.default);
  return marked ? marked.index : media.audio.length ? media.audio[0].index : -1;
}

// The movies made from this file, from the listing, by name.
function moviesOf(listing, path) {
  return listing ? listing.movies.filter((m) => m.file === path).sort((a, b) => byName.compare(a.name, b.name)) : [];
}

// The movie this file's preset already made, which a create would repeat.
function madeBy(listing, path, preset) {
  return moviesOf(listing, path).find((m) => m.preset === preset && m.state !== 'failed') || null;
}

function drawMovies() {
  const movies = moviesOf(live.current(), shown.path);
  shown.made.hidden = !movies.length;
  shown.madeList.replaceChildren(...movies.map((movie) => {
    const link = element('a', { href: `#/play/${encodeURIComponent(movie.name)}`, className: 'movie-link' },
      element('span', { className: 'name', textContent: movie.name }),
      element('span', { className: 'dim', textContent: [madeWith(movie), stateWords(movie)].filter(Boolean).join(' · ') }));
    const item = element('li', {}, link);
    item.dataset.name = movie.name;
    item.dataset.state = movie.state;
    return item;
  }));
  drawChoice();
}

// The Transcode button and the line above it follow the chosen preset.
function drawChoice() {
  if (!shown.go) return;
  const existing = madeBy(live.current(), shown.path, shown.preset.value);
  shown.go.textContent = existing ? 'Play' : 'Transcode';
  shown.go.setAttribute('aria-label', existing ? `Play ${existing.name}` : `Transcode ${nameOf(shown.path)}`);
  shown.already.replaceChildren();
  shown.already.hidden = !existing;
  if (existing) {
    shown.already.append('Already made with this preset: ',
      element('a', { href: `#/play/${encodeURIComponent(existing.name)}`, textContent: `Play ${existing.name}` }));
  }
}

function onLive(event) {
  if (event.type === 'listing') {
    showOffline(false);
    drawMovies();
  } else {
    showOffline(event.type === 'offline');
  }
}

// Makes the movie, unless the chosen preset made one already: then that
// one plays. The listing is asked for anew so that a movie made a moment
// ago from another device counts.
async function start(mine, choices) {
  const preset = mine.preset.value;
  mine.go.disabled = true;
  try {
    const listing = await api.movies();
    const existing = madeBy(listing, mine.path, preset);
    if (existing) {
      location.hash = `#/play/${encodeURIComponent(existing.name)}`;
      return;
    }
    localStorage.setItem(PresetKey, preset);
    const made = await api.create(mine.path, preset, choices());
    showError('');
    live.refresh();
    focusOnShow(made && made.name);
    location.hash = '#/library';
  } catch (e) {
    showError(explain(e, `Could not transcode "${nameOf(mine.path)}"`));
  } finally {
    mine.go.disabled = false;
  }
}

// What the file holds, and the choices of its transcode; `choices()`
// gives only what differs from the file's own defaults.
function fileParts(media, presets) {
  const facts = [];
  if (media.duration > 0) facts.push(formatTime(media.duration));
  if (media.video) facts.push(`${media.video.width}×${media.video.height}`);
  if (media.video && media.video.codec) facts.push(media.video.codec.toUpperCase());
  const parts = [element('p', { className: 'facts', textContent: facts.join(' · ') })];

  const audio = media.audio || [];
  if (audio.length) {
    parts.push(element('h2', { textContent: 'Sound' }),
      element('ul', { className: 'tracks' }, ...audio.map((a) => element('li', { textContent: audioLabel(a) }))));
  }
  const subtitles = media.subtitles || [];
  const offered = subtitles.filter((s) => !s.image).map((s) => subtitleLabel(s));
  for (const sidecar of media.sidecars || []) {
    const language = languageName(sidecar.language) || 'Unknown language';
    offered.push(`${language} · ${subtitleFormat(sidecar.format)} (${nameOf(String(sidecar.file || ''))})`);
  }
  if (offered.length) {
    parts.push(element('h2', { textContent: 'Subtitles offered in the player' }),
      element('ul', { className: 'offered tracks' }, ...offered.map((text) => element('li', { textContent: text }))));
  }

  // Played as it is: Play comes first, and making a movie is still there
  // (for another screen, or to keep it).
  const direct = playsAsItIs(media.browserType);
  if (direct) {
    const play = element('a', { className: 'button primary play-direct', id: 'play-direct', href: watchAddress(media.file || ''), textContent: 'Play' });
    play.setAttribute('aria-label', `Play ${nameOf(media.file || '')}`);
    parts.push(element('div', { className: 'direct' }, element('div', { className: 'actions' }, play),
      element('p', { className: 'dim hint', textContent: 'Plays the file as it is, with no transcode.' })));
  }
  const form = element('div', { className: 'create' }, element('h2', { textContent: 'Make a movie' }));
  const preset = element('select', { id: 'preset' },
    ...presets.map((p) => element('option', { value: p.name, textContent: p.copies ? `${p.label} (no re-encode)` : p.label })));
  preset.value = firstChoice(presets);
  form.append(element('label', { className: 'choice' }, element('span', { textContent: 'Quality' }), preset));

  const usual = defaultAudio(media);
  let audioSelect = null;
  if (audio.length > 1) {
    audioSelect = element('select', { id: 'audio' },
      ...audio.map((a) => element('option', { value: String(a.index), textContent: audioLabel(a) })));
    audioSelect.value = String(usual);
    form.append(element('label', { className: 'choice' }, element('span', { textContent: 'Audio' }), audioSelect));
  }
  const pictures = subtitles.filter((s) => s.image);
  let burnSelect = null;
  if (pictures.length) {
    burnSelect = element('select', { id: 'burn-subtitle' }, element('option', { value: '', textContent: 'None' }),
      ...pictures.map((s) => element('option', { value: String(s.index), textContent: subtitleLabel(s) })));
    form.append(element('label', { className: 'choice' }, element('span', { textContent: 'Burn in' }), burnSelect),
      element('p', { className: 'dim hint', textContent: 'Picture subtitles are drawn into the video, which needs an encode.' }));
  }
  const already = element('p', { className: 'already', id: 'already', hidden: true });
  const go = element('button', { className: direct ? 'transcode' : 'primary transcode', id: 'create-start', textContent: 'Transcode' });
  form.append(already, element('div', { className: 'actions' }, go));
  parts.push(form);
  const choices = () => {
    const picked = {};
    if (audioSelect && Number(audioSelect.value) !== usual) picked.audio = Number(audioSelect.value);
    if (burnSelect && burnSelect.value !== '') picked.burnSubtitle = Number(burnSelect.value);
    return picked;
  };
  return { parts, preset, go, already, choices };
}

// Shows the page of the file at `path` in `view`.
export async function showItem(view, path) {
  const name = nameOf(path);
  const heading = element('h1', { className: 'file-name', textContent: name || 'No file', tabIndex: -1 });
  const back = element('a', { className: 'back button', href: browseAddress(folderOf(path)), textContent: `‹ ${nameOf(folderOf(path)) || 'Folder'}` });
  back.setAttribute('aria-label', `Back to the folder ${folderOf(path)}`);
  const status = element('p', { className: 'dim', textContent: 'Reading the file…' });
  const madeList = element('ul', { className: 'made-list' });
  const made = element('section', { className: 'made-from', hidden: true }, element('h2', { textContent: 'Movies made from this file' }), madeList);
  const page = element('article', { className: 'item' }, back, heading,
    element('div', { className: 'item-top' }, (() => {
      const poster = element('span', { className: 'poster' });
      const image = element('img', { alt: '', decoding: 'async', src: api.posterAddress(path) });
      image.addEventListener('load', () => { image.dataset.loaded = 'true'; });
      poster.append(image);
      return poster;
    })(), element('div', { className: 'item-body' }, status)), made);
  page.setAttribute('aria-busy', 'true');
  view.replaceChildren(page);
  delete view.dataset.ready;
  heading.focus();
  const mine = { view, path, made, madeList, go: null, preset: null, already: null, unsubscribe: () => {} };
  shown = mine;
  mine.unsubscribe = live.subscribe(onLive);

  let media;
  let presets;
  try {
    [media, presets] = await Promise.all([api.media(path), api.presets(path).then((a) => a.presets)]);
    showError('');
  } catch (e) {
    if (shown !== mine) return;
    page.removeAttribute('aria-busy');
    // A file that cannot be made into a movie says why, and offers no Transcode.
    status.className = 'error-text cannot';
    status.textContent = e.status === 415 || e.status === 400
      ? `${e.message || 'Not a video file'}: this file cannot be made into a movie. Pick another file.`
      : explain(e, 'Cannot read this file');
    view.dataset.ready = 'true';
    return;
  }
  if (shown !== mine) return;
  const form = fileParts(media, presets);
  status.replaceWith(...form.parts);
  mine.preset = form.preset;
  mine.go = form.go;
  mine.already = form.already;
  form.preset.addEventListener('change', drawChoice);
  form.go.addEventListener('click', () => start(mine, form.choices));
  drawMovies();
  page.removeAttribute('aria-busy');
  view.dataset.ready = 'true';
}

export function leaveItem() {
  if (!shown) return;
  shown.unsubscribe();
  shown = null;
  showOffline(false);
}

// Escape on a file's page goes back to its folder, as its back link does.
document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || !shown || event.defaultPrevented) return;
  if (event.target && event.target.tagName === 'SELECT') return;
  location.hash = browseAddress(folderOf(shown.path));
});
