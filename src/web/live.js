// The movie listing as it is now, followed for the whole page: one request
// at a time, held by the server until the listing differs from the one the
// page has ("?wait=1" with If-None-Match), so that a movie created, made,
// moved along or deleted from any device shows within a second, and an
// open page that sees no change costs the server one idle connection.
//
// Everyone who shows the listing subscribes; the follower runs while
// someone does. When the server cannot be reached, the subscribers hear
// it, and the follower tries again, less and less often up to
// RetryMaxMs, and says so once it is back.

// How long the follower waits before it asks again after a failure: it
// doubles from RetryFirstMs up to RetryMaxMs.
const RetryFirstMs = 500;
const RetryMaxMs = 5000;

const listeners = new Set();
let latest = null;
let tag = null;
let running = false;
let reachable = true;
let controller = null;
let wakeUp = null;

function tell(event) {
  for (const listener of [...listeners]) {
    try { listener(event); } catch (e) { console.error(e); }
  }
}

function setReachable(now) {
  if (reachable === now) return;
  reachable = now;
  tell({ type: now ? 'online' : 'offline' });
}

const pause = (ms) => new Promise((resolve) => {
  const timer = setTimeout(resolve, ms);
  wakeUp = () => { clearTimeout(timer); resolve(); };
});

async function follow() {
  let retryMs = RetryFirstMs;
  while (listeners.size) {
    controller = new AbortController();
    const headers = tag ? { 'If-None-Match': tag } : {};
    let answer = null;
    let aborted = false;
    try {
      answer = await fetch(tag ? '/api/movies?wait=1' : '/api/movies', { headers, cache: 'no-store', signal: controller.signal });
    } catch (e) { aborted = e.name === 'AbortError'; }
    if (!listeners.size) break;
    // refresh(): asked again at once, with no tag.
    if (aborted) continue;
    if (answer && (answer.status === 200 || answer.status === 304)) {
      let data = null;
      if (answer.status === 200) {
        try { data = await answer.json(); } catch (e) { data = null; }
      }
      if (answer.status === 304 || data) {
        retryMs = RetryFirstMs;
        setReachable(true);
        if (data) {
          tag = answer.headers.get('ETag');
          latest = data;
          tell({ type: 'listing', listing: data });
        }
        continue;
      }
    }
    // Not reachable, or an answer that is not the listing: asked again
    // after a pause that grows, never in a tight loop.
    setReachable(answer !== null && answer.status < 500);
    if (answer !== null && answer.status < 500) tell({ type: 'error', status: answer.status });
    await pause(retryMs);
    retryMs = Math.min(RetryMaxMs, retryMs * 2);
  }
  running = false;
}

// Calls listener({type: 'listing', listing}) with each new listing (at once
// with the latest one, if the page has it), {type: 'offline'} when the
// server cannot be reached, {type: 'online'} when it can again, and
// {type: 'error', status} for a refusal. Returns the unsubscribe function.
export function subscribe(listener) {
  listeners.add(listener);
  if (latest) listener({ type: 'listing', listing: latest });
  if (!reachable) listener({ type: 'offline' });
  if (!running) {
    running = true;
    follow();
  }
  return () => {
    listeners.delete(listener);
    if (!listeners.size && controller) controller.abort();
  };
}

// Asks at once, without waiting for the server's next change: after this
// page changed something itself (a create, a delete), or when the server
// is thought to be back.
export function refresh() {
  if (controller) controller.abort();
  if (wakeUp) wakeUp();
  tag = null;
}

// The latest listing the page has, or null.
export const current = () => latest;
// Whether the last request reached the server.
export const isReachable = () => reachable;
