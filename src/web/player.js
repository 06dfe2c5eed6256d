// The player: the movie's whole playlist in a full-window video element,
// with controls of our own over the picture. A movie made for this page is
// listed in full from the start (its playlist is a VOD playlist of every
// segment, made or not), so it can be sought anywhere at once: the server
// makes a missing segment when it is asked for.
//
// hls.js wherever the browser has Media Source Extensions, for it shows
// the subtitle renditions and their cues the same way everywhere; the
// browser's own HLS player otherwise (an iPhone's Safari). "?player=native"
// or "?player=hlsjs" in the page's address chooses one. Where the movie was
// left is kept on the server, and the page offers to resume there.
//
// The controls fit any screen from 320 px wide, every one at least 44 px
// square: the seek bar on a row of its own above the buttons. They hide
// while the movie plays and nobody touches them, and come back on a touch,
// a pointer move or a key. Keys work anywhere in the player: space
// play/pause, arrows seek and volume, f full screen, m mute, c subtitles,
// Escape back to the library.
//
// The player never fails in silence: a movie waiting for its turn, one that
// failed, a part that was never made, a server that went away each show in
// words with the next step, and the player goes on by itself where it can
// (the movie's turn comes, the server is back). It follows the movie
// through the page's live listing (live.js), never by polling it itself.
//
// A video file that this browser can play as it is (#/watch?path=...) plays
// in the same player straight from the file, with byte ranges and no
// transcode; where it was left is kept on the server by the file's path.
import * as api from './api.js';
import * as live from './live.js';
import { element, formatTime } from './dom.js';
import { KeyStepSeconds, followThumbnails, isMade, makeSeekBar } from './playerseek.js';
import { applyRememberedSubtitle, makeAudioMenu, makeSubtitleMenu, toggleSubtitles } from './playermenus.js';
import { makeMessage, makeReconnectNotice, makeSpinner, waitingText } from './playerstates.js';

// Below this many seconds, or within the last EndSeconds, a saved position
// is not offered: the movie simply starts from its beginning.
const ResumeFromSeconds = 5;
const EndSeconds = 10;
// How often the position is saved while the movie plays.
const SaveEveryMs = 5000;
// A segment that is not made yet is made when it is asked for; the server
// holds the request up to 20 s, so hls.js must wait longer than that for
// the first byte before it calls the request failed.
const SegmentFirstByteMs = 30000;
// How far ahead of the picture the player loads, at most.
const AheadSeconds = 60;
// The controls hide after this long without input while the movie plays.
const IdleMs = 3000;
// The arrow keys' volume step.
const VolumeStep = 0.1;
// When loading stopped for good while the server answers, it is tried
// again this many times, after RestartFirstMs and twice as long each time;
// then the player says so and offers to try again.
const RestartTries = 3;
const RestartFirstMs = 2000;

let current = null;

// Whether a saved position is worth offering to resume from.
export function resumable(position, duration) {
  return position >= ResumeFromSeconds && !(duration > 0 && position > duration - EndSeconds);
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

// The buttons' pictures (24×24 paths), drawn in the text colour.
const Icons = {
  back: 'M20 11H7.8l5.6-5.6L12 4l-8 8 8 8 1.4-1.4L7.8 13H20z',
  play: 'M8 5v14l11-7z',
  pause: 'M6 5h4v14H6zm8 0h4v14h-4z',
  sound: 'M3 9v6h4l5 5V4L7 9H3zm13.5 3A4.5 4.5 0 0 0 14 8v8a4.5 4.5 0 0 0 2.5-4zM14 3.2v2.1a7 7 0 0 1 0 13.4v2.1a9 9 0 0 0 0-17.6z',
  muted: 'M3 9v6h4l5 5V4L7 9H3zm18.4.4-1.4-1.4-2.6 2.6-2.6-2.6-1.4 1.4 2.6 2.6-2.6 2.6 1.4 1.4 2.6-2.6 2.6 2.6 1.4-1.4-2.6-2.6z',
  full: 'M4 4h6v2H6v4H4zm10 0h6v6h-2V6h-4zM4 14h2v4h4v2H4zm14 0h2v6h-6v-2h4z',
  leave: 'M8 4h2v6H4V8h4zm6 0h2v4h4v2h-6zM4 14h6v6H8v-4H4zm10 0h6v2h-4v4h-2z',
};

function setIcon(button, name, label) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', Icons[name]);
  svg.append(path);
  button.replaceChildren(svg);
  button.setAttribute('aria-label', label);
}

