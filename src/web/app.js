// The web player: Library, Browse and Player, one view at a time, chosen by
// the address's fragment (#/library, #/browse?dir=..., #/play/NAME).
import * as api from './api.js';
import { showPlayer, closePlayer, formatTime } from './player.js';

const view = document.getElementById('view');
const errorBox = document.getElementById('error');
let refreshTimer = null;

export function showError(message) {
  errorBox.textContent = message;
  errorBox.hidden = !message;
}

function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  for (const child of children) node.append(child);
  return node;
}

function setCurrent(name) {
  for (const link of document.querySelectorAll('nav a'))
    if (link.id === `nav-${name}`) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
}

const stateText = {
  transcoding: 'Transcoding', complete: 'Ready', failed: 'Failed', queued: 'Waiting',
};

function movieRow(movie) {
  const running = movie.state !== 'complete' && movie.state !== 'failed';
  const label = stateText[movie.state] || movie.state;
  const title = element('div', { className: 'name', textContent: movie.name });
  if (movie.watched) {
    const mark = element('span', { className: 'watched', textContent: '✓ Watched' });
    title.append(' ', mark);
  }
  const info = element('div', { className: 'grow' }, title,
    element('div', { className: 'state', textContent: movie.failure ? `${label}: ${movie.failure}` : label }));
  // How far the movie has been watched, under its name.
  if (movie.position > 0 && movie.duration > 0) {
    const share = Math.min(1, movie.position / movie.duration);
    const fill = element('span');
    fill.style.width = `${(share * 100).toFixed(1)}%`;
    const resume = element('div', { className: 'resume-bar' }, fill);
    resume.setAttribute('role', 'img');
    resume.setAttribute('aria-label', `Watched ${formatTime(movie.position)} of ${formatTime(movie.duration)}`);
    resume.title = `${formatTime(movie.position)} / ${formatTime(movie.duration)}`;
    info.append(resume);
  }
  const row = element('li', {}, info);
  row.dataset.name = movie.name;
  row.dataset.state = movie.state;
  if (movie.watched) row.dataset.watched = 'true';
  if (running) {
    const bar = element('progress', { max: 1, value: movie.progress || 0 });
    bar.setAttribute('aria-label', `Made of ${movie.name}`);
    row.append(bar);
  }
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
  row.append(play, del);
  return row;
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
  const list = element('ul', { className: 'list', id: 'movies' });
  for (const movie of data.movies) list.append(movieRow(movie));
  const focused = document.activeElement && document.activeElement.closest('li');
  const focusKey = focused ? [focused.dataset.name, document.activeElement.className] : null;
  view.replaceChildren(element('h1', { textContent: 'Library' }),
    data.movies.length ? list : element('p', { className: 'dim', textContent: 'No movies yet. Pick a video under Browse.' }));
  if (focusKey) {
    const again = [...list.children].find((li) => li.dataset.name === focusKey[0]);
    const button = again && again.querySelector(`button.${focusKey[1].split(' ').pop()}`);
    if (button) button.focus();
  }
  // While a transcode runs, the list follows it.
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

// Picking a file asks what each preset would do with it.
async function pickFile(select, row, list) {
  for (const other of list.querySelectorAll('li[aria-selected]')) other.removeAttribute('aria-selected');
  row.setAttribute('aria-selected', 'true');
  select.dataset.file = row.dataset.path;
  select.setAttribute('aria-busy', 'true');
  try {
    const presets = (await api.presets(row.dataset.path)).presets;
    if (select.dataset.file === row.dataset.path) fillPresets(select, presets);
  } catch (e) {
    showError(`Could not read "${row.dataset.path}": ${e.message}`);
  } finally {
    if (select.dataset.file === row.dataset.path) select.removeAttribute('aria-busy');
  }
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
  const list = element('ul', { className: 'list', id: 'entries' });
  if (data.dir) {
    const up = data.parent ? `#/browse?dir=${encodeURIComponent(data.parent)}` : '#/browse';
    list.append(element('li', {}, element('a', { className: 'folder', href: up, textContent: '⬆ Up' })));
  }
  for (const entry of data.entries) {
    if (entry.type === 'dir') {
      list.append(element('li', {}, element('a', {
        className: 'folder', href: `#/browse?dir=${encodeURIComponent(entry.path)}`, textContent: `📁 ${entry.name}`,
      })));
      continue;
    }
    const pick = element('button', { className: 'file', textContent: `🎞 ${entry.name}` });
    pick.setAttribute('aria-label', `Pick ${entry.name}`);
    const start = element('button', { className: 'primary transcode', textContent: 'Transcode' });
    start.setAttribute('aria-label', `Transcode ${entry.name}`);
    start.addEventListener('click', async () => {
      start.disabled = true;
      try {
        await api.create(entry.path, preset.value);
        location.hash = '#/library';
      } catch (e) {
        start.disabled = false;
        showError(`Could not transcode "${entry.name}": ${e.message}`);
      }
    });
    const row = element('li', {}, element('span', { className: 'grow' }, pick), start);
    row.dataset.path = entry.path;
    pick.addEventListener('click', () => pickFile(preset, row, list));
    list.append(row);
  }
  view.replaceChildren(element('h1', { textContent: 'Browse' }),
    element('div', { className: 'crumbs dim', textContent: data.dir || 'Start folders' }),
    element('label', { className: 'dim' }, 'Preset ', preset),
    element('p', { className: 'dim hint', textContent: 'Pick a file to see what each preset does with it.' }), list);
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
