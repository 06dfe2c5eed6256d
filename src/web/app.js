// The web player: Library, Browse, a file's own page and Player, one view at
// a time, chosen by the address's fragment (#/library, #/browse?dir=...,
// #/file?path=..., #/play/NAME, #/watch?path=... for a file played as it is).
import { showPlayer, closePlayer } from './player.js';
import { showLibrary, leaveLibrary } from './library.js';
import { showBrowse, leaveBrowse } from './browse.js';
import { showItem, leaveItem } from './item.js';
import { showError } from './notice.js';

const view = document.getElementById('view');

function setCurrent(name) {
  for (const link of document.querySelectorAll('nav a'))
    if (link.id === `nav-${name}`) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
}

// The route the page showed before this one, so that a view can put focus
// back where the person left it (the movie just played, the file just seen).
let previous = '';

function route() {
  const hash = location.hash || '#/library';
  const from = previous;
  previous = hash;
  const query = new URLSearchParams(hash.split('?')[1] || '');
  leaveLibrary();
  leaveBrowse();
  leaveItem();
  if (hash.startsWith('#/play/')) {
    setCurrent('');
    showPlayer(decodeURIComponent(hash.slice('#/play/'.length)), showError);
    return;
  }
  if (hash.startsWith('#/watch')) {
    setCurrent('');
    showPlayer({ file: query.get('path') || '' }, showError);
    return;
  }
  closePlayer();
  window.scrollTo(0, 0);
  view.focus({ preventScroll: true });
  if (hash.startsWith('#/browse')) {
    setCurrent('browse');
    showBrowse(view, { dir: query.get('dir'), starts: query.has('starts') }, from);
  } else if (hash.startsWith('#/file')) {
    setCurrent('browse');
    showItem(view, query.get('path') || '');
  } else {
    setCurrent('library');
    const played = from.startsWith('#/play/') ? decodeURIComponent(from.slice('#/play/'.length)) : null;
    showLibrary(view, { played });
  }
}

window.addEventListener('hashchange', route);
route();
