// The JSON API of the server that serves this page. Changes are sent as
// JSON, which the server requires.

export class ApiError extends Error {}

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
    throw new ApiError('The server cannot be reached. Is Reelbeam still running?');
  }
  let data = null;
  try { data = await answer.json(); } catch (e) { /* no JSON body */ }
  if (!answer.ok) {
    const reason = data && data.errorMessage ? data.errorMessage : answer.statusText;
    throw new ApiError(`${reason} (${answer.status})`);
  }
  return data;
}

export const movies = () => call('GET', '/api/movies');
// With a file, each preset says whether it would copy that file's streams.
export const presets = (file) => call('GET', file ? `/api/presets?file=${encodeURIComponent(file)}` : '/api/presets');
export const browse = (dir) => call('GET', dir ? `/api/browse?dir=${encodeURIComponent(dir)}` : '/api/browse');
export const create = (file, preset) => call('POST', '/api/movies', { file, preset });
export const remove = (name) => call('DELETE', `/api/movies/${encodeURIComponent(name)}`);