function iconButton(className, name, label) {
  const button = element('button', { className });
  setIcon(button, name, label);
  return button;
}

const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1);

// Sends the position (and, for a file played as it is, its duration, which
// tells the server when it is watched). keepalive lets the request outlive
// the page when it is being left (a beacon cannot PUT).
function savePosition(state) {
  if (!state.started || state.closed) return;
  const { video } = state;
  const position = video.ended && Number.isFinite(video.duration) ? video.duration : video.currentTime;
  if (!Number.isFinite(position) || position < 0) return;
  state.lastSave = Date.now();
  state.savedAt = position;
  const body = { position: Math.round(position * 1000) / 1000 };
  if (state.file && Number.isFinite(video.duration) && video.duration > 0) body.duration = video.duration;
  const address = state.file ? `/api/file/position?file=${encodeURIComponent(state.file)}`
    : `/api/movies/${encodeURIComponent(state.name)}/position`;
  fetch(address, {
    method: 'PUT', keepalive: true, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  }).catch(() => { /* the next save tries again */ });
}

export function closePlayer() {
  if (!current) return;
  const state = current;
  savePosition(state);
  // Taking the video apart moves it to 0: nothing is saved from here on.
  state.closed = true;
  current = null;
  state.unsubscribe();
  clearTimeout(state.thumbsTimer);
  clearTimeout(state.idleTimer);
  clearTimeout(state.restartTimer);
  for (const [target, type, handler, capture] of state.listeners) target.removeEventListener(type, handler, capture);
  const { hls, root, video } = state;
  if (hls) hls.destroy();
  video.removeAttribute('src');
  video.load();
  if (document.fullscreenElement === root) document.exitFullscreen().catch(() => {});
  root.remove();
  document.body.classList.remove('playing');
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

// The next listing entry of the movie (null when it is not listed), as
// live.js hears it.
const nextEntry = (state) => new Promise((resolve) => state.waiters.push(resolve));

// Where the player's Back leads: a file's own page for a file played as it
// is, else the library.
const homeOf = (state) => (state.file ? `#/file?path=${encodeURIComponent(state.file)}` : '#/library');
const goHome = () => { location.hash = current ? homeOf(current) : '#/library'; };

// The message's way out: back to the library (or the file's page).
const backAction = {
  get text() { return current && current.file ? 'Back to the file' : 'Back to the library'; },
  className: 'back-to-library', run: goHome,
};

// A failed movie's reason, as the listing gives it.
const reasonOf = (movie) => (movie && movie.failure) || 'no reason was given';

// Holds the start until the movie can be played, saying why meanwhile:
// waiting for its turn, failed with nothing made (Retry), not listed, or a
// phone's movie whose first part is not there yet. Resolves with the
// movie's entry, or null when the player was closed.
async function untilPlayable(state, movie) {
  for (;;) {
    if (state.closed) return null;
    if (!movie) {
      state.say({ kind: 'missing', text: 'This movie is not in the library (any more).', urgent: true, actions: [backAction] });
    } else if (movie.state === 'queued') {
      state.say({ kind: 'waiting', text: `${waitingText(movie)}. It starts by itself.`, actions: [backAction] });
    } else if (movie.state === 'failed' && !(movie.segments > 0)) {
      const actions = movie.retry ? [retryAction(state, movie), backAction] : [backAction];
      state.say({ kind: 'failed', text: `This movie could not be made: ${reasonOf(movie)}`, urgent: true, actions });
    } else if (!(movie.segments > 0 || (movie.stream && movie.state !== 'failed'))) {
      state.say({ kind: 'waiting', text: 'Making the movie: it plays as soon as its first part is ready.', actions: [backAction] });
    } else {
      state.unsay();
      return movie;
    }
    movie = await nextEntry(state);
  }
}

// Retry: the server makes the movie again; the listing brings the change.
function retryAction(state, movie) {
  return {
    text: 'Retry', className: 'retry',
    run: async (event) => {
      event.currentTarget.disabled = true;
      try {
        await api.retry(movie.retry);
        live.refresh();
      } catch (e) {
        if (!state.closed) state.say({ kind: 'failed', text: `Could not retry: ${e.message}`, urgent: true, actions: [] });
      }
    },
  };
}

// Plays the movie `what` (its name), or the file { file: PATH } as it is.
export async function showPlayer(what, showError) {
  closePlayer();
  showError('');
  const file = typeof what === 'object' ? what.file : null;
  const name = file ? nameOf(file) : what;
  const video = element('video', { autoplay: false, playsInline: true, id: 'video' });
  const back = iconButton('back', 'back', file ? 'Back to the file' : 'Back to the library');
  back.addEventListener('click', goHome);
  const title = element('span', { className: 'title', textContent: name });
  const top = element('div', { className: 'controls top' }, back, title);
  const stage = element('div', { className: 'stage' }, video);
  const playButton = iconButton('toggle', 'play', 'Play');
  const timeText = element('span', { className: 'time', textContent: '00:00 / 00:00' });
  const muteButton = iconButton('mute', 'sound', 'Mute');
  const volume = element('input', { type: 'range', className: 'volume', min: 0, max: 1, step: 0.05, value: 1 });
  volume.setAttribute('aria-label', 'Volume');
  const fullButton = iconButton('full', 'full', 'Full screen');
  const root = element('div', { className: 'player' }, stage, top);
  document.body.append(root);
  document.body.classList.add('playing');
  const state = {
    name, file, hls: null, root, video, stage, timeText, kind: file ? 'direct' : wantedPlayer(video), fatal: null, made: [], duration: 0,
    complete: false, started: false, lastSave: 0, savedAt: null, dragTo: null, listeners: [], startPosition: 0,
    thumbs: [], thumbsTimer: null, idleTimer: null, restartTimer: null, restarts: 0, movie: null, waiters: [],
    attached: false, stalled: false, closed: false, manifestParsed: false, loadStopped: false, partMissing: false,
    lastSubtitle: null, source: null, listen: null, poke: () => {}, unsubscribe: () => {}, restart: () => {},
  };
  current = state;
  window.reelbeamPlayer = state;
  const listen = (target, type, handler, capture = false) => {
    target.addEventListener(type, handler, capture);
    state.listeners.push([target, type, handler, capture]);
  };
  state.listen = listen;

  stage.append(makeSpinner(state), makeMessage(state), makeReconnectNotice(state));
  const bar = makeSeekBar(state);
  const subtitles = makeSubtitleMenu(state);
  const audio = makeAudioMenu(state);
  audio.hidden = true;
  const menus = [subtitles, audio];
  state.refreshSubtitles = () => subtitles.refresh();
  root.append(element('div', { className: 'controls bottom' },
    element('div', { className: 'row seek-row' }, bar, timeText),
    element('div', { className: 'row button-row' }, playButton, muteButton, volume, element('span', { className: 'spacer' }),
      subtitles, audio, fullButton)));

  // The controls: shown on any input, hidden again after IdleMs while the
  // movie plays, unless a menu, a message or the resume question is up.
  const hideIfIdle = () => {
    if (state.closed) return;
    const keep = video.paused || !state.attached || state.saying() || state.dragTo !== null
      || menus.some((m) => m.isOpen()) || stage.querySelector('#resume-box');
    if (keep) state.idleTimer = setTimeout(hideIfIdle, IdleMs);
    else root.classList.add('idle');
  };
  state.poke = () => {
    root.classList.remove('idle');
    clearTimeout(state.idleTimer);
    state.idleTimer = setTimeout(hideIfIdle, IdleMs);
  };
  state.poke();
  // A touch while the controls are hidden only brings them back: it
  // reaches neither the hidden control under it nor the picture. A mouse
  // brings them back as it moves, and the control under it (the seek bar's
  // preview) answers at once; a click on the picture plays or pauses.
  let tapShows = false;
  let pointerType = 'mouse';
  root.addEventListener('pointerdown', (event) => {
    pointerType = event.pointerType;
    tapShows = root.classList.contains('idle') && pointerType !== 'mouse';
    state.poke();
    if (tapShows) event.stopPropagation();
  }, true);
  root.addEventListener('click', (event) => {
    if (!tapShows) return;
    tapShows = false;
    event.stopPropagation();
    event.preventDefault();
  }, true);
  root.addEventListener('pointermove', (event) => { if (event.pointerType !== 'touch') state.poke(); });

  const toggle = () => {
    if (!state.attached) return;
    if (video.paused || video.ended) video.play().catch(() => {});
    else video.pause();
  };
  playButton.addEventListener('click', toggle);
  video.addEventListener('click', () => {
    if (pointerType !== 'touch') toggle();
    else if (!video.paused) root.classList.add('idle');
  });
  const toggleMute = () => { video.muted = !video.muted; };
  const changeVolume = (step) => {
    video.volume = Math.max(0, Math.min(1, Math.round((video.volume + step) * 100) / 100));
    if (step > 0) video.muted = false;
  };
  muteButton.addEventListener('click', toggleMute);
  volume.addEventListener('input', () => {
    video.volume = Number(volume.value);
    video.muted = video.volume === 0;
  });
  video.addEventListener('volumechange', () => {
    const silent = video.muted || video.volume === 0;
    setIcon(muteButton, silent ? 'muted' : 'sound', video.muted ? 'Unmute' : 'Mute');
    volume.value = String(video.muted ? 0 : video.volume);
  });
  const toggleFullScreen = () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (root.requestFullscreen) root.requestFullscreen().catch(() => {});
    else if (video.webkitEnterFullscreen) video.webkitEnterFullscreen();
  };
  fullButton.addEventListener('click', toggleFullScreen);
  listen(document, 'fullscreenchange', () => {
    const full = document.fullscreenElement === root;
    setIcon(fullButton, full ? 'leave' : 'full', full ? 'Leave full screen' : 'Full screen');
  });
  const showPlaying = () => {
    setIcon(playButton, video.paused ? 'play' : 'pause', video.paused ? 'Play' : 'Pause');
    state.poke();
  };
  video.addEventListener('play', showPlaying);
  video.addEventListener('pause', showPlaying);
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

  // The keys, wherever the focus is in the player, but not while typing.
  // Space is taken on its way down, so a focused button does not also
  // take it as a click when it comes up.
  const typing = (node) => node instanceof Element && (node.isContentEditable || node.matches('textarea, select')
    || (node.matches('input') && !['range', 'checkbox', 'radio', 'button'].includes(node.type)));
  let spaceTaken = false;
  listen(document, 'keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || typing(event.target)) return;
    state.poke();
    const target = event.target instanceof Element ? event.target : document.body;
    if (event.key === 'Escape') {
      const open = menus.find((m) => m.isOpen());
      if (open) open.close(true);
      else goHome();
      event.preventDefault();
      return;
    }
    // The resume question, the menus and the message take their own keys.
    if (target.closest('#resume-box, [role="menu"], #player-message')) return;
    const onVolume = target === volume;
    switch (event.key) {
      case ' ': toggle(); spaceTaken = true; break;
      case 'ArrowLeft': case 'ArrowRight':
        if (onVolume) return;
        state.seekTo(video.currentTime + (event.key === 'ArrowLeft' ? -KeyStepSeconds : KeyStepSeconds));
        break;
      case 'ArrowUp': case 'ArrowDown':
        if (onVolume) return;
        changeVolume(event.key === 'ArrowUp' ? VolumeStep : -VolumeStep);
        break;
      case 'f': case 'F': toggleFullScreen(); break;
      case 'm': case 'M': toggleMute(); break;
      case 'c': case 'C': toggleSubtitles(state); subtitles.refresh(); break;
      default: return;
    }
    event.preventDefault();
  });
  listen(document, 'keyup', (event) => {
    if (event.key !== ' ' || !spaceTaken) return;
    spaceTaken = false;
    event.preventDefault();
  });

  // The movie as the live listing has it: the made parts, its state, and
  // whoever waits for its next entry.
  const hear = (movie) => {
    if (movie) {
      state.movie = movie;
      state.made = movie.made || state.made;
      if (movie.duration > 0) state.duration = movie.duration;
      state.complete = movie.state === 'complete';
      state.drawBar();
      state.updateSpinner();
      // Made again after a Retry: the missing part is asked for once more.
      if (state.partMissing && movie.state !== 'failed') {
        state.partMissing = false;
        state.unsay('part');
        state.restart();
      }
    } else if (state.attached) {
      state.say({ kind: 'missing', text: 'This movie was deleted from the library.', urgent: true,
        actions: [backAction] });
    }
    const waiters = state.waiters.splice(0);
    for (const resolve of waiters) resolve(movie);
  };
  state.unsubscribe = live.subscribe((event) => {
    if (state.closed) return;
    if (event.type === 'listing') {
      if (!file) hear((event.listing.movies || []).find((m) => m.name === name) || null);
    } else if (event.type === 'offline') state.showOffline(true);
    else if (event.type === 'online') {
      state.showOffline(false);
      // Back: loading goes on from where the picture is, at once.
      if (!state.hls && state.attached) {
        if (state.loadStopped) { state.unsay('fatal'); state.restart(); }
      } else if (state.hls && !state.partMissing && (state.loadStopped || video.readyState < 3 || !state.manifestParsed)) {
        state.restarts = 0;
        state.unsay('fatal');
        state.restart();
      }
    }
  });
  state.drawBar();
  if (file) {
    await startFile(state, { subtitles, audio });
    if (!state.closed) bar.focus();
    return;
  }

  let movie = null;
  try {
    movie = (await api.movies()).movies.find((m) => m.name === name) || null;
  } catch (e) {
    if (e.unreachable) state.showOffline(true);
    movie = await nextEntry(state);
  }
  movie = await untilPlayable(state, movie);
  if (!movie || state.closed) return;
  hear(movie);
  const playlist = movie.stream || movie.playlist || `/api/movies/${encodeURIComponent(name)}/stream.m3u8`;
  // The master playlist adds the subtitle tracks to the same stream.
  const source = movie.master || playlist;
  state.source = source;
  followThumbnails(state, () => state.movie);
  const saved = movie.position || 0;
  if (resumable(saved, state.duration)) {
    state.startPosition = await askWhereToStart(state, saved);
    if (state.closed) return;
  }
  // Saves count from here: the position asked for is where the viewer is.
  video.autoplay = true;

  if (state.kind === 'native') {
    // A browser's own player, given a playlist that is still growing (a
    // movie made for a phone), starts near its newest segment and has been
    // seen to leave a segment out when the playlist ends, so it gets such a
    // movie once it is complete. A movie made for this page has its whole
    // playlist at once.
    while (!movie.stream && movie.state !== 'complete' && movie.state !== 'failed') {
      state.say({ kind: 'waiting', text: 'Making the movie: this browser plays it once it is whole.', actions: [] });
      movie = await nextEntry(state);
      if (state.closed) return;
      if (!movie) { await untilPlayable(state, movie); return; }
    }
    state.unsay('waiting');
    attachSource(state, source, { subtitles, audio });
    bar.focus();
    return;
  }
  let Hls;
  try {
    Hls = await loadHlsJs();
  } catch (e) {
    state.fatal = e.message;
    giveUp(state, () => location.reload());
    return;
  }
  if (state.closed) return;
  if (!Hls.isSupported()) {
    state.fatal = 'this browser has neither HLS nor Media Source Extensions';
    state.say({ kind: 'fatal', text: 'This browser cannot play these movies.', urgent: true, actions: [] });
    return;
  }
  startHlsJs(state, Hls, { subtitles, audio });
  bar.focus();
}

