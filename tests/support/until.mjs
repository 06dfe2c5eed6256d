// Waits, within a bound, for what a person would see: asks `check` again
// every `everyMs` until it gives something true, and gives that back; throws
// once `timeoutMs` has passed. With `tolerant`, a check that throws (a page
// whose server is away) counts as not yet.
export async function until(what, check, timeoutMs, { everyMs = 250, tolerant = false } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = tolerant ? await check().catch(() => null) : await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}
