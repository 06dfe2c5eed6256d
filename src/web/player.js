// The player: the movie's whole playlist in a full-window video element,
// with a seek bar of our own over the whole duration. A movie made for this
// page is listed in full from the start (its playlist is a VOD playlist of
// every segment, made or not), so it can be sought anywhere at once: the
// server makes a missing segment when it is asked for. The bar draws the
// parts already made and the part buffered.
//
// hls.js wherever the browser has Media Source Extensions, for it shows
// the subtitle renditions and their cues the same way everywhere; the
// browser's own HLS player otherwise (an iPhone's Safari). "?player=native"
// or "?player=hlsjs" in the page's address chooses one. Where the movie was left is kept on the
// server, and the page offers to resume there.
//
// The player is given the movie's master playlist, which lists its subtitle
// tracks (one WebVTT file each, in movie time) beside the picture; the CC
// menu chooses one, and the choice holds for the next movie of this tab. The
// seek bar shows the preview picture of the time under the pointer from the
// movie's thumbnail track (a WebVTT file of sprite tiles).
import * as api from './api.js';
import { element, formatTime } from './dom.js';

// Below this many seconds, or within the last EndSeconds, a saved position
// is not offered: the movie simply starts from its beginning.
const ResumeFromSeconds = 5;
const EndSeconds = 10;
// How often the position is saved while the movie plays, and how often the
// made parts are asked for while the movie is still being made.
const SaveEveryMs = 5000;
const MadeEveryMs = 3000;
// Arrow keys on the seek bar move this far.
const KeyStepSeconds = 10;
// A segment that is not made yet is made when it is asked for; the server
// holds the request up to 20 s, so hls.js must wait longer than that for
// the first byte before it calls the request failed.
const SegmentFirstByteMs = 30000;
// The thumbnail track comes a little after a transcode starts: it is asked
// for again this often while the movie is being made, and a few more times
// once it is over.
const ThumbsEveryMs = 4000;
const ThumbsTriesWhenDone = 3;
// Where the subtitle choice is kept for the tab ("off" or the track's name
// and language).
const SubtitleChoiceKey = 'reelbeam.subtitles';

let current = null;

// Whether a saved position is worth offering to resume from.
export function resumable(position, duration) {
  return position >= ResumeFromSeconds && !(duration > 0 && position > duration - EndSeconds);
}

// "00:01:02.500" or "01:02.500" in seconds, or NaN.
function vttTime(text) {
  const parts = text.trim().split(':').map(Number);
  if (parts.length < 2 || parts.length > 3 || parts.some((n) => !Number.isFinite(n))) return NaN;
  return parts.reduce((total, n) => total * 60 + n, 0);
}

// The cues of a thumbnail track: [{ start, end, url, x, y, w, h }], each
// picture's address resolved against the track's own.
export function parseThumbnails(text, base) {
  const cues = [];
  const lines = String(text).replace(/\r\n?/g, '\n').split('\n');
  for (let i = 0; i < lines.length; ++i) {
    const times = lines[i].split('-->');
    if (times.length !== 2) continue;
    const start = vttTime(times[0]);
    const end = vttTime(times[1].trim().split(/\s+/)[0]);
    const target = (lines[i + 1] || '').trim();
    const hash = target.match(/^(.*)#xywh=(\d+),(\d+),(\d+),(\d+)$/);
    if (!Number.isFinite(start) || !Number.isFinite(end) || !hash) continue;
    let url;
    try { url = new URL(hash[1], new URL(base, location.href)).href; } catch (e) { continue; }
    cues.push({ start, end, url, x: +hash[2], y: +hash[3], w: +hash[4], h: +hash[5] });
  }
  return cues.sort((a, b) => a.start - b.start);
}

// The cue of the time: the last that starts at or before it.
function thumbnailAt(cues, seconds) {
  let low = 0;
  let high = cues.length - 1;
  let found = null;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (cues[middle].start <= seconds) { found = cues[middle]; low = middle + 1; } else high = middle - 1;
  }
  return found;
}

function wantedPlayer(video) {
  const choice = new URLSearchParams(location.search).get('player');
  if (choice === 'native' || choice === 'hlsjs') return choice;
  if (window.MediaSource || window.ManagedMediaSource) return 'hlsjs';
  return video.canPlayType('application/vnd.apple.mpegurl') ? 'native' : 'hlsjs';
}