// The browser's own player on `source` (an HLS playlist, or a file played
// as it is), from state.startPosition, with the tracks it finds. A media
// error says so; `cannotPlay` (when given) answers a source the browser
// turns down.
function attachSource(state, source, { subtitles, audio }, cannotPlay = null) {
  const { video, listen } = state;
  if (state.startPosition > 0)
    video.addEventListener('loadedmetadata', () => { video.currentTime = state.startPosition; }, { once: true });
  const tracks = video.textTracks;
  listen(tracks, 'addtrack', () => { applyRememberedSubtitle(state); subtitles.refresh(); });
  listen(tracks, 'change', () => subtitles.refresh());
  if (video.audioTracks) {
    listen(video.audioTracks, 'addtrack', () => audio.refresh());
    listen(video.audioTracks, 'change', () => audio.refresh());
  }
  video.addEventListener('error', () => {
    if (state.closed) return;
    const error = video.error;
    state.loadStopped = true;
    state.fatal = error ? error.message || `media error ${error.code}` : 'media error';
    // Turned down before a frame was shown: not a passing fault.
    if (cannotPlay && error && error.code === error.MEDIA_ERR_SRC_NOT_SUPPORTED && !state.started) {
      cannotPlay();
      return;
    }
    if (!live.isReachable()) return;
    giveUp(state, () => { state.fatal = null; state.restart(); });
  });
  state.restart = () => {
    state.loadStopped = false;
    if (video.error || video.readyState < 3) {
      const at = video.currentTime;
      video.addEventListener('loadedmetadata', () => { video.currentTime = at; }, { once: true });
      video.load();
    }
  };
  state.attached = true;
  video.src = source;
}

