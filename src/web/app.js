// The web player: Library, Browse and Player, one view at a time, chosen by
// the address's fragment (#/library, #/browse?dir=..., #/play/NAME).
import * as api from './api.js';
import { showPlayer, closePlayer } from './player.js';
import { element, formatTime } from './dom.js';
import { audioLabel, languageName, subtitleFormat, subtitleLabel } from './labels.js';

const view = document.getElementById('view');
const errorBox = document.getElementById('error');
let refreshTimer = null;

export function showError(message) {
  errorBox.textContent = message;
  errorBox.hidden = !message;
}

function setCurrent(name) {
  for (const link of document.querySelectorAll('nav a'))
    if (link.id === `nav-${name}`) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
}

const stateText = {
  transcoding: 'Transcoding', complete: 'Ready', failed: 'Failed', queued: 'Waiting',
};

// The poster of a tile: a neutral placeholder until the picture is there,
// and for good when it cannot be had. Images are kept between the drawings
// of the library, so that a refresh neither reloads nor flickers them.
const posterImages = new Map();
const PosterRetryMs = 5000;

function posterBox(address, keep) {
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

function movieTile(movie) {
  const running = movie.state !== 'complete' && movie.state !== 'failed';
  const label = stateText[movie.state] || movie.state;
  const poster = posterBox(movie.poster || api.moviePosterAddress(movie.name), true);
  if (movie.duration > 0)
    poster.append(element('span', { className: 'duration', textContent: formatTime(movie.duration) }));
  // How far the movie has been watched, along the foot of its poster.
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
  const title = element('div', { className: 'name', textContent: movie.name });
  title.title = movie.name;
  let stateLine = label;
  if (movie.state === 'transcoding') stateLine = `${label} ${Math.floor((movie.progress || 0) * 100)} %`;
  if (movie.failure) stateLine = `${label}: ${movie.failure}`;
  const info = element('div', { className: 'info' }, title,
    element('div', { className: 'state', textContent: stateLine }));
  if (movie.watched) info.append(element('span', { className: 'watched', textContent: '✓ Watched' }));
  if (running) {
    const bar = element('progress', { max: 1, value: movie.progress || 0 });
    bar.setAttribute('aria-label', `Made of ${movie.name}`);
    info.append(bar);
  }
  const tile = element('li', { className: 'tile' }, poster, info);
  tile.dataset.name = movie.name;
  tile.dataset.state = movie.state;
  if (movie.watched) tile.dataset.watched = 'true';
  const play = element('button', { className: 'primary play', textContent: 'Play' });
  // A movie made for this page plays at once, wherever it is sought: its
  // segments are made as they are asked for.
  play.disabled = movie.state === 'failed' ? !(movie.segments > 0) : !(movie.segments > 0 || movie.stream);
  play.setAttribute('aria-label', `Play ${movie.name}`);
  play.addEventListener('click', () => { location.hash = `#/play/${encodeURIComponent(movie.name)}`; });
  const del = element('button', { className: 'danger delete', textContent: 'Delete' });
  del.setAttribute('aria-label', `Delete ${movie.name}`);
  del.addEventListener('click', async () => {
    if (!confirm(`Delete "${movie.name}"? This removes the transcoded movie.`)) return;
    try {
      await api.remove(movie.name);
      showError('');
      await renderLibrary();
    } catch (e) { showError(`Could not delete "${movie.name}": ${e.message}`); }
  });
  const actions = element('div', { className: 'actions' }, play);
  if (movie.state === 'failed' && movie.retry) {
    const again = element('button', { className: 'retry', textContent: 'Retry' });
    again.setAttribute('aria-label', `Retry ${movie.name}`);
    again.addEventListener('click', async () => {
      again.disabled = true;
      try {
        await api.retry(movie.retry);
        showError('');
      } catch (e) { showError(`Could not retry "${movie.name}": ${e.message}`); }
      await renderLibrary();
    });
    actions.append(again);
  }
  actions.append(del);
  info.append(actions);
  return tile;
}

async function renderLibrary() {
  setCurrent('library');
  clearTimeout(refreshTimer);
  let data;
  try {
    data = await api.movies();
    showError('');
  } catch (e) {
    showError(`Could not load the library: ${e.message}`);
    refreshTimer = setTimeout(renderLibrary, 5000);
    return;
  }
  if (!location.hash.startsWith('#/library') && location.hash !== '' && location.hash !== '#/') return;
  const list = element('ul', { className: 'grid', id: 'movies' });
  for (const movie of data.movies) list.append(movieTile(movie));
  const focused = document.activeElement && document.activeElement.closest('li');
  const focusKey = focused ? [focused.dataset.name, document.activeElement.className] : null;
  view.replaceChildren(element('h1', { textContent: 'Library' }),
    data.movies.length ? list : element('p', { className: 'dim', textContent: 'No movies yet. Pick a video under Browse.' }));
  if (focusKey) {
    const again = [...list.children].find((li) => li.dataset.name === focusKey[0]);
    const button = again && again.querySelector(`button.${focusKey[1].split(' ').pop()}`);
    if (button) button.focus();
  }
  // While a transcode runs, the grid follows it.
  if (data.movies.some((m) => m.state !== 'complete' && m.state !== 'failed'))
    refreshTimer = setTimeout(renderLibrary, 1500);
}

let presetList = null;

// A preset's name in the list: Original says when it would copy the picked
// file's streams as they are.
function presetLabel(preset) {
  return preset.copies ? `${preset.label} (no re-encode)` : preset.label;
}

function fillPresets(select, presets) {
  const chosen = select.value;
  select.replaceChildren(...presets.map((p) => element('option', { value: p.name, textContent: presetLabel(p) })));
  if (presets.some((p) => p.name === chosen)) select.value = chosen;
}

// The stream the file marks as default, else its first; -1 without audio.
function defaultAudio(media) {
  const marked = media.audio.find((a) => a.default);
  return marked ? marked.index : media.audio.length ? media.audio[0].index : -1;
}

// The create panel of the picked file: what it holds, and the choices that
// go with its transcode. `choices()` gives only what differs from the
// file's own defaults.
function fillCreatePanel(panel, entry, media, start) {
  const facts = [];
  if (media.duration > 0) facts.push(formatTime(media.duration));
  if (media.video) facts.push(`${media.video.width}×${media.video.height}`);
  if (media.video && media.video.codec) facts.push(media.video.codec.toUpperCase());
  const parts = [element('h2', { textContent: entry.name }),
    element('p', { className: 'facts dim', textContent: facts.join(' · ') })];

  const audio = media.audio || [];
  const usual = defaultAudio(media);
  let audioSelect = null;
  if (audio.length > 1) {
    audioSelect = element('select', { id: 'audio' },
      ...audio.map((a) => element('option', { value: String(a.index), textContent: audioLabel(a) })));
    audioSelect.value = String(usual);
    parts.push(element('label', { className: 'choice' }, 'Audio ', audioSelect));
  }

  const subtitles = media.subtitles || [];
  const pictures = subtitles.filter((s) => s.image);
  let burnSelect = null;
  if (pictures.length) {
    burnSelect = element('select', { id: 'burn-subtitle' }, element('option', { value: '', textContent: 'None' }),
      ...pictures.map((s) => element('option', { value: String(s.index), textContent: subtitleLabel(s) })));
    parts.push(element('label', { className: 'choice' }, 'Burn in ', burnSelect),
      element('p', { className: 'dim hint', textContent: 'Picture subtitles are drawn into the video, which needs an encode.' }));
  }

  const offered = subtitles.filter((s) => !s.image).map((s) => subtitleLabel(s));
  for (const sidecar of media.sidecars || []) {
    const language = languageName(sidecar.language) || 'Unknown language';
    const file = String(sidecar.file || '').split('/').pop();
    offered.push(`${language} · ${subtitleFormat(sidecar.format)} (${file})`);
  }
  if (offered.length) {
    parts.push(element('h3', { textContent: 'Subtitles offered in the player' }),
      element('ul', { className: 'offered' }, ...offered.map((text) => element('li', { textContent: text }))));
  }
  const go = element('button', { className: 'primary transcode', id: 'create-start', textContent: 'Transcode' });
  go.setAttribute('aria-label', `Transcode ${entry.name}`);
  go.addEventListener('click', () => start(go));
  parts.push(element('div', { className: 'actions' }, go));
  panel.replaceChildren(...parts);
  panel.hidden = false;
  panel.choices = () => {
    const choices = {};
    if (audioSelect && Number(audioSelect.value) !== usual) choices.audio = Number(audioSelect.value);
    if (burnSelect && burnSelect.value !== '') choices.burnSubtitle = Number(burnSelect.value);
    return choices;
  };
}

// Picking a file asks what each preset would do with it, and what it holds.
async function pickFile(select, panel, row, entry, list, start) {
  for (const other of list.querySelectorAll('li[aria-selected]')) other.removeAttribute('aria-selected');
  row.setAttribute('aria-selected', 'true');
  select.dataset.file = entry.path;
  panel.dataset.file = entry.path;
  panel.choices = () => ({});
  panel.replaceChildren(element('h2', { textContent: entry.name }), element('p', { className: 'dim', textContent: 'Reading the file…' }));
  panel.hidden = false;
  select.setAttribute('aria-busy', 'true');
  panel.setAttribute('aria-busy', 'true');
  const presets = api.presets(entry.path).then((answer) => {
    if (select.dataset.file === entry.path) fillPresets(select, answer.presets);
  }).catch((e) => showError(`Could not read "${entry.path}": ${e.message}`))
    .finally(() => { if (select.dataset.file === entry.path) select.removeAttribute('aria-busy'); });
  try {
    const media = await api.media(entry.path);
    if (panel.dataset.file === entry.path) fillCreatePanel(panel, entry, media, start);
  } catch (e) {
    if (panel.dataset.file === entry.path)
      panel.replaceChildren(element('h2', { textContent: entry.name }),
        element('p', { className: 'error-text', textContent: `Cannot read this file: ${e.message}` }));
  } finally {
    if (panel.dataset.file === entry.path) panel.removeAttribute('aria-busy');
  }
  await presets;
}

async function renderBrowse(dir) {
  setCurrent('browse');
  clearTimeout(refreshTimer);
  let data;
  try {
    presetList = presetList || (await api.presets()).presets;
    data = await api.browse(dir);
    showError('');
  } catch (e) {
    showError(`Could not open ${dir || 'the start folders'}: ${e.message}`);
    return;
  }
  const preset = element('select', { id: 'preset' });
  fillPresets(preset, presetList);
  preset.setAttribute('aria-label', 'Transcode preset');
  const panel = element('section', { className: 'panel', id: 'create-panel', hidden: true });
  panel.setAttribute('aria-label', 'Transcode the picked file');
  panel.setAttribute('aria-live', 'polite');
  const list = element('ul', { className: 'grid', id: 'entries' });
  const folderTile = (href, icon, text) => element('li', { className: 'tile folder-tile' },
    element('a', { className: 'folder', href }, element('span', { className: 'poster folder-icon' }, icon),
      element('span', { className: 'name', textContent: text })));
  if (data.dir) {
    const up = data.parent ? `#/browse?dir=${encodeURIComponent(data.parent)}` : '#/browse';
    list.append(folderTile(up, '⬆', 'Up'));
  }
  for (const entry of data.entries) {
    if (entry.type === 'dir') {
      const tile = folderTile(`#/browse?dir=${encodeURIComponent(entry.path)}`, element('span', { className: 'folder-shape' }), entry.name);
      tile.querySelector('a').setAttribute('aria-label', `Folder ${entry.name}`);
      list.append(tile);
      continue;
    }
    const pick = element('button', { className: 'file' }, posterBox(api.posterAddress(entry.path), false),
      element('span', { className: 'name', textContent: entry.name }));
    pick.setAttribute('aria-label', `Pick ${entry.name}`);
    const start = async (button) => {
      button.disabled = true;
      const choices = panel.dataset.file === entry.path && panel.choices ? panel.choices() : {};
      try {
        await api.create(entry.path, preset.value, choices);
        location.hash = '#/library';
      } catch (e) {
        button.disabled = false;
        showError(`Could not transcode "${entry.name}": ${e.message}`);
      }
    };
    const transcode = element('button', { className: 'primary transcode', textContent: 'Transcode' });
    transcode.setAttribute('aria-label', `Transcode ${entry.name}`);
    transcode.addEventListener('click', () => start(transcode));
    const row = element('li', { className: 'tile' }, pick, element('div', { className: 'info' }, element('div', { className: 'actions' }, transcode)));
    row.dataset.path = entry.path;
    pick.addEventListener('click', () => pickFile(preset, panel, row, entry, list, start));
    list.append(row);
  }
  view.replaceChildren(element('h1', { textContent: 'Browse' }),
    element('div', { className: 'crumbs dim', textContent: data.dir || 'Start folders' }),
    element('label', { className: 'dim' }, 'Preset ', preset),
    element('p', { className: 'dim hint', textContent: 'Pick a file to see what it holds and what each preset does with it.' }),
    panel, list);
}

function route() {
  const hash = location.hash || '#/library';
  if (hash.startsWith('#/play/')) {
    clearTimeout(refreshTimer);
    showPlayer(decodeURIComponent(hash.slice('#/play/'.length)), showError);
    return;
  }
  closePlayer();
  if (hash.startsWith('#/browse')) {
    const query = new URLSearchParams(hash.split('?')[1] || '');
    renderBrowse(query.get('dir'));
  } else {
    renderLibrary();
  }
  view.focus();
}

window.addEventListener('hashchange', route);
route();
