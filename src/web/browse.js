// Browse: the folders and video files on the computer, from the start
// folders down, with a path of links back up. Picking a file opens its own
// page (#/file?path=...); a file that already has movies says with which
// presets, from the live listing.
import * as api from './api.js';
import * as live from './live.js';
import { element } from './dom.js';
import { explain, showError, showOffline } from './notice.js';
import { byName, madeWith, posterBox } from './library.js';
import { presetList } from './presets.js';

export const browseAddress = (dir) => `#/browse?dir=${encodeURIComponent(dir)}`;
export const fileAddress = (path) => `#/file?path=${encodeURIComponent(path)}`;

// The start folders as the server gives them, asked for once: the home
// one is the user's Videos folder, and is named so.
let startsAsked = null;
function startFolders() {
  if (!startsAsked) {
    startsAsked = api.browse().then((answer) => answer.entries.map((entry) => ({
      ...entry, label: entry.name === 'Home' ? entry.path.split('/').filter(Boolean).pop() || entry.name : entry.name,
    }))).catch((e) => { startsAsked = null; throw e; });
  }
  return startsAsked;
}

// The folder Browse showed last in this tab, where the Browse link goes back.
let lastDir = null;
let shown = null;

// The links from the start folders to `dir`: below the start folder that
// holds it, else from the computer's root.
function crumbs(dir, starts) {
  const links = [{ label: 'Start folders', href: '#/browse?starts' }];
  if (dir === null) return links;
  const root = starts.filter((s) => dir === s.path || dir.startsWith(`${s.path}/`))
    .sort((a, b) => b.path.length - a.path.length)[0];
  let path = root ? root.path : '';
  links.push(root ? { label: root.label, href: browseAddress(root.path) } : { label: 'Computer', href: browseAddress('/') });
  for (const part of dir.slice(path.length).split('/').filter(Boolean)) {
    path = `${path}/${part}`;
    links.push({ label: part, href: browseAddress(path) });
  }
  return links;
}

function crumbBar(links) {
  const items = links.map((link, i) => {
    if (i === links.length - 1)
      return element('li', {}, element('span', { className: 'here', textContent: link.label, ariaCurrent: 'page' }));
    return element('li', {}, element('a', { href: link.href, textContent: link.label }));
  });
  const bar = element('nav', { className: 'crumbs' }, element('ol', {}, ...items));
  bar.setAttribute('aria-label', 'Folder path');
  return bar;
}

function folderTile(href, label, name) {
  const link = element('a', { className: 'folder', href },
    element('span', { className: 'poster folder-icon' }, element('span', { className: 'folder-shape' })),
    element('span', { className: 'name', textContent: name }));
  link.setAttribute('aria-label', label);
  return element('li', { className: 'tile folder-tile' }, link);
}

function fileTile(entry) {
  const made = element('span', { className: 'made' });
  const pick = element('a', { className: 'file', href: fileAddress(entry.path) }, posterBox(api.posterAddress(entry.path), false),
    element('span', { className: 'name', textContent: entry.name, title: entry.name }), made);
  const tile = element('li', { className: 'tile file-tile' }, pick);
  tile.dataset.path = entry.path;
  return tile;
}

// Marks each file that has movies with the presets that made them.
function markMade(listing) {
  if (!shown || !listing) return;
  const byFile = new Map();
  for (const movie of listing.movies) {
    if (!movie.file) continue;
    if (!byFile.has(movie.file)) byFile.set(movie.file, new Set());
    byFile.get(movie.file).add(madeWith(movie));
  }
  for (const tile of shown.view.querySelectorAll('#entries > li.file-tile')) {
    const presets = byFile.get(tile.dataset.path);
    const mark = tile.querySelector('.made');
    mark.textContent = presets ? `Made: ${[...presets].sort(byName.compare).join(', ')}` : '';
    if (presets) tile.dataset.made = 'true';
    else delete tile.dataset.made;
  }
}

function onLive(event) {
  if (event.type === 'listing') {
    showOffline(false);
    markMade(event.listing);
  } else if (event.type === 'offline') {
    showOffline(true);
  } else if (event.type === 'online') {
    showOffline(false);
  }
}

// Shows Browse in `view`: `dir` (a folder's path), the start folders when
// `starts`, else the folder shown last, else the Videos folder when it
// exists. `from` is the route the person comes from: coming back from a
// file's page puts focus on that file's tile.
export async function showBrowse(view, { dir = null, starts = false } = {}, from = '') {
  const heading = element('h1', { textContent: 'Browse', tabIndex: -1 });
  view.replaceChildren(heading, element('p', { className: 'dim', textContent: 'Opening the folder…' }));
  delete view.dataset.ready;
  const mine = { view, unsubscribe: () => {} };
  shown = mine;
  let startList;
  let data = null;
  try {
    startList = await startFolders();
    const wanted = dir || (starts ? null : lastDir || (startList.find((s) => s.name === 'Home') || {}).path);
    if (wanted) {
      try {
        data = await api.browse(wanted);
      } catch (e) {
        // The folder shown last may be gone, and the Videos folder may not
        // exist: the start folders are shown instead.
        if (dir) throw e;
      }
    }
    if (data && !dir && shown === mine) history.replaceState(null, '', browseAddress(data.dir));
    showError('');
  } catch (e) {
    if (shown !== mine) return;
    showError(explain(e, `Could not open ${dir || 'the start folders'}`));
    view.replaceChildren(heading, crumbBar(crumbs(null, [])),
      element('p', { textContent: 'Pick a start folder, or try again.' }));
    return;
  }
  if (shown !== mine) return;
  lastDir = data ? data.dir : null;
  const list = element('ul', { className: 'grid', id: 'entries' });
  list.setAttribute('aria-label', data ? 'Folders and videos' : 'Start folders');
  if (!data) {
    for (const start of startList) list.append(folderTile(browseAddress(start.path), `Folder ${start.label}`, start.label));
  } else {
    for (const entry of data.entries) {
      if (entry.type === 'dir') list.append(folderTile(browseAddress(entry.path), `Folder ${entry.name}`, entry.name));
      else list.append(fileTile(entry));
    }
  }
  const parts = [heading, crumbBar(crumbs(data ? data.dir : null, startList))];
  if (data && !data.entries.length) parts.push(element('p', { className: 'dim', textContent: 'No folders or videos here.' }));
  else if (data) parts.push(element('p', { className: 'dim hint', textContent: 'Pick a video to see what it holds and make its movie.' }));
  parts.push(list);
  view.replaceChildren(...parts);
  view.dataset.ready = 'true';
  mine.unsubscribe = live.subscribe(onLive);
  // The marks name presets by their labels, once those are there.
  presetList().then(() => { if (shown === mine) markMade(live.current()); }).catch(() => {});
  if (from.startsWith('#/file?')) {
    const path = new URLSearchParams(from.split('?')[1]).get('path');
    const tile = [...list.children].find((li) => li.dataset.path === path);
    if (tile) tile.querySelector('a.file').focus();
  }
}

export function leaveBrowse() {
  if (!shown) return;
  shown.unsubscribe();
  shown = null;
  showOffline(false);
}