// A file played as it is: the whole length is there at once (no made lane
// to wait for), and where it was left comes from the server's positions.
async function startFile(state, menus) {
  const { file } = state;
  state.complete = true;
  let saved = 0;
  try {
    const [positions, media] = await Promise.all([api.filePositions(), api.media(file).catch(() => null)]);
    const entry = (positions.files || []).find((f) => f.file === file);
    if (media && media.duration > 0) state.duration = media.duration;
    if (entry) saved = entry.position || 0;
  } catch (e) {
    if (e.unreachable) state.showOffline(true);
  }
  if (state.closed) return;
  state.made = state.duration > 0 ? [[0, state.duration]] : [];
  state.drawBar();
  if (resumable(saved, state.duration)) {
    state.startPosition = await askWhereToStart(state, saved);
    if (state.closed) return;
  }
  state.video.autoplay = true;
  attachSource(state, `/api/file?file=${encodeURIComponent(file)}`, menus, () => {
    state.say({
      kind: 'fatal', text: 'This browser cannot play this file as it is. Make a movie of it to play it here.', urgent: true,
      actions: [{ text: 'Make a movie', className: 'make-movie', run: goHome }],
    });
  });
  state.updateSpinner();
}

// Loading stopped for good: says so with Try again and Back.
function giveUp(state, again) {
  state.say({
    kind: 'fatal', text: 'The movie stopped loading. Try again, or go back and play it later.', urgent: true,
    actions: [
      { text: 'Try again', className: 'try-again', run: () => { state.restarts = 0; state.unsay('fatal'); again(); } },
      backAction,
    ],
  });
}

