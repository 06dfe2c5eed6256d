// What the player says in words over the picture: the message of a movie
// that cannot play now (waiting for its turn, failed, a part not made, not
// in the library) with the next step as buttons; "Reconnecting…" while the
// server cannot be reached; and the spinner while a frame is awaited.
import { element } from './dom.js';
import { isMade } from './playerseek.js';

// "1st", "2nd", "3rd", "4th", "11th", "21st".
export function ordinal(n) {
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? 'th' : ({ 1: 'st', 2: 'nd', 3: 'rd' }[n % 10] || 'th');
  return `${n}${suffix}`;
}

// A queued movie's line: its place when the listing gives it.
export function waitingText(movie) {
  const place = movie && Number.isInteger(movie.queuePlace) && movie.queuePlace > 0 ? movie.queuePlace : null;
  return place ? `Waiting for its turn (${ordinal(place)} in the queue)` : 'Waiting for its turn';
}

// The message box over the stage: state.say({ kind, text, urgent, actions })
// shows it (actions: [{ text, className, run }]), state.unsay(kind) takes it
// away when it is still the one of that kind, state.saying() gives the kind
// shown or null.
export function makeMessage(state) {
  const text = element('p', { className: 'message-text' });
  const actions = element('div', { className: 'message-actions' });
  const box = element('div', { className: 'message', id: 'player-message', hidden: true }, text, actions);
  let kind = null;
  state.say = ({ kind: newKind, text: words, urgent = false, actions: buttons = [] }) => {
    kind = newKind;
    box.dataset.kind = newKind;
    box.setAttribute('role', urgent ? 'alert' : 'status');
    text.textContent = words;
    actions.replaceChildren(...buttons.map(({ text: label, className, run }) => {
      const button = element('button', { className, textContent: label });
      button.addEventListener('click', run);
      return button;
    }));
    box.hidden = false;
    state.updateSpinner();
    state.poke();
  };
  state.unsay = (oldKind) => {
    if (kind === null || (oldKind && kind !== oldKind)) return;
    kind = null;
    delete box.dataset.kind;
    box.hidden = true;
    actions.replaceChildren();
    state.updateSpinner();
    state.poke();
  };
  state.saying = () => kind;
  return box;
}

// "Reconnecting…" along the top while the server cannot be reached; the
// picture goes on from what the player holds meanwhile.
export function makeReconnectNotice(state) {
  const notice = element('div', { className: 'notice', id: 'player-reconnecting', hidden: true });
  notice.setAttribute('role', 'alert');
  state.showOffline = (offline) => {
    notice.textContent = offline ? 'Reconnecting…' : '';
    notice.hidden = !offline;
    state.poke();
  };
  return notice;
}

// The spinner: shown while the player waits for a frame (its start, a
// seek until the new frame, a stall), never while a message stands in for
// the picture. Over a part the server still has to make it says so.
export function makeSpinner(state) {
  const ring = element('div', { className: 'ring' });
  ring.setAttribute('aria-hidden', 'true');
  const words = element('span', { className: 'spinner-text' });
  const box = element('div', { className: 'spinner', id: 'player-spinner', hidden: true }, ring, words);
  box.setAttribute('role', 'status');
  const { video } = state;
  state.updateSpinner = () => {
    const awaiting = state.attached && !state.saying() && !video.ended
      && (video.seeking || video.readyState < 2 || (state.stalled && !video.paused));
    const making = awaiting && state.movie && state.movie.state === 'transcoding' && !isMade(state.made, video.currentTime);
    const label = making ? 'Making this part…' : 'Loading';
    if (words.textContent !== label) words.textContent = label;
    words.classList.toggle('quiet', !making);
    box.hidden = !awaiting;
  };
  for (const type of ['loadstart', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'seeking', 'seeked',
    'pause', 'play', 'emptied', 'ended'])
    video.addEventListener(type, state.updateSpinner);
  video.addEventListener('waiting', () => { state.stalled = true; state.updateSpinner(); });
  video.addEventListener('playing', () => { state.stalled = false; state.updateSpinner(); });
  // A stall ends when the time moves on again.
  let last = -1;
  video.addEventListener('timeupdate', () => {
    if (state.stalled && !video.seeking && video.currentTime !== last && video.readyState >= 3) state.stalled = false;
    last = video.currentTime;
    state.updateSpinner();
  });
  return box;
}