function loadHlsJs() {
  if (window.Hls) return Promise.resolve(window.Hls);
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = '/web/lib/hls.min.js';
    script.onload = () => resolve(window.Hls);
    script.onerror = () => reject(new Error('hls.js could not be loaded'));
    document.head.append(script);
  });
}

function positionAddress(name) {
  return `/api/movies/${encodeURIComponent(name)}/position`;
}

// Sends the position. keepalive lets the request outlive the page when it
// is being left (a beacon cannot PUT).
function savePosition(state) {
  if (!state.started || state.closed) return;
  const { video } = state;
  const position = video.ended && Number.isFinite(video.duration) ? video.duration : video.currentTime;
  if (!Number.isFinite(position) || position < 0) return;
  state.lastSave = Date.now();
  state.savedAt = position;
  fetch(positionAddress(state.name), {
    method: 'PUT', keepalive: true, headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ position: Math.round(position * 1000) / 1000 }),
  }).catch(() => { /* the next save tries again */ });
}

export function closePlayer() {
  if (!current) return;
  const state = current;
  savePosition(state);
  // Taking the video apart moves it to 0: nothing is saved from here on.
  state.closed = true;
  current = null;
  clearInterval(state.madeTimer);
  clearTimeout(state.thumbsTimer);
  for (const [target, type, handler] of state.listeners) target.removeEventListener(type, handler);
  const { hls, root, video } = state;
  if (hls) hls.destroy();
  video.removeAttribute('src');
  video.load();
  root.remove();
  document.body.classList.remove('playing');
}

