// The JSON API of the server that serves this page. Changes are sent as
// JSON, which the server requires.

// A refusal or a failure to reach the server: the server's own words (no
// status code: the page says what to do next), its HTTP status (0 when the
// server could not be reached) and its "error" code, when it gave one.
export class ApiError extends Error {
  constructor(message, status = 0, code = null) {
    super(message);
    this.status = status;
    this.code = code;
  }

  get unreachable() { return this.status === 0; }
}

// The server could not be reached at all.
export const unreachableError = () => new ApiError('The server cannot be reached. Is Reelbeam still running?', 0);

// The ApiError of an answer that is not ok, in the server's own words.
export async function refusalOf(answer) {
  let data = null;
  try { data = await answer.json(); } catch (e) { /* no JSON body */ }
  const reason = (data && (data.errorMessage || data.error)) || answer.statusText;
  return new ApiError(reason, answer.status, (data && data.error) || null);
}

async function call(method, path, body) {
  const options = { method, headers: {} };
  if (method !== 'GET') {
    options.headers['Content-Type'] = 'application/json';
    if (body !== undefined) options.body = JSON.stringify(body);
  }
  let answer;
  try {
    answer = await fetch(path, options);
  } catch (e) {
    throw unreachableError();
  }
  if (!answer.ok) throw await refusalOf(answer);
  try { return await answer.json(); } catch (e) { return null; /* no JSON body */ }
}

export const movies = () => call('GET', '/api/movies');
// With a file, each preset says whether it would copy that file's streams.
export const presets = (file) => call('GET', file ? `/api/presets?file=${encodeURIComponent(file)}` : '/api/presets');
export const browse = (dir) => call('GET', dir ? `/api/browse?dir=${encodeURIComponent(dir)}` : '/api/browse');
// What a video file holds: duration, picture, audio and subtitle streams,
// and the subtitle files beside it.
export const media = (file) => call('GET', `/api/media?file=${encodeURIComponent(file)}`);
// `choices` may carry "audio" and "burnSubtitle" (stream indexes); they are
// sent only when given, so that a plain create stays a plain create.
export const create = (file, preset, choices = {}) => {
  const body = { file, preset };
  if (Number.isInteger(choices.audio)) body.audio = choices.audio;
  if (Number.isInteger(choices.burnSubtitle)) body.burnSubtitle = choices.burnSubtitle;
  return call('POST', '/api/movies', body);
};
// The poster of a video file as Browse lists it, and of a movie.
export const posterAddress = (file) => `/api/poster?file=${encodeURIComponent(file)}`;
export const moviePosterAddress = (name) => `/api/movies/${encodeURIComponent(name)}/poster.jpg`;
export const remove = (name) => call('DELETE', `/api/movies/${encodeURIComponent(name)}`);
// Makes a failed movie again, keeping what it has; the listing gives the
// address ("retry") of each movie that can be retried.
export const retry = (address) => call('POST', address, {});
// Where the player left a movie, and a file played as it is; a position of
// 0 takes it off "Continue watching".
export const saveMoviePosition = (name, seconds) =>
  call('PUT', `/api/movies/${encodeURIComponent(name)}/position`, { position: seconds });
export const saveFilePosition = (file, seconds) =>
  call('PUT', `/api/file/position?file=${encodeURIComponent(file)}`, { position: seconds });
// The files played as they are, with where each was left, newest first.
export const filePositions = () => call('GET', '/api/positions');