function startHlsJs(state, Hls, { subtitles, audio }) {
  const { video } = state;
  const patient = (firstByteMs, loadMs) => ({
    default: {
      maxTimeToFirstByteMs: firstByteMs, maxLoadTimeMs: loadMs,
      timeoutRetry: { maxNumRetry: 4, retryDelayMs: 0, maxRetryDelayMs: 0 },
      errorRetry: { maxNumRetry: 6, retryDelayMs: 1000, maxRetryDelayMs: 8000 },
    },
  });
  // A playlist without its end tag (a phone's movie still being made) is
  // played from the start, as a recording, not from its newest segment.
  // The player holds at most a minute ahead of the picture: enough to ride
  // out a short stall, and little for a phone's memory.
  const hls = new Hls({
    startPosition: state.startPosition, liveSyncDurationCount: 1e6, liveDurationInfinity: false,
    maxBufferLength: 30, maxMaxBufferLength: AheadSeconds,
    fragLoadPolicy: patient(SegmentFirstByteMs, 120000),
    manifestLoadPolicy: patient(SegmentFirstByteMs, 60000),
    playlistLoadPolicy: patient(SegmentFirstByteMs, 60000),
  });
  state.hls = hls;

  // Loads again from where the picture is (the playlist first, when it
  // never came).
  state.restart = () => {
    clearTimeout(state.restartTimer);
    if (state.closed) return;
    state.loadStopped = false;
    state.fatal = null;
    if (!state.manifestParsed) hls.loadSource(state.source);
    else hls.startLoad(video.currentTime);
  };
  // A part of a failed movie that was never made: asked for once, never
  // again and again. Said at once when the picture needs it, else when
  // the picture gets there.
  const sayPartMissing = () => {
    if (!state.partMissing || state.saying() === 'part') return;
    const movie = state.movie;
    const actions = [backAction];
    if (movie && movie.retry) actions.unshift(retryAction(state, movie));
    state.say({ kind: 'part', text: `This part was not made: ${reasonOf(movie)}`, urgent: true, actions });
  };
  video.addEventListener('waiting', sayPartMissing);
  video.addEventListener('seeking', () => {
    if (!state.partMissing) return;
    if (isMade(state.made, video.currentTime)) {
      // Back into what was made: it plays from there.
      state.partMissing = false;
      state.unsay('part');
      state.restart();
    } else sayPartMissing();
  });
  hls.on(Hls.Events.FRAG_LOADED, () => { state.restarts = 0; });
  hls.on(Hls.Events.MANIFEST_PARSED, () => { state.manifestParsed = true; });
  hls.on(Hls.Events.ERROR, (event, data) => {
    if (state.closed) return;
    const movie = state.movie;
    const fragment = data.frag && (data.details === Hls.ErrorDetails.FRAG_LOAD_ERROR || data.details === Hls.ErrorDetails.FRAG_LOAD_TIMEOUT);
    if (fragment && movie && movie.state === 'failed' && !isMade(state.made, data.frag.start + 0.1)) {
      hls.stopLoad();
      state.loadStopped = true;
      state.partMissing = true;
      if (!isMade(state.made, video.currentTime) || video.readyState < 3) sayPartMissing();
      return;
    }
    if (!data.fatal) return;
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR && state.restarts < RestartTries) {
      state.restarts += 1;
      hls.recoverMediaError();
      return;
    }
    state.loadStopped = true;
    // While the server is gone "Reconnecting…" shows, and loading goes on
    // once the listing says it is back; a try that finds it gone does not
    // count.
    if (!live.isReachable()) return;
    if (state.restarts < RestartTries) {
      state.restartTimer = setTimeout(() => { if (live.isReachable()) state.restart(); }, RestartFirstMs * 2 ** state.restarts);
      state.restarts += 1;
      return;
    }
    state.fatal = data.details || 'playback error';
    giveUp(state, state.restart);
  });
  // hls.js picks its own track right after it lists them; the tab's choice
  // is applied once it has.
  hls.on(Hls.Events.SUBTITLE_TRACKS_UPDATED, () => setTimeout(() => {
    if (state.closed) return;
    applyRememberedSubtitle(state);
    subtitles.refresh();
  }, 0));
  hls.on(Hls.Events.SUBTITLE_TRACK_SWITCH, () => { if (!state.closed) subtitles.refresh(); });
  hls.on(Hls.Events.AUDIO_TRACKS_UPDATED, () => { if (!state.closed) audio.refresh(); });
  hls.on(Hls.Events.AUDIO_TRACK_SWITCHED, () => { if (!state.closed) audio.refresh(); });
  state.attached = true;
  hls.loadSource(state.source);
  hls.attachMedia(video);
  state.updateSpinner();
}
