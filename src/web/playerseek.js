// The player's seek bar: a slider over the whole duration with the parts
// already made (a lane of their own under the track), the buffered part and
// the played part drawn on it, and above it the preview picture of the time
// under the pointer from the movie's thumbnail track (a WebVTT file of
// sprite tiles).
import { element, formatTime } from './dom.js';

// Arrow keys on the seek bar move this far.
export const KeyStepSeconds = 10;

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

// Whether the made ranges hold the time.
export function isMade(made, seconds) {
  return (made || []).some(([a, b]) => seconds >= a - 0.05 && seconds < b);
}

// The duration the bar spans: the video's once it knows it, else the
// listing's.
export function barDuration(state) {
  const { video } = state;
  return Number.isFinite(video.duration) && video.duration > 0 ? video.duration : state.duration || 0;
}

// Builds the bar; sets state.drawBar, state.seekTo and state.showPreview.
export function makeSeekBar(state) {
  const made = element('div', { className: 'made' });
  const buffered = element('div', { className: 'buffered' });
  const played = element('div', { className: 'played' });
  const thumb = element('div', { className: 'thumb' });
  const picture = element('div', { className: 'picture', hidden: true });
  const at = element('span', { className: 'at' });
  const preview = element('div', { className: 'preview', id: 'seek-preview', hidden: true }, picture, at);
  preview.setAttribute('aria-hidden', 'true');
  const track = element('div', { className: 'track' }, buffered, played, thumb, made, preview);
  const bar = element('div', { className: 'seekbar', id: 'seekbar', tabIndex: 0 }, track);
  bar.setAttribute('role', 'slider');
  bar.setAttribute('aria-label', 'Seek');
  bar.setAttribute('aria-valuemin', '0');
  const { video } = state;
  const duration = () => barDuration(state);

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
    if (!(d > 0) || !state.attached) return;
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
  // As a slider: every arrow moves along the bar, Home and End go to its ends.
  bar.addEventListener('keydown', (event) => {
    const steps = { ArrowLeft: -KeyStepSeconds, ArrowDown: -KeyStepSeconds, ArrowRight: KeyStepSeconds, ArrowUp: KeyStepSeconds };
    if (event.key in steps) seekTo(video.currentTime + steps[event.key]);
    else if (event.key === 'Home') seekTo(0);
    else if (event.key === 'End') seekTo(duration());
    else return;
    event.preventDefault();
    event.stopPropagation();
    state.poke();
  });
  state.seekTo = seekTo;
  return bar;
}

// Fetches the movie's thumbnail track, again every few seconds while it is
// not there yet and the movie is being made, and a few more times once it
// is over. `entry()` is the movie's latest listing entry.
const ThumbsEveryMs = 4000;
const ThumbsTriesWhenDone = 3;

export function followThumbnails(state, entry) {
  let triesLeft = ThumbsTriesWhenDone;
  const attempt = async () => {
    if (state.closed) return;
    const movie = entry();
    const over = !movie || movie.state === 'complete' || movie.state === 'failed';
    if (movie && movie.thumbnails) {
      try {
        const answer = await fetch(movie.thumbnails, { cache: 'no-store' });
        if (answer.ok) {
          const cues = parseThumbnails(await answer.text(), movie.thumbnails);
          if (state.closed) return;
          if (cues.length) { state.thumbs = cues; return; }
        }
      } catch (e) { /* tried again below */ }
    }
    if (over && --triesLeft < 0) return;
    state.thumbsTimer = setTimeout(attempt, ThumbsEveryMs);
  };
  attempt();
}
