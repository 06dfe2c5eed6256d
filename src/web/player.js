// The player: the movie's playlist in a full-window video element. The
// browser's own HLS player where it has one (Safari, iOS, newer Chromium),
// hls.js otherwise; "?player=native" or "?player=hlsjs" in the page's
// address chooses one. A movie that is still being transcoded plays from
// its start and follows the transcode to its end.

let current = null;

function wantedPlayer(video) {
  const choice = new URLSearchParams(location.search).get('player');
  if (choice === 'native' || choice === 'hlsjs') return choice;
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

export function closePlayer() {
  if (!current) return;
  const { hls, root, video } = current;
  current = null;
  if (hls) hls.destroy();
  video.removeAttribute('src');
  video.load();
  root.remove();
  document.body.classList.remove('playing');
}

export async function showPlayer(name, showError) {
  closePlayer();
  const playlist = `/${encodeURIComponent(name)}/stream.m3u8`;
  const video = document.createElement('video');
  video.controls = true;
  video.autoplay = true;
  video.playsInline = true;
  video.id = 'video';
  const back = document.createElement('button');
  back.textContent = '← Library';
  back.addEventListener('click', () => { location.hash = '#/library'; });
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = name;
  const controls = document.createElement('div');
  controls.className = 'controls';
  controls.append(back, title);
  const root = document.createElement('div');
  root.className = 'player';
  root.append(controls, video);
  document.body.append(root);
  document.body.classList.add('playing');
  const state = { hls: null, root, video, kind: wantedPlayer(video), fatal: null };
  current = state;
  window.reelbeamPlayer = state;

  const fail = (message) => {
    state.fatal = message;
    showError(`The movie cannot be played: ${message}`);
    location.hash = '#/library';
  };
  video.addEventListener('error', () => {
    if (current === state && state.kind === 'native')
      fail(video.error ? video.error.message || `media error ${video.error.code}` : 'media error');
  });
  document.addEventListener('keydown', function keys(event) {
    if (current !== state) { document.removeEventListener('keydown', keys); return; }
    if (event.target !== video && event.key === ' ') { event.preventDefault(); video.paused ? video.play() : video.pause(); }
    if (event.key === 'Escape') location.hash = '#/library';
    if (event.key === 'f') video.requestFullscreen?.();
  });

  if (state.kind === 'native') {
    // A browser's own player, given a playlist that is still growing,
    // starts near its newest segment and has been seen to leave a segment
    // out when the playlist ends, so it gets the movie once its playlist is
    // complete; hls.js plays while the transcode runs.
    title.textContent = `${name} (preparing…)`;
    for (;;) {
      let text = '';
      try { text = await (await fetch(playlist, { cache: 'no-store' })).text(); } catch (e) { /* retried */ }
      if (current !== state) return;
      if (text.includes('#EXT-X-ENDLIST')) break;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    title.textContent = name;
    video.src = playlist;
    video.focus();
    return;
  }
  let Hls;
  try {
    Hls = await loadHlsJs();
  } catch (e) { fail(e.message); return; }
  if (current !== state) return;
  if (!Hls.isSupported()) { fail('this browser has neither HLS nor Media Source Extensions'); return; }
  // A playlist without its end tag is still growing: play it from the
  // start, as a recording, not from its newest segment.
  const hls = new Hls({ startPosition: 0, liveSyncDurationCount: 1e6, liveDurationInfinity: false });
  state.hls = hls;
  hls.on(Hls.Events.ERROR, (event, data) => {
    if (!data.fatal) return;
    if (data.type === Hls.ErrorTypes.NETWORK_ERROR) { hls.startLoad(); return; }
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR) { hls.recoverMediaError(); return; }
    fail(data.details || 'playback error');
  });
  hls.loadSource(playlist);
  hls.attachMedia(video);
  video.focus();
}
