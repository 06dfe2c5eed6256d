// The server's presets, asked for once per page, and how a movie's preset
// is named on a tile ("720p", "Original").
import * as api from './api.js';

let asked = null;
let known = null;

// The presets as the server lists them ([{name, label}]); a failed ask is
// asked again next time.
export function presetList() {
  if (!asked) {
    asked = api.presets().then((answer) => {
      known = answer.presets || [];
      return known;
    }).catch((e) => { asked = null; throw e; });
  }
  return asked;
}

// The label of a preset by its name, once the list is there; the name
// itself until then, and for a preset the server no longer has.
export function presetLabel(name) {
  if (!name) return '';
  const preset = known && known.find((p) => p.name === name);
  return preset ? preset.label : name;
}

// Whether the labels are there yet.
export const presetsKnown = () => known !== null;
