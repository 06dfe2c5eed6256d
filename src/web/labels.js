// How streams are named on the page: languages, audio and subtitle tracks.

// A stream's language as a name ("eng" -> "English"), or null when the
// file does not say.
export function languageName(code) {
  if (!code || code === 'und') return null;
  try {
    const name = new Intl.DisplayNames(['en'], { type: 'language' }).of(code);
    return name && name !== 'root' ? name : code;
  } catch (e) { return code; }
}

const channelNames = { 1: 'mono', 2: 'stereo', 6: '5.1', 8: '7.1' };

// "English (Commentary) · AAC · stereo"
export function audioLabel(track) {
  const language = languageName(track.language) || 'Unknown language';
  const parts = [track.title ? `${language} (${track.title})` : language];
  if (track.codec) parts.push(track.codec.toUpperCase());
  if (track.channels > 0) parts.push(channelNames[track.channels] || `${track.channels} channels`);
  return parts.join(' · ');
}

// Subtitle formats by the names people know them by.
const subtitleFormats = {
  subrip: 'SRT', srt: 'SRT', ass: 'ASS', ssa: 'SSA', mov_text: 'Timed text', webvtt: 'WebVTT', vtt: 'WebVTT',
  hdmv_pgs_subtitle: 'PGS', dvd_subtitle: 'VobSub', dvb_subtitle: 'DVB',
};
export const subtitleFormat = (codec) => subtitleFormats[codec] || String(codec || '').toUpperCase();

// "English (Forced) · SRT"
export function subtitleLabel(track) {
  const language = languageName(track.language) || 'Unknown language';
  const parts = [track.title ? `${language} (${track.title})` : language];
  if (track.codec) parts.push(subtitleFormat(track.codec));
  return parts.join(' · ');
}