// The seek bar: a slider over the whole duration with the made parts, the
// buffered part and the played part drawn on it.
function makeSeekBar(state) {
  const made = element('div', { className: 'made' });
  const buffered = element('div', { className: 'buffered' });
  const played = element('div', { className: 'played' });
  const thumb = element('div', { className: 'thumb' });
  const picture = element('div', { className: 'picture', hidden: true });
  const at = element('span', { className: 'at' });
  const preview = element('div', { className: 'preview', id: 'seek-preview', hidden: true }, picture, at);
  preview.setAttribute('aria-hidden', 'true');
  // The made parts run in a lane of their own under the track, so that
  // they show beside the played part as well.
  const track = element('div', { className: 'track' }, buffered, played, thumb, made, preview);
  const bar = element('div', { className: 'seekbar', id: 'seekbar', tabIndex: 0 }, track);
  bar.setAttribute('role', 'slider');
  bar.setAttribute('aria-label', 'Seek');
  bar.setAttribute('aria-valuemin', '0');
  const { video } = state;

  const duration = () => (Number.isFinite(video.duration) && video.duration > 0 ? video.duration : state.duration || 0);
  const ranges = (layer, list, d) => {
    layer.replaceChildren(...list.filter(([a, b]) => b > a).map(([a, b]) => {
      const part = element('span');
      part.style.left = `${Math.min(100, (a / d) * 100)}%`;
      part.style.width = `${Math.max(0, Math.min(100, ((b - a) / d) * 100))}%`;
      return part;
    }));
  };
  state.drawBar = () => {
    const d = duration();
    const now = state.dragTo !== null ? state.dragTo : video.currentTime || 0;
    bar.setAttribute('aria-valuemax', String(Math.round(d)));
    bar.setAttribute('aria-valuenow', String(Math.round(now)));
    bar.setAttribute('aria-valuetext', `${formatTime(now)} of ${formatTime(d)}`);
    state.timeText.textContent = `${formatTime(now)} / ${formatTime(d)}`;
    if (!(d > 0)) return;
    const share = `${Math.min(100, (now / d) * 100)}%`;
    played.style.width = share;
    thumb.style.left = share;
    ranges(made, state.made, d);
    const held = [];
    for (let i = 0; i < video.buffered.length; ++i) held.push([video.buffered.start(i), video.buffered.end(i)]);
    ranges(buffered, held, d);
  };

  const seekTo = (seconds) => {
    const d = duration();
    if (!(d > 0)) return;
    video.currentTime = Math.max(0, Math.min(d - 0.1, seconds));
    state.drawBar();
  };
  const timeAt = (event) => {
    const box = track.getBoundingClientRect();
    return (Math.max(0, Math.min(box.width, event.clientX - box.left)) / box.width) * duration();
  };
  // The preview above the bar: the time under the pointer, and its
  // picture once the thumbnail track is there.
  const showPreview = (seconds) => {
    const d = duration();
    if (!(d > 0)) { preview.hidden = true; return; }
    at.textContent = formatTime(seconds);
    const cue = thumbnailAt(state.thumbs, seconds);
    picture.hidden = !cue;
    if (cue) {
      picture.style.width = `${cue.w}px`;
      picture.style.height = `${cue.h}px`;
      picture.style.backgroundImage = `url("${cue.url}")`;
      picture.style.backgroundPosition = `${-cue.x}px ${-cue.y}px`;
    }
    preview.hidden = false;
    // Kept within the bar's width.
    const box = track.getBoundingClientRect();
    const half = (preview.offsetWidth || 0) / 2;
    const x = (seconds / d) * box.width;
    preview.style.left = `${Math.max(half, Math.min(box.width - half, x))}px`;
    preview.dataset.time = String(seconds);
  };
  state.showPreview = showPreview;
  bar.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    bar.setPointerCapture(event.pointerId);
    state.dragTo = timeAt(event);
    showPreview(state.dragTo);
    state.drawBar();
  });
  bar.addEventListener('pointermove', (event) => {
    if (state.dragTo === null) {
      if (event.pointerType !== 'touch') showPreview(timeAt(event));
      return;
    }
    state.dragTo = timeAt(event);
    showPreview(state.dragTo);
    state.drawBar();
  });
  bar.addEventListener('pointerleave', () => { if (state.dragTo === null) preview.hidden = true; });
  const endDrag = (event) => {
    if (state.dragTo === null) return;
    const to = event.type === 'pointerup' ? timeAt(event) : state.dragTo;
    state.dragTo = null;
    if (event.pointerType === 'touch' || event.type === 'pointercancel') preview.hidden = true;
    seekTo(to);
  };
  bar.addEventListener('pointerup', endDrag);
  bar.addEventListener('pointercancel', endDrag);
  bar.addEventListener('keydown', (event) => {
    const steps = { ArrowLeft: -KeyStepSeconds, ArrowDown: -KeyStepSeconds, ArrowRight: KeyStepSeconds, ArrowUp: KeyStepSeconds };
    if (event.key in steps) seekTo(video.currentTime + steps[event.key]);
    else if (event.key === 'Home') seekTo(0);
    else if (event.key === 'End') seekTo(duration());
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  state.seekTo = seekTo;
  return bar;
}

// The listing's entry of the movie, or null.
async function listed(name) {
  const data = await api.movies();
  return data.movies.find((m) => m.name === name) || null;
}

// Follows the made parts while the movie is still being made.
function followMade(state) {
  clearInterval(state.madeTimer);
  if (state.complete) return;
  state.madeTimer = setInterval(async () => {
    let movie = null;
    try { movie = await listed(state.name); } catch (e) { return; }
    if (current !== state || !movie) return;
    state.made = movie.made || state.made;
    if (movie.duration > 0) state.duration = movie.duration;
    state.drawBar();
    if (movie.state === 'complete' || movie.state === 'failed') clearInterval(state.madeTimer);
  }, MadeEveryMs);
}

// Fetches the movie's thumbnail track, again every few seconds while it is
// not there yet and the movie is being made.
function followThumbnails(state, movie) {
  let triesLeft = ThumbsTriesWhenDone;
  const attempt = async (entry) => {
    if (current !== state) return;
    const over = !entry || entry.state === 'complete' || entry.state === 'failed';
    if (entry && entry.thumbnails) {
      try {
        const answer = await fetch(entry.thumbnails, { cache: 'no-store' });
        if (answer.ok) {
          const cues = parseThumbnails(await answer.text(), entry.thumbnails);
          if (current !== state) return;
          if (cues.length) { state.thumbs = cues; return; }
        }
      } catch (e) { /* tried again below */ }
    }
    if (over && --triesLeft < 0) return;
    state.thumbsTimer = setTimeout(async () => {
      let again = null;
      try { again = await listed(state.name); } catch (e) { again = entry; }
      attempt(again);
    }, ThumbsEveryMs);
  };
  attempt(movie);
}

// The subtitle tracks of the movie as the player has them, each with its
// name and language: hls.js's renditions, or the video element's own
// tracks with the browser's HLS player.
function subtitleTracks(state) {
  if (state.hls) return state.hls.subtitleTracks.map((t) => ({ name: t.name, language: t.lang || '' }));
  return [...state.video.textTracks].filter((t) => t.kind === 'subtitles' || t.kind === 'captions')
    .map((t) => ({ name: t.label, language: t.language || '' }));
}

// -1 when off.
function chosenSubtitle(state) {
  if (state.hls) return state.hls.subtitleDisplay ? state.hls.subtitleTrack : -1;
  const tracks = [...state.video.textTracks].filter((t) => t.kind === 'subtitles' || t.kind === 'captions');
  return tracks.findIndex((t) => t.mode === 'showing');
}

function chooseSubtitle(state, index) {
  if (state.hls) {
    if (index < 0) {
      state.hls.subtitleDisplay = false;
      state.hls.subtitleTrack = -1;
    } else {
      state.hls.subtitleTrack = index;
      state.hls.subtitleDisplay = true;
    }
  } else {
    const tracks = [...state.video.textTracks].filter((t) => t.kind === 'subtitles' || t.kind === 'captions');
    tracks.forEach((t, i) => { t.mode = i === index ? 'showing' : 'disabled'; });
  }
}

function rememberSubtitle(track) {
  try {
    sessionStorage.setItem(SubtitleChoiceKey, track ? JSON.stringify(track) : 'off');
  } catch (e) { /* storage refused: the choice holds for this movie */ }
}

// The tab's earlier choice applied to this movie's tracks: the same name
// and language, else the same language.
function applyRememberedSubtitle(state) {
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

// The CC button and its menu: Off and each track, one of them checked.
function makeSubtitleMenu(state) {
  const button = element('button', { className: 'cc', textContent: 'CC', id: 'subtitles-button' });
  button.setAttribute('aria-label', 'Subtitles');
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');
  button.disabled = true;
  const menu = element('div', { className: 'cc-menu', id: 'subtitles-menu', hidden: true });
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', 'Subtitles');
  const box = element('div', { className: 'cc-box' }, menu, button);

  const close = (refocus) => {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  };
  const fill = () => {
    const tracks = subtitleTracks(state);
    const chosen = chosenSubtitle(state);
    const item = (text, index) => {
      const entry = element('button', { textContent: text });
      entry.setAttribute('role', 'menuitemradio');
      entry.setAttribute('aria-checked', String(index === chosen));
      entry.dataset.track = String(index);
      entry.addEventListener('click', () => {
        chooseSubtitle(state, index);
        rememberSubtitle(index < 0 ? null : tracks[index]);
        state.refreshSubtitles();
        close(true);
      });
      return entry;
    };
    menu.replaceChildren(item('Off', -1), ...tracks.map((t, i) => item(t.name || t.language || `Track ${i + 1}`, i)));
  };
  state.refreshSubtitles = () => {
    const tracks = subtitleTracks(state);
    button.disabled = tracks.length === 0;
    button.setAttribute('aria-pressed', String(chosenSubtitle(state) >= 0));
    if (!menu.hidden) fill();
  };
  button.addEventListener('click', () => {
    if (!menu.hidden) { close(false); return; }
    fill();
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    (menu.querySelector('[aria-checked="true"]') || menu.firstChild).focus();
  });
  menu.addEventListener('keydown', (event) => {
    const items = [...menu.children];
    const at = items.indexOf(document.activeElement);
    if (event.key === 'Escape') close(true);
    else if (event.key === 'ArrowDown') items[(at + 1) % items.length].focus();
    else if (event.key === 'ArrowUp') items[(at - 1 + items.length) % items.length].focus();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  box.addEventListener('focusout', (event) => {
    if (!menu.hidden && !box.contains(event.relatedTarget)) close(false);
  });
  return box;
}

// Offers "Resume at mm:ss" and "Start over"; resolves with where to start.
function askWhereToStart(state, position) {
  return new Promise((resolve) => {
    const resume = element('button', { className: 'primary resume', textContent: `Resume at ${formatTime(position)}` });
    const over = element('button', { className: 'start-over', textContent: 'Start over' });
    const box = element('div', { className: 'resume-box', id: 'resume-box' }, resume, over);
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-label', 'Where to start');
    const choose = (at) => { box.remove(); resolve(at); };
    resume.addEventListener('click', () => choose(position));
    over.addEventListener('click', () => choose(0));
    state.stage.append(box);
    resume.focus();
  });
}

export async function showPlayer(name, showError) {
  closePlayer();
  const video = element('video', { autoplay: false, playsInline: true, id: 'video' });
  const back = element('button', { textContent: '← Library' });
  back.addEventListener('click', () => { location.hash = '#/library'; });
  const title = element('span', { className: 'title', textContent: name });
  const top = element('div', { className: 'controls' }, back, title);
  const stage = element('div', { className: 'stage' }, video);
  const playButton = element('button', { className: 'toggle', textContent: '▶' });
  playButton.setAttribute('aria-label', 'Play');
  const timeText = element('span', { className: 'time', textContent: '00:00 / 00:00' });
  const muteButton = element('button', { className: 'mute', textContent: 'Mute' });
  const fullButton = element('button', { className: 'full', textContent: 'Full screen' });
  const root = element('div', { className: 'player' }, top, stage);
  document.body.append(root);
  document.body.classList.add('playing');
  const state = {
    name, hls: null, root, video, stage, timeText, kind: wantedPlayer(video), fatal: null, made: [], duration: 0,
    complete: false, started: false, lastSave: 0, savedAt: null, dragTo: null, madeTimer: null, listeners: [],
    startPosition: 0, thumbs: [], thumbsTimer: null, refreshSubtitles: () => {}, showPreview: () => {},
  };
  current = state;
  window.reelbeamPlayer = state;
  const bar = makeSeekBar(state);
  const subtitles = makeSubtitleMenu(state);
  root.append(element('div', { className: 'controls bottom' }, playButton, bar, timeText, subtitles, muteButton, fullButton));
  const listen = (target, type, handler) => { target.addEventListener(type, handler); state.listeners.push([target, type, handler]); };

  const fail = (message) => {
    state.fatal = message;
    showError(`The movie cannot be played: ${message}`);
    location.hash = '#/library';
  };
  const toggle = () => (video.paused || video.ended ? video.play().catch(() => {}) : video.pause());
  playButton.addEventListener('click', toggle);
  video.addEventListener('click', toggle);
  muteButton.addEventListener('click', () => { video.muted = !video.muted; });
  fullButton.addEventListener('click', () => (document.fullscreenElement ? document.exitFullscreen() : root.requestFullscreen?.()));
  video.addEventListener('volumechange', () => {
    muteButton.textContent = video.muted ? 'Unmute' : 'Mute';
  });
  const showPlaying = () => {
    playButton.textContent = video.paused ? '▶' : '❚❚';
    playButton.setAttribute('aria-label', video.paused ? 'Play' : 'Pause');
  };
  video.addEventListener('play', showPlaying);
  video.addEventListener('pause', showPlaying);
  video.addEventListener('error', () => {
    if (current === state && state.kind === 'native')
      fail(video.error ? video.error.message || `media error ${video.error.code}` : 'media error');
  });
  for (const type of ['timeupdate', 'progress', 'durationchange', 'seeking'])
    video.addEventListener(type, () => state.drawBar());
  // Where the movie was left: every few seconds while it plays, and when
  // it stops, is sought, or the page goes away.
  video.addEventListener('playing', () => { state.started = true; });
  video.addEventListener('timeupdate', () => {
    if (!video.paused && !video.seeking && Date.now() - state.lastSave >= SaveEveryMs) savePosition(state);
  });
  video.addEventListener('pause', () => savePosition(state));
  video.addEventListener('seeked', () => savePosition(state));
  video.addEventListener('ended', () => savePosition(state));
  listen(window, 'pagehide', () => { if (current === state) savePosition(state); });
  listen(document, 'visibilitychange', () => { if (current === state && document.visibilityState === 'hidden') savePosition(state); });
  listen(document, 'keydown', (event) => {
    if (event.target.closest && event.target.closest('#resume-box, #subtitles-menu')) return;
    if (event.key === ' ' && event.target.tagName !== 'BUTTON') { event.preventDefault(); toggle(); }
    if (event.key === 'Escape') location.hash = '#/library';
    if (event.key === 'f') root.requestFullscreen?.();
  });

  let movie = null;
  try {
    movie = await listed(name);
  } catch (e) { /* played without its listing's details */ }
  if (current !== state) return;
  const playlist = (movie && (movie.stream || movie.playlist)) || `/api/movies/${encodeURIComponent(name)}/stream.m3u8`;
  // The master playlist adds the subtitle tracks to the same stream.
  const source = (movie && movie.master) || playlist;
  if (movie) {
    state.made = movie.made || [];
    state.duration = movie.duration || 0;
    state.complete = movie.state === 'complete';
  }
  state.drawBar();
  followMade(state);
  followThumbnails(state, movie);
  const saved = movie && movie.position ? movie.position : 0;
  if (resumable(saved, state.duration)) {
    state.startPosition = await askWhereToStart(state, saved);
    if (current !== state) return;
  }
  // Saves count from here: the position asked for is where the viewer is.
  video.autoplay = true;

  if (state.kind === 'native') {
    // A browser's own player, given a playlist that is still growing (a
    // movie made for a phone), starts near its newest segment and has been
    // seen to leave a segment out when the playlist ends, so it gets such a
    // movie once its playlist is complete. A movie made for this page has
    // its whole playlist at once.
    title.textContent = `${name} (preparing…)`;
    for (;;) {
      let text = '';
      try { text = await (await fetch(playlist, { cache: 'no-store' })).text(); } catch (e) { /* retried */ }
      if (current !== state) return;
      if (text.includes('#EXT-X-ENDLIST')) break;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    title.textContent = name;
    if (state.startPosition > 0)
      video.addEventListener('loadedmetadata', () => { video.currentTime = state.startPosition; }, { once: true });
    const tracks = video.textTracks;
    const changed = () => { if (current === state) state.refreshSubtitles(); };
    listen(tracks, 'addtrack', () => { applyRememberedSubtitle(state); changed(); });
    listen(tracks, 'change', changed);
    video.src = source;
    bar.focus();
    return;
  }
  let Hls;
  try {
    Hls = await loadHlsJs();
  } catch (e) { fail(e.message); return; }
  if (current !== state) return;
  if (!Hls.isSupported()) { fail('this browser has neither HLS nor Media Source Extensions'); return; }
  const patient = (firstByteMs, loadMs) => ({
    default: {
      maxTimeToFirstByteMs: firstByteMs, maxLoadTimeMs: loadMs,
      timeoutRetry: { maxNumRetry: 4, retryDelayMs: 0, maxRetryDelayMs: 0 },
      errorRetry: { maxNumRetry: 8, retryDelayMs: 1000, maxRetryDelayMs: 8000 },
    },
  });
  // A playlist without its end tag (a phone's movie still being made) is
  // played from the start, as a recording, not from its newest segment.
  const hls = new Hls({
    startPosition: state.startPosition, liveSyncDurationCount: 1e6, liveDurationInfinity: false,
    fragLoadPolicy: patient(SegmentFirstByteMs, 120000),
    manifestLoadPolicy: patient(SegmentFirstByteMs, 60000),
    playlistLoadPolicy: patient(SegmentFirstByteMs, 60000),
  });
  state.hls = hls;
  hls.on(Hls.Events.ERROR, (event, data) => {
    if (!data.fatal) return;
    if (data.type === Hls.ErrorTypes.NETWORK_ERROR) { hls.startLoad(); return; }
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR) { hls.recoverMediaError(); return; }
    fail(data.details || 'playback error');
  });
  // hls.js picks its own track right after it lists them; the tab's choice
  // is applied once it has.
  const tracksKnown = () => setTimeout(() => {
    if (current !== state) return;
    applyRememberedSubtitle(state);
    state.refreshSubtitles();
  }, 0);
  hls.on(Hls.Events.SUBTITLE_TRACKS_UPDATED, tracksKnown);
  hls.on(Hls.Events.SUBTITLE_TRACK_SWITCH, () => { if (current === state) state.refreshSubtitles(); });
  hls.loadSource(source);
  hls.attachMedia(video);
  bar.focus();
}
