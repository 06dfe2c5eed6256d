// The player's track menus: CC (the subtitle tracks, and Off) and Audio
// (shown only when the movie has more than one audio track). Each is a
// button with a menu of radio items; the menus open above the control bar,
// inside the screen. The tracks come from hls.js, or from the video
// element's own lists with the browser's HLS player.
import { element } from './dom.js';
import { languageName } from './labels.js';

// Where the subtitle choice is kept for the tab ("off" or the track's name
// and language).
const SubtitleChoiceKey = 'reelbeam.subtitles';

const isSubtitle = (t) => t.kind === 'subtitles' || t.kind === 'captions';
const trackName = (name, language, i) => name || languageName(language) || `Track ${i + 1}`;

// The subtitle tracks as the player has them, each with its name and
// language.
export function subtitleTracks(state) {
  if (state.hls) return state.hls.subtitleTracks.map((t) => ({ name: t.name, language: t.lang || '' }));
  return [...state.video.textTracks].filter(isSubtitle).map((t) => ({ name: t.label, language: t.language || '' }));
}

// The showing track's index; -1 when off.
export function chosenSubtitle(state) {
  if (state.hls) return state.hls.subtitleDisplay ? state.hls.subtitleTrack : -1;
  return [...state.video.textTracks].filter(isSubtitle).findIndex((t) => t.mode === 'showing');
}

export function chooseSubtitle(state, index) {
  if (index >= 0) state.lastSubtitle = index;
  if (state.hls) {
    if (index < 0) {
      state.hls.subtitleDisplay = false;
      state.hls.subtitleTrack = -1;
    } else {
      state.hls.subtitleTrack = index;
      state.hls.subtitleDisplay = true;
    }
  } else {
    [...state.video.textTracks].filter(isSubtitle).forEach((t, i) => { t.mode = i === index ? 'showing' : 'disabled'; });
  }
}

// The choice made here holds for the next movie played in this tab.
export function rememberSubtitle(state, index) {
  const track = index < 0 ? null : subtitleTracks(state)[index];
  try {
    sessionStorage.setItem(SubtitleChoiceKey, track ? JSON.stringify(track) : 'off');
  } catch (e) { /* storage refused: the choice holds for this movie */ }
}

// The tab's earlier choice applied to this movie's tracks: the same name
// and language, else the same language.
export function applyRememberedSubtitle(state) {
  let saved = null;
  try { saved = sessionStorage.getItem(SubtitleChoiceKey); } catch (e) { return; }
  if (!saved) return;
  if (saved === 'off') { chooseSubtitle(state, -1); return; }
  let wanted;
  try { wanted = JSON.parse(saved); } catch (e) { return; }
  const tracks = subtitleTracks(state);
  let index = tracks.findIndex((t) => t.name === wanted.name && t.language === wanted.language);
  if (index < 0 && wanted.language) index = tracks.findIndex((t) => t.language === wanted.language);
  if (index >= 0) chooseSubtitle(state, index);
}

// Subtitles on with the track chosen last (else the first), or off.
export function toggleSubtitles(state) {
  const tracks = subtitleTracks(state);
  if (!tracks.length) return;
  const index = chosenSubtitle(state) >= 0 ? -1 : Math.min(state.lastSubtitle ?? 0, tracks.length - 1);
  chooseSubtitle(state, index);
  rememberSubtitle(state, index);
}

// The browser's own audio track list, where it has one.
const nativeAudio = (video) => (video.audioTracks ? [...video.audioTracks] : []);

export function audioTracks(state) {
  if (state.hls) return state.hls.audioTracks.map((t, i) => ({ name: trackName(t.name, t.lang, i) }));
  return nativeAudio(state.video).map((t, i) => ({ name: trackName(t.label, t.language, i) }));
}

function chosenAudio(state) {
  if (state.hls) return state.hls.audioTrack;
  return nativeAudio(state.video).findIndex((t) => t.enabled);
}

function chooseAudio(state, index) {
  if (state.hls) state.hls.audioTrack = index;
  else nativeAudio(state.video).forEach((t, i) => { t.enabled = i === index; });
}

// A button with its menu of radio items. `items()` gives [{ text, index }],
// `chosen()` the checked index, `choose(index)` applies a pick. Returns the
// box (button and menu) with .refresh(), .isOpen() and .close(refocus).
function trackMenu(state, { id, label, text, className, items, chosen, choose, enabled }) {
  const button = element('button', { className, textContent: text, id: `${id}-button` });
  button.setAttribute('aria-label', label);
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');
  button.disabled = true;
  const menu = element('div', { className: 'track-menu', id: `${id}-menu`, hidden: true });
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', label);
  const box = element('div', { className: 'menu-box' }, menu, button);

  const close = (refocus) => {
    if (menu.hidden) return;
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
    state.poke();
  };
  const fill = () => {
    const now = chosen();
    menu.replaceChildren(...items().map(({ text: itemText, index }) => {
      const entry = element('button', { textContent: itemText });
      entry.setAttribute('role', 'menuitemradio');
      entry.setAttribute('aria-checked', String(index === now));
      entry.dataset.track = String(index);
      entry.addEventListener('click', () => {
        choose(index);
        box.refresh();
        close(true);
      });
      return entry;
    }));
  };
  box.refresh = () => {
    button.disabled = !enabled();
    box.hidden = className === 'audio' && button.disabled;
    if (className === 'cc') button.setAttribute('aria-pressed', String(chosen() >= 0));
    if (!menu.hidden) fill();
  };
  box.isOpen = () => !menu.hidden;
  box.close = close;
  button.addEventListener('click', () => {
    if (!menu.hidden) { close(false); return; }
    fill();
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    (menu.querySelector('[aria-checked="true"]') || menu.firstChild).focus();
  });
  menu.addEventListener('keydown', (event) => {
    const entries = [...menu.children];
    const at = entries.indexOf(document.activeElement);
    if (event.key === 'Escape') close(true);
    else if (event.key === 'ArrowDown') entries[(at + 1) % entries.length].focus();
    else if (event.key === 'ArrowUp') entries[(at - 1 + entries.length) % entries.length].focus();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  box.addEventListener('focusout', (event) => {
    if (!menu.hidden && !box.contains(event.relatedTarget)) close(false);
  });
  return box;
}

// The CC menu: Off and each subtitle track.
export function makeSubtitleMenu(state) {
  return trackMenu(state, {
    id: 'subtitles', label: 'Subtitles', text: 'CC', className: 'cc',
    items: () => [{ text: 'Off', index: -1 }, ...subtitleTracks(state).map((t, i) => ({ text: trackName(t.name, t.language, i), index: i }))],
    chosen: () => chosenSubtitle(state),
    choose: (index) => { chooseSubtitle(state, index); rememberSubtitle(state, index); },
    enabled: () => subtitleTracks(state).length > 0,
  });
}

// The audio menu: each audio track; hidden with one track or none.
export function makeAudioMenu(state) {
  return trackMenu(state, {
    id: 'audio', label: 'Audio track', text: '♫', className: 'audio',
    items: () => audioTracks(state).map((t, i) => ({ text: t.name, index: i })),
    chosen: () => chosenAudio(state),
    choose: (index) => chooseAudio(state, index),
    enabled: () => audioTracks(state).length > 1,
  });
}
